// Every entry point the decoder fuzzer drives, with the checks it makes, in one place: the fuzzer
// traps where this returns false, and the regression test replays each kept input through it, so
// that a crash saved from any of them is replayed through the same calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "gallery/thumbnail_maker.h"
#include "platform/codecs/codecs.h"
#include "platform/codecs/colour.h"
#include "platform/codecs/picture_metadata.h"

namespace support {

// Small enough that a header claiming a big picture is refused rather than filling memory;
// large enough for every seed.
inline constexpr std::uint64_t kFuzzBudget = std::uint64_t{16} << 20;

// False when an entry point gave something it must never give; a crash or a stall shows itself.
inline bool FuzzOneInput(std::span<const std::uint8_t> bytes) {
  const std::optional<platform::Image> image = platform::DecodeImage(bytes, kFuzzBudget);
  if (image) {
    // Read the last pixel byte, so that an image shorter than its size claims shows up.
    const std::size_t claimed = image->stride() * static_cast<std::size_t>(image->height);
    if (image->channels < 3 || image->pixels.size() != claimed) {
      return false;
    }
    volatile std::uint8_t last = image->pixels[claimed - 1];
    static_cast<void>(last);
  }
  // The thumbnail path streams rows into the resize and shrinks JPEGs while decoding; a width
  // taken from the data reaches every scale.
  if (!bytes.empty()) {
    gallery::Size full{0, 0};
    const int width = 120 + 15 * (bytes.back() % 21);
    const platform::Image thumb = gallery::DecodeThumbnail(bytes, width, full, kFuzzBudget);
    if (!thumb.empty() && (thumb.width > 420 || thumb.height > 420 ||
                           thumb.pixels.size() != thumb.stride() * std::size_t(thumb.height))) {
      return false;
    }
  }
  // The same bytes as an EXIF structure and as an ICC profile, without a picture around them to
  // get past first.
  const int orientation = platform::TiffOrientation(bytes);
  if (orientation < 1 || orientation > 8) {
    return false;
  }
  if (platform::WholeProfileSize(bytes) > bytes.size()) {
    return false;
  }
  platform::Image tiny = platform::MakeImage(3, 2, 4, 0x80);
  static_cast<void>(platform::ConvertToSrgb(tiny, bytes));
  const platform::CmykConverter inks(bytes, (bytes.size() & 1) != 0);
  if (inks.ok()) {
    const std::uint8_t cmyk[8] = {0, 64, 128, 255, 255, 128, 64, 0};
    std::uint8_t bgr[6];
    inks.Convert(cmyk, bgr, 2);
  }
  return true;
}

}  // namespace support
