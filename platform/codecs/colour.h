// Colour through the ICC profiles that pictures carry: what their numbers mean, brought to sRGB,
// as a browser shows them. Built on lcms2, which nothing else sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/image/image.h"

namespace platform {

// A profile larger than this is taken for damage and ignored. Camera and phone profiles (Adobe
// RGB, Display P3, sRGB) take under 4 KiB, and the printing profiles that CMYK files carry 0.5
// to 2.5 MiB; lcms2 holds a profile's tables in memory about as large as the file's.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{4} << 20;

// The colour space an ICC profile's header names. kOther for anything else, for data too short
// to be a profile, over kMaxProfileBytes, or of a class that is not a device's (links, abstract
// and named-colour profiles).
enum class ProfileSpace { kOther, kGrey, kRgb, kCmyk };
ProfileSpace ProfileColourSpace(std::span<const std::uint8_t> profile);

// Converts a 3- or 4-channel image whose colours are in `profile` to sRGB in place, relative
// colorimetric; alpha is kept. A grey profile reads the first channel of each pixel (a grey
// picture comes with three equal channels). Returns false, the image untouched, when the profile
// is not an RGB or grey one or lcms2 refuses it. Thread-safe; prints nothing.
bool ConvertToSrgb(Image& image, std::span<const std::uint8_t> profile);

// Converts CMYK rows whose ink is described by `profile` to blue-green-red sRGB.
class CmykConverter {
 public:
  // `inverted`: the file stores 255 for no ink, as Adobe's writers do. ok() is false when the
  // profile is not a CMYK one or lcms2 refuses it.
  CmykConverter(std::span<const std::uint8_t> profile, bool inverted);
  bool ok() const { return transform_ != nullptr; }
  // 4 bytes a pixel in, 3 out. Only when ok(), and only on the thread that made it.
  void Convert(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t pixels) const;

 private:
  std::shared_ptr<void> transform_;  // an lcms2 transform, shared with this thread's cache
};

}  // namespace platform
