/*
 * Tests image layout and the process-wide image store. MakeImage must give packed rows of width
 * times channels bytes, and an empty image for any non-positive side. The store maps an ImageId to
 * an Image. SetImage overwrites a fixed number, AddImage hands out a fresh one, and ReleaseImage
 * and ReleaseAllImages free numbers. The fixture empties the store before and after each test, so
 * no number carries over.
 */
#include "platform/image/image.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MakeImage, FillsEveryByte) {
  struct Case {
    int width, height, channels;
    std::uint8_t fill;
  };
  const Case cases[] = {{1, 1, 3, 0}, {5, 3, 3, 7}, {4, 2, 4, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels);
    const Image image = MakeImage(c.width, c.height, c.channels, c.fill);
    EXPECT_FALSE(image.empty());
    EXPECT_EQ(image.stride(), static_cast<std::size_t>(c.width * c.channels));
    EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(image.stride() * c.height, c.fill));
    // The last row starts stride times (height - 1) bytes after the first, so rows are spaced by
    // exactly one stride.
    EXPECT_EQ(image.row(c.height - 1) - image.row(0),
              static_cast<std::ptrdiff_t>(image.stride() * (c.height - 1)));
  }
}

TEST(MakeImage, GivesAnEmptyImageForNonPositiveSizes) {
  // Zero or negative on either side gives an empty image with no pixel bytes, whatever the other
  // side is.
  const int sizes[][2] = {{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {0, 0}};
  for (const auto& size : sizes) {
    const Image image = MakeImage(size[0], size[1], 3);
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(image.pixels.empty());
  }
}

// The store is shared state, so each test starts and ends with it empty.
class ImageStore : public testing::Test {
 protected:
  void SetUp() override { ReleaseAllImages(); }
  void TearDown() override { ReleaseAllImages(); }
};

TEST_F(ImageStore, SetImageReplacesWhatTheNumberHeld) {
  EXPECT_EQ(FindImage(kTileImage), nullptr);
  SetImage(kTileImage, MakeImage(2, 2, 3, 1));
  SetImage(kTileImage, MakeImage(5, 4, 4, 9));
  const Image* held = FindImage(kTileImage);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->width, 5);
  EXPECT_EQ(held->channels, 4);
  EXPECT_EQ(held->pixels[0], 9);
  EXPECT_EQ(FindImage(kTileImage + 1), nullptr);
}

TEST_F(ImageStore, AddImagePicksANumberNoOneUses) {
  SetImage(kTileImage, MakeImage(1, 1, 3));
  std::vector<ImageId> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(AddImage(MakeImage(i + 1, 1, 3)));
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_NE(ids[i], kTileImage);
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(ids[i], ids[j]);
    }
    ASSERT_NE(FindImage(ids[i]), nullptr);
    EXPECT_EQ(FindImage(ids[i])->width, static_cast<int>(i) + 1);
  }
  // Even a fixed number that holds nothing now is not handed out.
  ReleaseImage(kTileImage);
  // kTileImage is reserved: AddImage skips it even while it holds nothing.
  EXPECT_NE(AddImage(MakeImage(1, 1, 3)), kTileImage);
  EXPECT_EQ(FindImage(kTileImage), nullptr);
}

TEST_F(ImageStore, ReleaseFreesNumbers) {
  SetImage(kTileImage, MakeImage(3, 3, 3));
  const ImageId added = AddImage(MakeImage(1, 1, 3));
  ReleaseImage(kTileImage);
  EXPECT_EQ(FindImage(kTileImage), nullptr);
  EXPECT_NE(FindImage(added), nullptr);
  // Releasing a number that holds nothing is allowed and leaves other entries alone.
  ReleaseImage(kTileImage);  // releasing nothing is harmless
  ReleaseAllImages();
  EXPECT_EQ(FindImage(added), nullptr);
}

}  // namespace
}  // namespace platform
