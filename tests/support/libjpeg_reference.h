// libjpeg's own decode of a whole JPEG file: every scan read, the library's defaults kept, at a DCT
// scale. What the program's decode, which stops reading a progressive file once its scale has all
// it needs, must give byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace support {

// Blue-green-red rows at 1/`denominator`, top to bottom. Empty when libjpeg refuses the file
// (CMYK among others, which libjpeg does not bring to RGB), when the rows would take more than
// `max_bytes`, or when its scans would walk more blocks than the program lets one picture walk.
std::vector<std::uint8_t> LibjpegDecodeAtScale(std::span<const std::uint8_t> jpeg,
                                               unsigned denominator,
                                               std::uint64_t max_bytes = UINT64_MAX);

}  // namespace support
