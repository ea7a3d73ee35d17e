// The weights of the two resampling filters, one axis at a time: area averaging for 3-channel
// pictures, the Mitchell-Netravali cubic for 4-channel ones. resample.h applies them.
#pragma once

#include <vector>

namespace gallery {

// Taps of one axis, built once per resize: output i reads source pixels first[i] ..
// first[i] + count[i] - 1 with weights[i * stride .. i * stride + count[i] - 1]. Indices are
// clamped and weights normalised here, not in the loop.
struct AxisWeights {
  std::vector<int> first, count;
  std::vector<double> weights;
  int stride = 0;
};

// Mitchell-Netravali with B = C = 1/3, support 2.
double MitchellKernel(double x);

// Area averaging: each weight is the share of the source pixel that the output pixel covers.
AxisWeights AreaAxis(int src_size, int dst_size);
// Area averaging over pixels that each stand for `block` pixels of a side `full_size` long, the
// last one for what is left over, as a DCT-scaled decode gives them. AreaAxis is block 1.
AxisWeights ScaledAreaAxis(int full_size, int block, int dst_size);
// The cubic: stretched by 1/s when reducing, taps from max(0, floor(p - support)) to
// min(n - 1, ceil(p + support)), weights divided by their sum when it is positive and not 1.
AxisWeights MitchellAxis(int src_size, int dst_size);

}  // namespace gallery
