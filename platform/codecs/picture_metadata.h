// What JPEG and PNG files say of how their picture is shown, read from the file's bytes in memory
// by the decoders: the EXIF orientation and the embedded ICC profile. Everything here is hostile
// input: a tag or profile that is not exactly right is as good as absent.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// The Orientation tag (274) of IFD0 of a TIFF structure, as EXIF stores it: 1 to 8, or 1 when
// the tag is missing or is not a single SHORT of 1 to 8, or the structure does not hold together.
int TiffOrientation(std::span<const std::uint8_t> tiff);

struct JpegMetadata {
  int orientation = 1;
  std::vector<std::uint8_t> icc_profile;  // empty when there is none or it is incomplete
};

// Walks the markers before the first scan: the first APP1 "Exif" segment gives the orientation,
// and the APP2 "ICC_PROFILE" segments, numbered 1 to n in file order, give the profile, which is
// dropped when a piece is missing, repeated or out of order, it exceeds kMaxProfileBytes, or it is
// not whole (WholeProfileSize); it ends where its header says it ends.
JpegMetadata ReadJpegMetadata(std::span<const std::uint8_t> file);

// The orientation of a PNG's eXIf chunk, before or after the image data; 1 when there is none,
// its checksum fails or the chunks do not hold together up to it.
int ReadPngOrientation(std::span<const std::uint8_t> file);

}  // namespace platform
