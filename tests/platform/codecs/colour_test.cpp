#include "platform/codecs/colour.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace platform {
namespace {

TEST(ConvertToSrgb, ThreadsConvertingAtOnceGetWhatOneThreadGets) {
  // Workers decoding ahead convert thumbnails side by side, each through its own lcms2 context,
  // with profiles that differ from one picture to the next.
  const support::Bytes profiles[2] = {support::AdobeRgbProfile(), support::LinearGreyProfile()};
  const Image picture = support::PatternImage(50, 40, 4);
  Image want[2] = {picture, picture};
  ASSERT_TRUE(ConvertToSrgb(want[0], profiles[0]));
  ASSERT_TRUE(ConvertToSrgb(want[1], profiles[1]));
  EXPECT_NE(want[0].pixels, picture.pixels);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const int which = (round + t) % 2;
        Image image = picture;
        if (!ConvertToSrgb(image, profiles[which]) || image.pixels != want[which].pixels) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace platform
