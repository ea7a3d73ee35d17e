#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "assets/embedded.h"
#include "platform/codecs/codecs.h"
#include "platform/image/image.h"

namespace assets {
namespace {

int BigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] << 8 | bytes[at + 1];
}

// The payload of the first marker segment of type `marker` before the scan, or nothing.
std::optional<std::span<const std::uint8_t>> FindSegment(std::span<const std::uint8_t> jpeg,
                                                         std::uint8_t marker) {
  std::size_t at = 2;  // past SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const std::size_t length = static_cast<std::size_t>(BigEndian16(jpeg, at + 2));
    if (length < 2 || at + 2 + length > jpeg.size()) {
      return std::nullopt;
    }
    if (jpeg[at + 1] == marker) {
      return jpeg.subspan(at + 4, length - 2);
    }
    at += 2 + length;
  }
  return std::nullopt;
}

struct Banner {
  const char* name;
  std::span<const std::uint8_t> jpeg;
  double ratio;
  int width, height;
};
const Banner kBanners[] = {
    {"banner.jpg", BannerJpeg(), 1, 728, 53},
    {"banner@1.25x.jpg", BannerJpeg125(), 1.25, 910, 67},  // 66.25 rows rounded up
    {"banner@1.5x.jpg", BannerJpeg150(), 1.5, 1092, 80},   // 79.5 rows rounded up
    {"banner@2x.jpg", BannerJpeg200(), 2, 1456, 106},
};

TEST(EmbeddedBanner, IsABaselineJfifAt72DpiWith420Sampling) {
  for (const Banner& banner : kBanners) {
    SCOPED_TRACE(banner.name);
    const std::span<const std::uint8_t> jpeg = banner.jpeg;
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    // A truncated embedding would lose the end-of-image marker first.
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

    const auto app0 = FindSegment(jpeg, 0xE0);
    ASSERT_TRUE(app0);
    ASSERT_GE(app0->size(), 12u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(app0->data()), 5),
              std::string_view("JFIF\0", 5));
    EXPECT_EQ((*app0)[5], 1);  // version 1.01
    EXPECT_EQ((*app0)[6], 1);
    EXPECT_EQ((*app0)[7], 1);  // dots per inch
    EXPECT_EQ(BigEndian16(*app0, 8), 72);
    EXPECT_EQ(BigEndian16(*app0, 10), 72);

    const auto sof0 = FindSegment(jpeg, 0xC0);
    ASSERT_TRUE(sof0);
    ASSERT_EQ(sof0->size(), 6u + 3 * 3);
    EXPECT_EQ((*sof0)[0], 8);
    EXPECT_EQ(BigEndian16(*sof0, 1), banner.height);
    EXPECT_EQ(BigEndian16(*sof0, 3), banner.width);
    EXPECT_EQ((*sof0)[5], 3);
    EXPECT_EQ((*sof0)[7], 0x22);  // luma 2 x 2, both chroma planes 1 x 1
    EXPECT_EQ((*sof0)[10], 0x11);
    EXPECT_EQ((*sof0)[13], 0x11);

    const std::optional<platform::Image> image = platform::DecodeJpeg(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, banner.width);
    EXPECT_EQ(image->height, banner.height);
  }
}

// The mean of the pixels of `image` (3 channels) that cover logical pixel (x, y) at `ratio`
// pixels to the logical pixel, each weighed by the share of it inside.
std::array<double, 3> LogicalPixel(const platform::Image& image, double ratio, int x, int y) {
  std::array<double, 3> sum{};
  double total = 0;
  for (int py = static_cast<int>(y * ratio); py < std::ceil((y + 1) * ratio); ++py) {
    const double cover_y = std::min(py + 1.0, (y + 1) * ratio) - std::max(double(py), y * ratio);
    for (int px = static_cast<int>(x * ratio); px < std::ceil((x + 1) * ratio); ++px) {
      const double cover =
          cover_y * (std::min(px + 1.0, (x + 1) * ratio) - std::max(double(px), x * ratio));
      for (int c = 0; c < 3; ++c) {
        sum[c] += cover * image.row(py)[px * 3 + c];
      }
      total += cover;
    }
  }
  for (double& channel : sum) {
    channel /= total;
  }
  return sum;
}

// Each scaled banner, averaged back to the banner's 728 x 53, is the banner: the same view of
// the fractal and the same lettering in the same places, only finer. In register the filaments
// that no pixel of the small banner resolves leave a mean difference of about 8.5 per channel;
// half a logical pixel off in either direction gives 13 or more.
TEST(EmbeddedBanner, ScaledBannersAreTheSameDrawingAtTheirScale) {
  constexpr double kSameDrawing = 11;
  const std::optional<platform::Image> plain = platform::DecodeJpeg(BannerJpeg());
  ASSERT_TRUE(plain);
  for (const Banner& banner : kBanners) {
    SCOPED_TRACE(banner.name);
    const std::optional<platform::Image> scaled = platform::DecodeJpeg(banner.jpeg);
    ASSERT_TRUE(scaled);
    double difference = 0;
    for (int y = 0; y < plain->height; ++y) {
      for (int x = 0; x < plain->width; ++x) {
        const std::array<double, 3> averaged = LogicalPixel(*scaled, banner.ratio, x, y);
        for (int c = 0; c < 3; ++c) {
          difference += std::abs(averaged[c] - plain->row(y)[x * 3 + c]);
        }
      }
    }
    difference /= plain->width * plain->height * 3;
    EXPECT_LT(difference, kSameDrawing) << "mean difference per channel";
  }
}

TEST(EmbeddedIcon, Is128SquareWithTransparentCornersAndAnOpaqueMiddle) {
  const std::optional<platform::Image> icon = platform::DecodePng(IconPng());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 128);
  EXPECT_EQ(icon->height, 128);
  ASSERT_EQ(icon->channels, 4);
  const auto alpha = [&](int x, int y) { return icon->row(y)[x * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(127, 0), 0);
  EXPECT_EQ(alpha(0, 127), 0);
  EXPECT_EQ(alpha(127, 127), 0);
  EXPECT_EQ(alpha(64, 64), 255);
}

}  // namespace
}  // namespace assets
