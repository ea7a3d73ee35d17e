// Colour through the ICC profiles that pictures carry: what their numbers mean, brought to sRGB,
// as a browser shows them. Built on lcms2, which nothing else sees.
#pragma once

#include <array>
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

// How many of `bytes`, a profile as a file carried it, make the profile browsers take: the size
// its header declares (bytes past it are padding), when that size covers the header and its tag
// table and lies within `bytes`, and every tag, four bytes at least, ends within it. 0 for a
// profile cut short, or whose size field or tag table lies: browsers then show the picture as
// stored, where lcms2 would drop only the tags that lie and convert through what is left.
std::size_t WholeProfileSize(std::span<const std::uint8_t> bytes);

// The colour space an ICC profile's header names. kOther for anything else, for data that is not
// exactly one whole profile (WholeProfileSize), over kMaxProfileBytes, or of a class that is not a
// device's (links, abstract and named-colour profiles).
enum class ProfileSpace { kOther, kGrey, kRgb, kCmyk };
ProfileSpace ProfileColourSpace(std::span<const std::uint8_t> profile);

struct ColourMemo;

// Brings pixels whose colours are in an RGB or grey profile to sRGB, relative colorimetric, as a
// browser shows them; alpha is kept. A grey profile reads the first channel of each pixel (a grey
// picture comes with three equal channels).
class SrgbConverter {
 public:
  // For pixels of `channels` (3 or 4) blue-green-red(-alpha) bytes. ok() is false when the profile
  // is not an RGB or grey one or lcms2 refuses it.
  SrgbConverter(std::span<const std::uint8_t> profile, int channels);
  bool ok() const { return transform_ != nullptr; }
  // True when the profile maps colours through lookup tables (lcms2 would take an A2B or D2B tag
  // for it, or it has no matrix and curves): converting a picture's pixels and then scaling them,
  // as browsers do, then shows what converting the scaled picture loses. Matrix and curve profiles,
  // those of nearly every camera and phone, give the same to well under a level either way.
  bool before_scaling() const { return before_scaling_; }
  // Converts `pixels` pixels from `in` to `out`, which may be the same memory. Only when ok(), and
  // only on the thread that made it.
  void Convert(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

 private:
  // Convert for tables: through the colours this thread met before in the profile's pictures,
  // lcms2 for the others.
  void ConvertRemembered(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

  std::shared_ptr<void> transform_;   // an lcms2 transform, shared with this thread's cache
  std::shared_ptr<ColourMemo> memo_;  // for a profile of tables, shared likewise
  int channels_ = 0;
  bool grey_ = false;
  bool before_scaling_ = false;
  std::array<std::uint8_t, 256 * 3> grey_table_{};  // a grey profile's 256 greys in sRGB
  // The colours of one call not met before, blue, green and red, and where each pixel is with its
  // colour as the memo knows it.
  std::vector<std::uint8_t> unknown_;
  std::vector<std::pair<std::size_t, std::uint32_t>> unknown_at_;
};

// Converts a 3- or 4-channel image whose colours are in `profile` to sRGB in place, as
// SrgbConverter does. Returns false, the image untouched, when the converter is not ok().
// Thread-safe; prints nothing.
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
