// The differential check of the thumbnail path, in one place: the fuzzer traps where this returns
// false, and the regression test replays each kept input through it. The thumbnail the program
// makes (shrunk while it decodes, a progressive file's later scans skipped, the streaming resize)
// is held against references written apart from that code:
//
// - a JPEG's rows at the DCT scale the decode chose are libjpeg's own decode of the whole file at
//   that scale, every scan read, byte for byte;
// - the thumbnail is the exact area average of those rows, each row and column weighed by the
//   picture's pixels it stands for, within one level: the resize rounds each of its two passes to
//   a byte, half a level each, and the reference rounds once, so no byte may lie more than 1.5,
//   that is 1, off. At scale 1 the rows are the whole decode at full size.
//
// What the DCT scale itself gives, against the whole picture at full size averaged, has no bound
// worth a trap: the scaled transform gives each block's mean only before libjpeg clamps the full
// decode's pixels, and a file can make its blocks clamp at will. Pictures of four channels go
// through the cubic, not an average, and are left to the other checks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gallery/thumbnail_maker.h"
#include "platform/codecs/codecs.h"
#include "tests/fuzz/fuzz_one_input.h"
#include "tests/support/libjpeg_reference.h"

namespace support {

// The exact shares of the source pixels in one output pixel along an axis: source pixel j stands
// for full pixels j * block to (j + 1) * block (the last one for what is left of `full`), output
// pixel i for the full pixels i * full / size to (i + 1) * full / size.
struct Shares {
  int first = 0;
  std::vector<double> of;  // of source pixels first, first + 1, ...
};

inline std::vector<Shares> ExactShares(int sources, int full, int block, int size) {
  std::vector<Shares> axis(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    const double lo = static_cast<double>(i) * full / size;
    const double hi = static_cast<double>(i + 1) * full / size;
    Shares& s = axis[static_cast<std::size_t>(i)];
    s.first = std::min(static_cast<int>(lo / block), sources - 1);
    for (int j = s.first; j < sources && j * static_cast<double>(block) < hi; ++j) {
      const double from = static_cast<double>(j) * block;
      const double to = std::min(from + block, static_cast<double>(full));
      s.of.push_back(std::max(0.0, std::min(hi, to) - std::max(lo, from)) / (hi - lo));
    }
  }
  return axis;
}

// False when the thumbnail path disagrees with its references beyond what the arithmetic allows.
inline bool DifferentialOneInput(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return true;
  }
  const int width = 120 + 15 * (bytes.back() % 21);
  gallery::Size full{0, 0};
  const platform::Image thumb = gallery::DecodeThumbnail(bytes, width, full, kFuzzBudget);
  if (thumb.empty() || thumb.channels != 3) {
    return true;
  }
  // The rows the thumbnail was made from: the same request, the same size rule.
  platform::DecodeRequest request;
  request.budget_bytes = kFuzzBudget;
  gallery::Size target{0, 0};
  request.reduce_to = [&](const platform::PictureFacts& facts) {
    const bool swap = facts.orientation >= 5;
    const gallery::Size shown = gallery::ThumbnailSize(swap ? facts.height : facts.width,
                                                       swap ? facts.width : facts.height, width);
    target = swap ? gallery::Size{shown.height, shown.width} : shown;
    return target;
  };
  platform::PictureFacts facts;
  int rows_width = 0, rows_height = 0;
  bool held_whole = true;  // rows the thumbnail streamed may be more than this holds
  std::vector<std::uint8_t> rows;
  platform::RowSink sink;
  sink.begin = [&](int w, int h, int) {
    rows_width = w;
    rows_height = h;
    held_whole = std::uint64_t{3} * static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <=
                 kFuzzBudget;
    return held_whole;
  };
  sink.row = [&](const std::uint8_t* row) { rows.insert(rows.end(), row, row + 3 * rows_width); };
  const bool decoded = platform::DecodeImageRows(bytes, request, facts, sink);
  if (!held_whole) {
    return true;
  }
  if (!decoded || rows.size() != std::size_t{3} * rows_width * rows_height) {
    return false;  // the thumbnail came from a decode that this one, the same, says failed
  }
  if (platform::LooksLikeJpeg(bytes)) {
    const std::vector<std::uint8_t> whole =
        LibjpegDecodeAtScale(bytes, static_cast<unsigned>(facts.scale), kFuzzBudget);
    if (!whole.empty() && whole != rows) {
      return false;
    }
  }
  // Turned or converted, the thumbnail is no longer the average as such.
  if (facts.orientation != 1 || !facts.icc_profile.empty()) {
    return true;
  }
  if (thumb.width != target.width || thumb.height != target.height) {
    return false;
  }
  const std::vector<Shares> across =
      ExactShares(rows_width, facts.width, facts.scale, target.width);
  const std::vector<Shares> down =
      ExactShares(rows_height, facts.height, facts.scale, target.height);
  std::vector<double> line(std::size_t{3} * rows_width);
  for (int y = 0; y < target.height; ++y) {
    const Shares& dy = down[static_cast<std::size_t>(y)];
    std::fill(line.begin(), line.end(), 0.0);
    for (std::size_t t = 0; t < dy.of.size(); ++t) {
      const std::uint8_t* row = rows.data() + std::size_t{3} * rows_width * (dy.first + t);
      for (std::size_t k = 0; k < line.size(); ++k) {
        line[k] += dy.of[t] * row[k];
      }
    }
    for (int x = 0; x < target.width; ++x) {
      const Shares& dx = across[static_cast<std::size_t>(x)];
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::size_t t = 0; t < dx.of.size(); ++t) {
          sum += dx.of[t] * line[std::size_t{3} * (dx.first + t) + c];
        }
        const int want = static_cast<int>(std::floor(sum + 0.5));
        const int got = thumb.row(y)[3 * x + c];
        if (got < want - 1 || got > want + 1) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace support
