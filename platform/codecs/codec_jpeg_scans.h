// What a JPEG's scans may cost, and how many of a progressive file's scans a reduced decode
// must read: found from libjpeg's header and the file's markers, never from the scans' data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include <jpeglib.h>

namespace platform {

// Progressive files of ordinary encoders have about ten scans. A crafted file can repeat scans
// by the thousand, each one walking the whole picture again; refuse such a file instead.
inline constexpr int kMaxScans = 100;
// What the scans of one picture may walk together, in 8 x 8 blocks of coefficients: a scan costs
// each block it covers whether or not its data says anything, so a few kilobytes of empty or
// repeated scans over a large frame held the run for most of a minute (a 2.5 MB file of
// 22000 x 22000 with a hundred refinement scans took 50 s). A refinement scan, the dearest kind,
// costs about 70 ns a block here, so this many take at most about 2.5 s. No real picture comes
// near: the standard scan scripts walk each block four to six times (a sequential file once),
// so this admits progressive pictures of over 300 million pixels, more than the coefficients the
// decode budget holds, and sequential ones of over a thousand million.
inline constexpr std::uint64_t kMaxBlockVisits = std::uint64_t{1} << 25;

// The 8 x 8 blocks the scan libjpeg is in covers, over all its components.
std::uint64_t ScanBlocks(const jpeg_decompress_struct& info);

// For a progressive file whose header `info` holds, with the DCT scale chosen: how many scans a
// decode must read to give what the whole file gives; 0 to read the whole file.
int ScansToRead(const jpeg_decompress_struct& info, std::span<const std::uint8_t> data);

}  // namespace platform
