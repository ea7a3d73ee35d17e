// libFuzzer target: any bytes through the front door of the decoders and the thumbnail path. Built
// by build.sh beside this file, not by CMake.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gallery/thumbnail_maker.h"
#include "platform/codecs/codecs.h"
#include "platform/codecs/colour.h"
#include "platform/codecs/picture_metadata.h"

namespace {

// Small enough that a header claiming a big picture is refused rather than filling memory;
// large enough for every seed. The regression test uses the same figure.
constexpr std::uint64_t kFuzzBudget = std::uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<platform::Image> image =
      platform::DecodeImage(std::span<const std::uint8_t>(data, size), kFuzzBudget);
  if (image) {
    // Read the last pixel byte, so that an image shorter than its size claims shows up.
    const std::size_t bytes = image->stride() * static_cast<std::size_t>(image->height);
    if (image->channels < 3 || image->pixels.size() != bytes) {
      __builtin_trap();
    }
    volatile std::uint8_t last = image->pixels[bytes - 1];
    static_cast<void>(last);
  }
  // The thumbnail path streams rows into the resize and shrinks JPEGs while decoding; a width
  // taken from the data reaches every scale.
  if (size > 0) {
    gallery::Size full{0, 0};
    const int width = 120 + 15 * (data[size - 1] % 21);
    const platform::Image thumb = gallery::DecodeThumbnail(
        std::span<const std::uint8_t>(data, size), width, full, kFuzzBudget);
    if (!thumb.empty() && (thumb.width > 420 || thumb.height > 420 ||
                           thumb.pixels.size() != thumb.stride() * std::size_t(thumb.height))) {
      __builtin_trap();
    }
  }
  // The same bytes as an EXIF structure and as an ICC profile, without a picture around them to
  // get past first.
  const std::span<const std::uint8_t> bytes(data, size);
  const int orientation = platform::TiffOrientation(bytes);
  if (orientation < 1 || orientation > 8) {
    __builtin_trap();
  }
  platform::Image tiny = platform::MakeImage(3, 2, 4, 0x80);
  static_cast<void>(platform::ConvertToSrgb(tiny, bytes));
  const platform::CmykConverter inks(bytes, (size & 1) != 0);
  if (inks.ok()) {
    const std::uint8_t cmyk[8] = {0, 64, 128, 255, 255, 128, 64, 0};
    std::uint8_t bgr[6];
    inks.Convert(cmyk, bgr, 2);
  }
  return 0;
}
