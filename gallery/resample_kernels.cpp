#include "gallery/resample_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace gallery {
namespace {

constexpr double kMitchellB = 1.0 / 3;
constexpr double kMitchellC = 1.0 / 3;
constexpr double kMitchellSupport = 2.0;

// Drops taps whose weight is exactly zero at either end (the cubic's support edges): adding 0 * v
// never changes a sum, and the row pass is the hot loop.
void TrimZeroTaps(std::vector<double>& taps, int& first) {
  std::size_t begin = 0;
  std::size_t end = taps.size();
  while (end > begin + 1 && taps[end - 1] == 0.0) {
    --end;
  }
  while (end > begin + 1 && taps[begin] == 0.0) {
    ++begin;
  }
  taps.erase(taps.begin() + static_cast<std::ptrdiff_t>(end), taps.end());
  taps.erase(taps.begin(), taps.begin() + static_cast<std::ptrdiff_t>(begin));
  first += static_cast<int>(begin);
}

// Packs per-output tap lists into the strided layout the passes read.
AxisWeights Pack(std::vector<int> first, const std::vector<std::vector<double>>& taps) {
  AxisWeights axis;
  axis.first = std::move(first);
  std::size_t widest = 0;
  for (const auto& t : taps) {
    widest = std::max(widest, t.size());
  }
  axis.stride = static_cast<int>(widest);
  axis.count.reserve(taps.size());
  axis.weights.assign(taps.size() * widest, 0.0);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    axis.count.push_back(static_cast<int>(taps[i].size()));
    std::copy(taps[i].begin(), taps[i].end(), axis.weights.begin() + i * widest);
  }
  return axis;
}

}  // namespace

double MitchellKernel(double x) {
  constexpr double b = kMitchellB;
  constexpr double c = kMitchellC;
  const double t = std::fabs(x);
  if (t < 1.0) {
    return ((12 - 9 * b - 6 * c) * t * t * t + (-18 + 12 * b + 6 * c) * t * t + (6 - 2 * b)) / 6;
  }
  if (t < 2.0) {
    return ((-b - 6 * c) * t * t * t + (6 * b + 30 * c) * t * t + (-12 * b - 48 * c) * t +
            (8 * b + 24 * c)) /
           6;
  }
  return 0.0;
}

// Output pixel i covers the source span [i * src / dst, (i + 1) * src / dst). Measured in units
// of 1 / dst both ends are integers, so the overlaps are exact and the weights sum to 1 up to
// one rounding each. When enlarging the span is shorter than a pixel and the same overlap rule
// still holds: an output pixel takes one source pixel, or blends the two it straddles.
AxisWeights AreaAxis(int src_size, int dst_size) { return ScaledAreaAxis(src_size, 1, dst_size); }

// As AreaAxis, over pixels that each stand for `block` pixels of a picture `full_size` wide, the
// last one for what is left: overlaps are measured on the full picture, so a short last block
// does not shift the rest.
AxisWeights ScaledAreaAxis(int full_size, int block, int dst_size) {
  if (full_size <= 0 || dst_size <= 0 || block <= 0) {
    return {};
  }
  const std::int64_t n = full_size;
  const std::int64_t m = dst_size;
  const std::int64_t b = block;
  std::vector<int> first(static_cast<std::size_t>(dst_size));
  std::vector<std::vector<double>> taps(static_cast<std::size_t>(dst_size));
  for (std::int64_t i = 0; i < m; ++i) {
    const std::int64_t lo = i * n;
    const std::int64_t hi = (i + 1) * n;
    const std::int64_t j_first = lo / (b * m);
    const std::int64_t j_last = (hi - 1) / (b * m);
    auto& t = taps[static_cast<std::size_t>(i)];
    for (std::int64_t j = j_first; j <= j_last; ++j) {
      const std::int64_t end = std::min((j + 1) * b, n) * m;
      const std::int64_t overlap = std::min(hi, end) - std::max(lo, j * b * m);
      t.push_back(static_cast<double>(overlap) / static_cast<double>(n));
    }
    first[static_cast<std::size_t>(i)] = static_cast<int>(j_first);
  }
  return Pack(std::move(first), taps);
}

AxisWeights MitchellAxis(int src_size, int dst_size) {
  if (src_size <= 0 || dst_size <= 0) {
    return {};
  }
  const double s = static_cast<double>(dst_size) / src_size;
  const bool reducing = s < 1.0;
  const double support = reducing ? kMitchellSupport / s : kMitchellSupport;
  std::vector<int> first(static_cast<std::size_t>(dst_size));
  std::vector<std::vector<double>> taps(static_cast<std::size_t>(dst_size));
  for (int i = 0; i < dst_size; ++i) {
    const double p = (i + 0.5) / s - 0.5;
    const int lo = std::max(0, static_cast<int>(std::floor(p - support)));
    const int hi = std::min(src_size - 1, static_cast<int>(std::ceil(p + support)));
    auto& t = taps[static_cast<std::size_t>(i)];
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) {
      const double w = reducing ? MitchellKernel((j - p) * s) * s : MitchellKernel(j - p);
      t.push_back(w);
      sum += w;
    }
    if (sum > 0.0 && sum != 1.0) {
      for (double& w : t) {
        w /= sum;
      }
    }
    int from = lo;
    TrimZeroTaps(t, from);
    first[static_cast<std::size_t>(i)] = from;
  }
  return Pack(std::move(first), taps);
}

}  // namespace gallery
