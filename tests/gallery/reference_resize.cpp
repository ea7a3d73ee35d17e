/*
 * Resizes a whole in-memory picture the plain way. Resize builds one AxisWeights per axis: area
 * weights for 3 channels and Mitchell weights for 4. It runs Rows along x and Columns along y,
 * skipping a pass whose axis keeps its pixels, and otherwise orders the two passes by
 * VerticalFirst. Each pass rounds to bytes through ToByte.
 */
#include "tests/gallery/reference_resize.h"

#include <cstddef>
#include <vector>

#include "gallery/resample.h"
#include "gallery/thumbnail_maker.h"

namespace gallery {
namespace {

// Rounds half up by adding 0.5 and truncating, then clamps. For example, -0.7 becomes -0.2 and
// then 0, and 254.6 becomes 255. The negated test also sends NaN to 0.
std::uint8_t ToByte(double sum) {
  const double rounded = sum + 0.5;
  if (!(rounded >= 1.0)) {
    return 0;
  }
  return rounded >= 255.0 ? 255 : static_cast<std::uint8_t>(rounded);
}

// True only when each output i takes source pixel i alone at weight 1.0, so the pass would copy
// the axis unchanged.
bool KeepsItsPixels(const AxisWeights& axis) {
  for (std::size_t i = 0; i < axis.first.size(); ++i) {
    if (axis.count[i] != 1 || axis.first[i] != static_cast<int>(i) ||
        axis.weights[i * static_cast<std::size_t>(axis.stride)] != 1.0) {
      return false;
    }
  }
  return true;
}

// Sums in tap order, as the streaming passes do, so that area averaging agrees to the bit.
platform::Image Rows(const platform::Image& src, const AxisWeights& across) {
  const int width = static_cast<int>(across.first.size());
  platform::Image dst = platform::MakeImage(width, src.height, src.channels);
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < src.channels; ++c) {
        double sum = 0;
        for (int t = 0; t < across.count[x]; ++t) {
          sum += across.weights[static_cast<std::size_t>(x * across.stride + t)] *
                 src.row(y)[(across.first[x] + t) * src.channels + c];
        }
        dst.row(y)[x * src.channels + c] = ToByte(sum);
      }
    }
  }
  return dst;
}

platform::Image Columns(const platform::Image& src, const AxisWeights& down) {
  const int height = static_cast<int>(down.first.size());
  platform::Image dst = platform::MakeImage(src.width, height, src.channels);
  // There is one running sum per byte of a source row. Each output row adds whole weighted source
  // rows in tap order, and the sums are reset before the next row.
  std::vector<double> sums(src.stride());
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int t = 0; t < down.count[y]; ++t) {
      const double w = down.weights[static_cast<std::size_t>(y * down.stride + t)];
      const std::uint8_t* in = src.row(down.first[y] + t);
      for (std::size_t k = 0; k < sums.size(); ++k) {
        sums[k] += w * in[k];
      }
    }
    for (std::size_t k = 0; k < sums.size(); ++k) {
      dst.row(y)[k] = ToByte(sums[k]);
    }
  }
  return dst;
}

}  // namespace

platform::Image Resize(const platform::Image& src, int width, int height) {
  if (src.empty() || width <= 0 || height <= 0 || (src.channels != 3 && src.channels != 4)) {
    return {};
  }
  // Returned as a copy, before any weights are built.
  if (src.width == width && src.height == height) {
    return src;
  }
  const bool cubic = src.channels == 4;
  const AxisWeights across = cubic ? MitchellAxis(src.width, width) : AreaAxis(src.width, width);
  const AxisWeights down = cubic ? MitchellAxis(src.height, height) : AreaAxis(src.height, height);
  // When across keeps its pixels only the height changes, so a single column pass is enough; the
  // same holds for down.
  if (KeepsItsPixels(across)) {
    return Columns(src, down);
  }
  if (KeepsItsPixels(down)) {
    return Rows(src, across);
  }
  if (VerticalFirst(src.width, src.height, width, height)) {
    return Rows(Columns(src, down), across);
  }
  return Columns(Rows(src, across), down);
}

platform::Image ThumbnailImage(const platform::Image& picture, int width) {
  if (picture.empty()) {
    return {};
  }
  const Size size = ThumbnailSize(picture.width, picture.height, width);
  return Resize(picture, size.width, size.height);
}

}  // namespace gallery
