// How close two images of the same size are, in decibels of peak signal to noise: the measure by
// which the tests hold shrink-on-load near a full decode and the bench reports it. Header only, so
// that the bench, built without the tests, has the same one.
#pragma once

#include <cmath>
#include <cstddef>

#include "platform/image/image.h"

namespace support {

// 99 for identical pixels; 0 for images of different sizes or none.
inline double Psnr(const platform::Image& a, const platform::Image& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) {
    return 0;
  }
  double squares = 0;
  for (std::size_t k = 0; k < a.pixels.size(); ++k) {
    const double d = static_cast<double>(a.pixels[k]) - static_cast<double>(b.pixels[k]);
    squares += d * d;
  }
  if (squares == 0) {
    return 99;
  }
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.pixels.size()) / squares);
}

}  // namespace support
