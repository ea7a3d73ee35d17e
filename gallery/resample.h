// Resizing for thumbnails: area averaging for 3-channel pictures, the Mitchell-Netravali cubic
// for 4-channel ones. Both are separable and share the row and column passes.
#pragma once

#include <cstdint>
#include <vector>

#include "gallery/resample_kernels.h"
#include "platform/image/image.h"

namespace gallery {

// True when the vertical pass should run first: it makes the smaller intermediate image.
bool VerticalFirst(int src_width, int src_height, int dst_width, int dst_height);

// The resize, for a picture that arrives one row at a time, top to bottom: only the sums of the
// output rows still open are kept, never the whole picture. The vertical pass runs first where
// VerticalFirst says so, each pass rounds to bytes, and a pass that would leave its axis as it is
// does not run. Area averaging sums in doubles. The cubic adds in 2.14 fixed point, which may put
// a byte one off against exact sums where those lie within a hair of a half.
struct RowResizer {
  int src_width = 0, src_height = 0, channels = 0;
  AxisWeights across, down;
  bool filter_across = false, filter_down = false, vertical_first = false;
  bool fixed_point = false;
  int across_fixed_stride = 0, down_fixed_stride = 0;
  std::vector<std::int16_t> across_fixed, down_fixed;  // the weights in units of 2^-14
  int rows_in = 0;                                     // source rows pushed so far
  int next_start = 0;  // first output row whose sums are not started
  int next_emit = 0;   // first output row not yet written
  // Open output rows, output row j at j % size(): doubles, or 32-bit sums in fixed point.
  std::vector<std::vector<double>> sums;
  std::vector<std::vector<std::int32_t>> fixed_sums;
  std::vector<std::uint8_t> line;  // one row between the two passes
  platform::Image result;
};

// How the rows a resize takes stand for the picture: each row and column for `block` of its
// full_width x full_height pixels, the last one for what is left, as a decode scaled by 1/block
// gives them. The default: rows that are the picture's own.
struct SourceScale {
  int block = 1;
  int full_width = 0;
  int full_height = 0;
};

// Prepares `r` for a src_width x src_height picture of 3 or 4 channels going to width x height.
// Area averaging weighs each row and column by the picture's pixels it stands for (`scale`).
// Returns false, leaving nothing allocated, for an empty source or target, channels other than 3
// or 4, a scale the sizes do not fit, or when what it would hold exceeds `budget_bytes`.
bool StartResize(RowResizer& r, int src_width, int src_height, int channels, int width, int height,
                 std::uint64_t budget_bytes, SourceScale scale = {});
// Takes the next source row (src_width * channels bytes). Rows past the last are ignored.
void PushRow(RowResizer& r, const std::uint8_t* row);
// The resized picture once every source row was pushed; empty otherwise. Releases the sums.
platform::Image FinishResize(RowResizer& r);

}  // namespace gallery
