#include "platform/codecs/picture_metadata.h"

#include <array>
#include <cstring>
#include <new>
#include <zlib.h>

#include "platform/codecs/colour.h"

namespace platform {
namespace {

constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kIfdEntryBytes = 12;
constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint8_t kIccHeader[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// After its name, an ICC_PROFILE segment holds its number (from 1) and the count of them.
constexpr std::size_t kIccChunkHead = sizeof(kIccHeader) + 2;
constexpr int kMaxIccChunks = 255;

bool StartsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() &&
         std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The ICC pieces of a JPEG in file order; a flaw anywhere spoils the whole profile.
struct IccPieces {
  std::array<std::span<const std::uint8_t>, kMaxIccChunks> pieces;
  int count = 0;     // pieces seen
  int expected = 0;  // the count the first piece announced
  std::size_t bytes = 0;
  bool broken = false;

  void Take(std::span<const std::uint8_t> body) {
    if (broken) {
      return;
    }
    const int number = body[sizeof(kIccHeader)];
    const int total = body[sizeof(kIccHeader) + 1];
    const std::span<const std::uint8_t> piece = body.subspan(kIccChunkHead);
    if (count == 0) {
      expected = total;
    }
    bytes += piece.size();
    if (total == 0 || total != expected || number != count + 1 || bytes > kMaxProfileBytes) {
      broken = true;
      return;
    }
    pieces[static_cast<std::size_t>(count++)] = piece;
  }

  std::vector<std::uint8_t> Profile() const {
    std::vector<std::uint8_t> profile;
    if (broken || count == 0 || count != expected) {
      return profile;
    }
    profile.reserve(bytes);
    for (int i = 0; i < count; ++i) {
      profile.insert(profile.end(), pieces[static_cast<std::size_t>(i)].begin(),
                     pieces[static_cast<std::size_t>(i)].end());
    }
    // Padding after the size the header declares goes; a profile that claims more than its pieces
    // hold, or whose tags lie outside it, goes whole.
    profile.resize(WholeProfileSize(profile));
    return profile;
  }
};

}  // namespace

int TiffOrientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) {
    return 1;
  }
  bool big = false;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    big = true;
  } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
    return 1;
  }
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(big ? tiff[at] << 8 | tiff[at + 1]
                                          : tiff[at + 1] << 8 | tiff[at]);
  };
  const auto u32 = [&](std::size_t at) {
    return big ? std::uint32_t{u16(at)} << 16 | u16(at + 2)
               : std::uint32_t{u16(at + 2)} << 16 | u16(at);
  };
  if (u16(2) != 42) {
    return 1;
  }
  // Only IFD0 is read, and its link to the next one never followed, so no chain of directories
  // can loop. An offset into the header is as wrong as one past the end.
  const std::uint32_t ifd = u32(4);
  if (ifd < 8 || ifd > tiff.size() - 2) {
    return 1;
  }
  const std::size_t entries = u16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + i * kIfdEntryBytes;
    if (at + kIfdEntryBytes > tiff.size()) {
      return 1;
    }
    if (u16(at) == kOrientationTag) {
      // A single SHORT sits in the first half of the entry's value field.
      const int value = u16(at + 8);
      if (u16(at + 2) != kShortType || u32(at + 4) != 1 || value < 1 || value > 8) {
        return 1;
      }
      return value;
    }
  }
  return 1;
}

JpegMetadata ReadJpegMetadata(std::span<const std::uint8_t> file) {
  JpegMetadata found;
  bool have_exif = false;
  IccPieces icc;
  std::size_t at = 2;  // after SOI
  // Every step moves on by two bytes at least, so the walk ends within the file.
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const int marker = file[at + 1];
    if (marker == 0xFF) {
      ++at;  // a fill byte
      continue;
    }
    // The first scan ends what libjpeg reads of the header; stand-alone markers carry no length.
    if (marker == 0xDA || marker == 0xD9) {
      break;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (length < 2 || length > file.size() - at - 2) {
      break;  // a cut segment: what came before it stands
    }
    const std::span<const std::uint8_t> body = file.subspan(at + 4, length - 2);
    if (marker == 0xE1 && !have_exif && StartsWith(body, kExifHeader)) {
      have_exif = true;
      found.orientation = TiffOrientation(body.subspan(sizeof(kExifHeader)));
    } else if (marker == 0xE2 && body.size() >= kIccChunkHead && StartsWith(body, kIccHeader)) {
      icc.Take(body);
    }
    at += 2 + length;
  }
  try {
    found.icc_profile = icc.Profile();
  } catch (const std::bad_alloc&) {
    found.icc_profile.clear();
  }
  return found;
}

int ReadPngOrientation(std::span<const std::uint8_t> file) {
  std::size_t at = 8;  // after the signature
  if (file.size() < at) {
    return 1;
  }
  // Each chunk: length, type, data, CRC. The walk stops at the end chunk or at the first chunk
  // that does not fit, and jumps over the data, so a file of many chunks costs little.
  while (file.size() - at >= 12) {
    const std::uint32_t length = BigEndian32(&file[at]);
    if (length > file.size() - at - 12) {
      return 1;
    }
    const std::uint8_t* type = &file[at + 4];
    const std::uint8_t* data = type + 4;
    if (std::memcmp(type, "IEND", 4) == 0) {
      return 1;
    }
    if (std::memcmp(type, "eXIf", 4) == 0) {
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
      // libpng drops an ancillary chunk whose checksum fails; so does this.
      const uLong crc = crc32(crc32(0, nullptr, 0), type, static_cast<uInt>(length + 4));
      if (crc != BigEndian32(data + length)) {
        return 1;
      }
#endif
      return TiffOrientation(std::span<const std::uint8_t>(data, length));
    }
    at += std::size_t{length} + 12;
  }
  return 1;
}

}  // namespace platform
