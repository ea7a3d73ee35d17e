// The artwork built into the program, as the exact bytes of the files in this folder.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace assets {

// banner.jpg: the 728 x 53 baseline JPEG shown at the top of the window.
std::span<const std::uint8_t> BannerJpeg();
// banner@1.25x.jpg, banner@1.5x.jpg, banner@2x.jpg: the same banner drawn for windows that Qt
// scales by 1.25, 1.5 and 2, of 910 x 67, 1092 x 80 and 1456 x 106 pixels: 728 x 53 logical
// pixels, rounded up to whole pixels where 53 times the ratio is not whole.
std::span<const std::uint8_t> BannerJpeg125();
std::span<const std::uint8_t> BannerJpeg150();
std::span<const std::uint8_t> BannerJpeg200();

struct ScaledPicture {
  double ratio;  // picture pixels to the logical pixel
  std::span<const std::uint8_t> jpeg;
};
// The three scaled banners above, by increasing ratio.
inline std::array<ScaledPicture, 3> ScaledBanners() {
  return {{{1.25, BannerJpeg125()}, {1.5, BannerJpeg150()}, {2.0, BannerJpeg200()}}};
}
// icon.png: the 128 x 128 RGBA application icon.
std::span<const std::uint8_t> IconPng();

}  // namespace assets
