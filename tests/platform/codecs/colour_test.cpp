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
  // Among them two of lookup tables, whose colours each thread keeps as it meets them.
  const support::Bytes profiles[4] = {support::AdobeRgbProfile(), support::LinearGreyProfile(),
                                      support::SteepTableProfile(3), support::SteepTableProfile(2)};
  const Image picture = support::PatternImage(50, 40, 4);
  Image want[4] = {picture, picture, picture, picture};
  for (Image& image : want) {
    ASSERT_TRUE(ConvertToSrgb(image, profiles[&image - want]));
    EXPECT_NE(image.pixels, picture.pixels);
  }
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const int which = (round + t) % 4;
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

TEST(SrgbConverter, TableProfilesGiveWhatLcms2GivesAndRememberIt) {
  const support::Bytes profiles[2] = {support::SteepTableProfile(3), support::SteepTableProfile(2)};
  for (const int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    // Every fifth level of each channel, with an alpha that varies too.
    Image picture = MakeImage(52 * 52, 52, channels);
    for (int b = 0; b < 52; ++b) {
      for (int g = 0; g < 52; ++g) {
        for (int r = 0; r < 52; ++r) {
          std::uint8_t* p = picture.row(b) + (g * 52 + r) * channels;
          p[0] = static_cast<std::uint8_t>(5 * b);
          p[1] = static_cast<std::uint8_t>(5 * g);
          p[2] = static_cast<std::uint8_t>(5 * r);
          p[channels - 1] = channels == 4 ? static_cast<std::uint8_t>(g * 52 + r) : p[2];
        }
      }
    }
    // By turns, so that what one profile's pictures taught never answers for the other's.
    for (int pass = 0; pass < 4; ++pass) {
      SCOPED_TRACE(pass);
      const support::Bytes& profile = profiles[pass % 2];
      SrgbConverter converter(profile, channels);
      ASSERT_TRUE(converter.ok());
      EXPECT_TRUE(converter.before_scaling());
      Image got = picture;
      converter.Convert(got.pixels.data(), got.pixels.data(), got.pixels.size() / channels);
      EXPECT_TRUE(got.pixels == support::ToSrgb(picture, profile).pixels);
    }
  }
  // A matrix profile converts after the shrink, as before.
  EXPECT_FALSE(SrgbConverter(support::AdobeRgbProfile(), 3).before_scaling());
}

}  // namespace
}  // namespace platform
