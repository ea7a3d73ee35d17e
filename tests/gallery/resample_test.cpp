#include "gallery/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gallery/reference_resize.h"

namespace gallery {
namespace {

platform::Image RandomImage(int width, int height, int channels, std::uint32_t seed) {
  platform::Image image = platform::MakeImage(width, height, channels);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::uint8_t& b : image.pixels) {
    b = static_cast<std::uint8_t>(byte(random));
  }
  return image;
}

// Largest difference between two images of the same shape, and how many bytes differ at all.
struct Difference {
  int largest = 0;
  std::size_t differing = 0;
};

Difference Compare(const platform::Image& got, const platform::Image& want) {
  Difference d;
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.channels, want.channels);
  if (got.pixels.size() != want.pixels.size()) {
    d.largest = 256;
    return d;
  }
  for (std::size_t k = 0; k < got.pixels.size(); ++k) {
    const int diff = std::abs(int{got.pixels[k]} - int{want.pixels[k]});
    d.largest = std::max(d.largest, diff);
    d.differing += diff != 0 ? 1 : 0;
  }
  return d;
}

// Area averaging done the slow way: each output pixel is a rectangle of the picture, and every
// source pixel counts by the area of the picture it stands for that it shares with it. A source
// pixel stands for `block` x `block` pixels of a full_width x full_height picture (fewer at the
// right and bottom edges), as a DCT-scaled decode gives them; block 1 is a plain picture.
platform::Image AreaReference(const platform::Image& src, int width, int height, int block = 1,
                              int full_width = 0, int full_height = 0) {
  if (block == 1) {
    full_width = src.width;
    full_height = src.height;
  }
  platform::Image out = platform::MakeImage(width, height, src.channels);
  const double sx = static_cast<double>(full_width) / width;
  const double sy = static_cast<double>(full_height) / height;
  for (int y = 0; y < height; ++y) {
    const double top = y * sy;
    const double bottom = (y + 1) * sy;
    for (int x = 0; x < width; ++x) {
      const double left = x * sx;
      const double right = (x + 1) * sx;
      std::vector<double> sum(static_cast<std::size_t>(src.channels), 0.0);
      double covered = 0.0;
      for (int j = 0; j < src.height; ++j) {
        const double h = std::min({bottom, (j + 1.0) * block, static_cast<double>(full_height)}) -
                         std::max(top, static_cast<double>(j) * block);
        if (h <= 0) {
          continue;
        }
        for (int i = 0; i < src.width; ++i) {
          const double w = std::min({right, (i + 1.0) * block, static_cast<double>(full_width)}) -
                           std::max(left, static_cast<double>(i) * block);
          if (w <= 0) {
            continue;
          }
          covered += w * h;
          for (int c = 0; c < src.channels; ++c) {
            sum[static_cast<std::size_t>(c)] += w * h * src.row(j)[i * src.channels + c];
          }
        }
      }
      for (int c = 0; c < src.channels; ++c) {
        out.row(y)[x * src.channels + c] =
            static_cast<std::uint8_t>(std::lround(sum[static_cast<std::size_t>(c)] / covered));
      }
    }
  }
  return out;
}

// The cubic written out from its definition, one output pixel at a time, with no precomputed
// tables and no skipped taps.
double ReferenceMitchell(double x) {
  const double b = 1.0 / 3;
  const double c = 1.0 / 3;
  x = std::abs(x);
  if (x < 1) {
    return ((12 - 9 * b - 6 * c) * std::pow(x, 3) + (-18 + 12 * b + 6 * c) * std::pow(x, 2) +
            (6 - 2 * b)) /
           6;
  }
  if (x < 2) {
    return ((-b - 6 * c) * std::pow(x, 3) + (6 * b + 30 * c) * std::pow(x, 2) +
            (-12 * b - 48 * c) * x + (8 * b + 24 * c)) /
           6;
  }
  return 0;
}

std::uint8_t ReferenceByte(double sum) {
  const double v = std::trunc(sum + 0.5);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// One pass of the cubic along x (horizontal) or y, from `src` to a new byte image.
platform::Image MitchellPass(const platform::Image& src, int size, bool horizontal) {
  const int n = horizontal ? src.width : src.height;
  const double s = static_cast<double>(size) / n;
  const double support = s < 1 ? 2 / s : 2;
  platform::Image out = horizontal ? platform::MakeImage(size, src.height, src.channels)
                                   : platform::MakeImage(src.width, size, src.channels);
  for (int i = 0; i < size; ++i) {
    const double p = (i + 0.5) / s - 0.5;
    const int lo = std::max(0, static_cast<int>(std::floor(p - support)));
    const int hi = std::min(n - 1, static_cast<int>(std::ceil(p + support)));
    std::vector<double> w;
    double total = 0;
    for (int j = lo; j <= hi; ++j) {
      w.push_back(s < 1 ? ReferenceMitchell((j - p) * s) * s : ReferenceMitchell(j - p));
      total += w.back();
    }
    if (total > 0 && total != 1) {
      for (double& v : w) {
        v /= total;
      }
    }
    const int across = horizontal ? src.height : src.width;
    for (int k = 0; k < across; ++k) {
      for (int c = 0; c < src.channels; ++c) {
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
          const int x = horizontal ? j : k;
          const int y = horizontal ? k : j;
          sum += w[static_cast<std::size_t>(j - lo)] * src.row(y)[x * src.channels + c];
        }
        const int x = horizontal ? i : k;
        const int y = horizontal ? k : i;
        out.row(y)[x * src.channels + c] = ReferenceByte(sum);
      }
    }
  }
  return out;
}

platform::Image MitchellReference(const platform::Image& src, int width, int height) {
  if (static_cast<long long>(src.width) * height < static_cast<long long>(src.height) * width) {
    return MitchellPass(MitchellPass(src, height, false), width, true);
  }
  return MitchellPass(MitchellPass(src, width, true), height, false);
}

struct Shape {
  int src_w, src_h, dst_w, dst_h;
};

// Reductions by whole and fractional factors, enlargements, and one axis each way.
constexpr Shape kShapes[] = {
    {40, 30, 12, 9},  {37, 23, 10, 6}, {31, 47, 7, 11}, {25, 25, 9, 9},
    {9, 7, 23, 17},   {5, 3, 12, 8},   {30, 8, 11, 19}, {13, 40, 13, 9},
    {40, 13, 11, 13}, {1, 1, 4, 3},    {64, 2, 5, 1},   {3, 50, 2, 7},
};

// Rows from a decode scaled by 1/block of a full_w x full_h picture: (full + block - 1) / block
// of them each way, the last row and column standing for what is left of the picture.
struct ScaledShape {
  int full_w, full_h, block, dst_w, dst_h;
  int src_w() const { return (full_w + block - 1) / block; }
  int src_h() const { return (full_h + block - 1) / block; }
  SourceScale scale() const { return {block, full_w, full_h}; }
};

// The last block one pixel wide, about half, and whole; reductions to sizes that split blocks.
constexpr ScaledShape kScaledShapes[] = {
    {37, 23, 2, 10, 6}, {9, 9, 2, 2, 2},   {100, 80, 8, 5, 5},
    {30, 50, 4, 7, 11}, {65, 17, 8, 3, 1}, {64, 48, 8, 8, 6},
};

// Pushes `src` row by row through the resize the program uses; empty when it refuses. `rows`
// rows are pushed, the source's own again from the top when there are more.
platform::Image Streamed(const platform::Image& src, int width, int height, int rows = -1,
                         SourceScale scale = {}) {
  RowResizer r;
  if (!StartResize(r, src.width, src.height, src.channels, width, height, std::uint64_t{1} << 30,
                   scale)) {
    return {};
  }
  for (int y = 0; y < (rows < 0 ? src.height : rows); ++y) {
    PushRow(r, src.row(y % src.height));
  }
  return FinishResize(r);
}

TEST(RowResizer, AreaAveragingMatchesDirectCoverage) {
  std::uint32_t seed = 1;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::Message()
                 << s.src_w << "x" << s.src_h << " to " << s.dst_w << "x" << s.dst_h);
    const platform::Image src = RandomImage(s.src_w, s.src_h, 3, seed++);
    const Difference d =
        Compare(Streamed(src, s.dst_w, s.dst_h), AreaReference(src, s.dst_w, s.dst_h));
    EXPECT_LE(d.largest, 1);
  }
  for (const ScaledShape& s : kScaledShapes) {
    SCOPED_TRACE(testing::Message() << s.full_w << "x" << s.full_h << " at 1/" << s.block << " to "
                                    << s.dst_w << "x" << s.dst_h);
    const platform::Image src = RandomImage(s.src_w(), s.src_h(), 3, seed++);
    const Difference d = Compare(Streamed(src, s.dst_w, s.dst_h, -1, s.scale()),
                                 AreaReference(src, s.dst_w, s.dst_h, s.block, s.full_w, s.full_h));
    EXPECT_LE(d.largest, 1);
  }
}

// The cubic in 2.14 fixed point against the formula in doubles. Large reductions have long tap
// lists, where rounded weights could drift most.
TEST(RowResizer, CubicStaysWithinOneOfTheFormula) {
  std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.push_back({600, 400, 100, 66});
  shapes.push_back({400, 600, 66, 100});
  shapes.push_back({750, 250, 150, 49});
  std::uint32_t seed = 100;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message()
                 << s.src_w << "x" << s.src_h << " to " << s.dst_w << "x" << s.dst_h);
    const platform::Image src = RandomImage(s.src_w, s.src_h, 4, seed++);
    const platform::Image want = MitchellReference(src, s.dst_w, s.dst_h);
    const Difference d = Compare(Streamed(src, s.dst_w, s.dst_h), want);
    EXPECT_LE(d.largest, 1);
    // The 2.14 weights move a sum by a few hundredths of a level at most, so only sums that close
    // to a half round the other way: a few bytes in a hundred. Truncating instead of rounding
    // would move half of them.
    EXPECT_LE(d.differing * 20, want.pixels.size());
  }
}

TEST(RowResizer, MitchellRingingIsClamped) {
  // A hard black/white edge undershoots and overshoots under the cubic when enlarged. Clamped,
  // the row still rises steadily; wrapped, a -1 would read as 255 in the dark part.
  platform::Image src = platform::MakeImage(8, 1, 4, 255);
  for (int x = 0; x < 4; ++x) {
    std::fill_n(src.row(0) + x * 4, 3, std::uint8_t{0});
  }
  const platform::Image got = Streamed(src, 29, 1);
  ASSERT_EQ(got.width, 29);
  for (int x = 1; x < 29; ++x) {
    EXPECT_LE(got.row(0)[(x - 1) * 4], got.row(0)[x * 4]) << "x " << x;
    EXPECT_EQ(got.row(0)[x * 4 + 3], 255);
  }
  EXPECT_EQ(got.pixels, MitchellReference(src, 29, 1).pixels);
}

// A picture of one colour, in the shape the resize is given it.
platform::Image Flat(int width, int height, int channels) {
  static constexpr std::uint8_t kColour[] = {12, 200, 77, 130};
  platform::Image flat = platform::MakeImage(width, height, channels);
  for (std::size_t k = 0; k < flat.pixels.size(); ++k) {
    flat.pixels[k] = kColour[k % static_cast<std::size_t>(channels)];
  }
  return flat;
}

// Each output's weights sum to one, for both filters and for rows that stand for blocks of the
// picture: a sum off by a quarter of a percent moves the 200 by a level.
TEST(RowResizer, FlatColourStaysFlat) {
  for (const int channels : {3, 4}) {
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << s.src_w << "x" << s.src_h
                                      << " to " << s.dst_w << "x" << s.dst_h);
      const platform::Image got = Streamed(Flat(s.src_w, s.src_h, channels), s.dst_w, s.dst_h);
      ASSERT_EQ(got.pixels, Flat(s.dst_w, s.dst_h, channels).pixels);
    }
  }
  for (const ScaledShape& s : kScaledShapes) {
    SCOPED_TRACE(testing::Message() << s.full_w << "x" << s.full_h << " at 1/" << s.block << " to "
                                    << s.dst_w << "x" << s.dst_h);
    const platform::Image got =
        Streamed(Flat(s.src_w(), s.src_h(), 3), s.dst_w, s.dst_h, -1, s.scale());
    ASSERT_EQ(got.pixels, Flat(s.dst_w, s.dst_h, 3).pixels);
  }
}

// How much of source pixel `x` goes into output pixel `i` along one axis, from the geometry:
// output i covers [i, i + 1) * full / dst of the picture, source pixel x covers
// [x, x + 1) * block of it (the last one only up to `full`), and the share is the overlap over
// the output's length.
double AreaShare(int full, int block, int dst, int i, int x) {
  const double span = static_cast<double>(full) / dst;
  const double lo = std::max(i * span, static_cast<double>(x) * block);
  const double hi =
      std::min((i + 1) * span, std::min((x + 1.0) * block, static_cast<double>(full)));
  return std::max(0.0, hi - lo) / span;
}

// The same for the cubic over `n` source pixels: the kernel centred on output i's place in the
// source, stretched by the reduction, over its sum on the pixels there are.
double CubicShare(int n, int dst, int i, int x) {
  const double s = static_cast<double>(dst) / n;
  const double p = (i + 0.5) / s - 0.5;
  const auto k = [&](int j) {
    return s < 1 ? ReferenceMitchell((j - p) * s) * s : ReferenceMitchell(j - p);
  };
  double total = 0;
  for (int j = 0; j < n; ++j) {
    total += k(j);
  }
  return k(x) / total;
}

// One white pixel on black comes out as the two axes' shares of it multiplied, wherever it is:
// the first pass gives 255 times its share, held within a byte, and the second that times its
// own share, held again. The cubic's negative lobes clamp to 0 in whichever pass meets them, and
// at an edge, where its taps are fewer, a share may pass 1. Each pass rounds to a byte, so a
// byte may be half a level off after the first and half after the second, the first half
// carried on by the second share; the cubic's 2.14 weights add at most a quarter of a level on
// the longest tap lists here.
TEST(RowResizer, ABrightPixelSpreadsAsTheKernelSays) {
  struct Case {
    int full_w, full_h, block, dst_w, dst_h, channels;
  };
  std::vector<Case> cases;
  for (const Shape& s : kShapes) {
    for (const int channels : {3, 4}) {
      cases.push_back({s.src_w, s.src_h, 1, s.dst_w, s.dst_h, channels});
    }
  }
  for (const ScaledShape& s : kScaledShapes) {
    cases.push_back({s.full_w, s.full_h, s.block, s.dst_w, s.dst_h, 3});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.full_w << "x" << c.full_h
                                    << " at 1/" << c.block << " to " << c.dst_w << "x" << c.dst_h);
    const int src_w = (c.full_w + c.block - 1) / c.block;
    const int src_h = (c.full_h + c.block - 1) / c.block;
    const bool cubic = c.channels == 4;
    const bool same = src_w == c.dst_w && src_h == c.dst_h;
    // shares[i][x]: how much of source pixel x output i takes, along one axis.
    const auto shares = [&](int n, int full, int dst) {
      std::vector<std::vector<double>> table(static_cast<std::size_t>(dst),
                                             std::vector<double>(static_cast<std::size_t>(n)));
      for (int i = 0; i < dst; ++i) {
        for (int x = 0; x < n; ++x) {
          table[static_cast<std::size_t>(i)][static_cast<std::size_t>(x)] =
              same    ? (i == x ? 1.0 : 0.0)
              : cubic ? CubicShare(n, dst, i, x)
                      : AreaShare(full, c.block, dst, i, x);
        }
      }
      return table;
    };
    const auto across_shares = shares(src_w, c.full_w, c.dst_w);
    const auto down_shares = shares(src_h, c.full_h, c.dst_h);
    const bool vertical_first = VerticalFirst(src_w, src_h, c.dst_w, c.dst_h);
    for (int y0 = 0; y0 < src_h; ++y0) {
      for (int x0 = 0; x0 < src_w; ++x0) {
        platform::Image src = platform::MakeImage(src_w, src_h, c.channels, 0);
        std::fill_n(src.row(y0) + x0 * c.channels, c.channels, std::uint8_t{255});
        const platform::Image got =
            Streamed(src, c.dst_w, c.dst_h, -1, {c.block, c.full_w, c.full_h});
        ASSERT_EQ(got.pixels.size(), static_cast<std::size_t>(c.dst_w) * c.dst_h * c.channels);
        for (int y = 0; y < c.dst_h; ++y) {
          const double down =
              down_shares[static_cast<std::size_t>(y)][static_cast<std::size_t>(y0)];
          for (int x = 0; x < c.dst_w; ++x) {
            const double across =
                across_shares[static_cast<std::size_t>(x)][static_cast<std::size_t>(x0)];
            const double first = vertical_first ? down : across;
            const double second = vertical_first ? across : down;
            const double want =
                std::clamp(std::clamp(255 * first, 0.0, 255.0) * second, 0.0, 255.0);
            const double tolerance = 0.5 * std::abs(second) + 0.5 + (cubic ? 0.25 : 1e-9);
            for (int ch = 0; ch < c.channels; ++ch) {
              ASSERT_NEAR(got.row(y)[x * c.channels + ch], want, tolerance)
                  << "white at " << x0 << "," << y0 << ", output " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Area averaging moves no light: the thumbnail's mean is the picture's, each source pixel
// counted by the part of the picture it stands for. Each output byte is within a level of its
// exact value after the two roundings, and rounding to the nearest level leans neither way, so
// over the thousands of bytes of a thumbnail the means agree far closer than that: within a tenth
// of a level, where the worst here is a fiftieth. Truncating would put them a level apart; a
// row left out at an edge, or a short last block counted as a whole one, a few tenths. A ramp
// puts the brightest pixels at the right and bottom edges, where those would show.
TEST(RowResizer, AreaAveragingKeepsTheMean) {
  const ScaledShape shapes[] = {
      {640, 480, 1, 150, 112},  {333, 250, 1, 120, 90},  {250, 333, 1, 90, 120},
      {1000, 750, 8, 150, 112}, {333, 250, 2, 150, 112}, {97, 1001, 4, 12, 120},
      {3001, 1999, 8, 120, 79},
  };
  std::mt19937 random(3);
  std::uniform_int_distribution<int> noise(0, 40);
  for (const ScaledShape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.full_w << "x" << s.full_h << " at 1/" << s.block << " to "
                                    << s.dst_w << "x" << s.dst_h);
    platform::Image src = platform::MakeImage(s.src_w(), s.src_h(), 3);
    double weighted = 0;
    for (int y = 0; y < src.height; ++y) {
      const int rows = std::min(s.block, s.full_h - y * s.block);
      for (int x = 0; x < src.width; ++x) {
        const int columns = std::min(s.block, s.full_w - x * s.block);
        for (int c = 0; c < 3; ++c) {
          const int ramp = 215 * (x + y + 1) / (src.width + src.height);
          const std::uint8_t v = static_cast<std::uint8_t>(ramp + noise(random));
          src.row(y)[x * 3 + c] = v;
          weighted += static_cast<double>(v) * rows * columns;
        }
      }
    }
    const double want = weighted / (3.0 * s.full_w * s.full_h);
    const platform::Image got = Streamed(src, s.dst_w, s.dst_h, -1, s.scale());
    ASSERT_FALSE(got.empty());
    double sum = 0;
    for (const std::uint8_t b : got.pixels) {
      sum += b;
    }
    EXPECT_NEAR(sum / static_cast<double>(got.pixels.size()), want, 0.1);
  }
}

TEST(RowResizer, ASameSizeComesBackAsItIs) {
  for (const int channels : {3, 4}) {
    SCOPED_TRACE(channels);
    const platform::Image src = RandomImage(6, 4, channels, 7);
    EXPECT_EQ(Streamed(src, 6, 4).pixels, src.pixels);
  }
}

TEST(VerticalFirst, PicksTheSmallerIntermediate) {
  struct Case {
    int src_w, src_h, dst_w, dst_h;
    bool want;
  };
  const Case cases[] = {
      {100, 10, 10, 10, false},  // shrinking the width first leaves 10x10 rather than 100x10
      {10, 100, 10, 10, true},  {600, 400, 150, 100, false},  // a tie runs horizontally first
      {10, 10, 40, 20, true},  // enlarging: the height grows less, so it goes first
      {10, 10, 20, 40, false},  {60000, 40000, 60001, 40000, true},  // products beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.src_w << "x" << c.src_h << " to " << c.dst_w << "x" << c.dst_h);
    EXPECT_EQ(VerticalFirst(c.src_w, c.src_h, c.dst_w, c.dst_h), c.want);
  }
}

// The same weights as two plain passes over the whole picture: what this catches is the streaming
// itself (rows of sums reused, rows written out too early or too late), and the cubic's fixed
// point against the doubles. The weights are for the tests above.
TEST(RowResizer, StreamingGivesTheWholePictureBytes) {
  // Random sizes on top of the fixed shapes, so that both pass orders, enlargements and axes
  // that keep their size all come up; rows of sums are reused many times over on tall sources.
  std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.push_back({300, 7, 150, 3});
  shapes.push_back({7, 300, 3, 150});
  std::mt19937 random(7);
  std::uniform_int_distribution<int> side(1, 90);
  for (int i = 0; i < 40; ++i) {
    shapes.push_back({side(random), side(random), side(random), side(random)});
  }
  int vertical_first = 0;
  std::uint32_t seed = 500;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message()
                 << s.src_w << "x" << s.src_h << " to " << s.dst_w << "x" << s.dst_h);
    vertical_first += VerticalFirst(s.src_w, s.src_h, s.dst_w, s.dst_h) ? 1 : 0;
    for (const int channels : {3, 4}) {
      const platform::Image src = RandomImage(s.src_w, s.src_h, channels, seed++);
      const platform::Image want = Resize(src, s.dst_w, s.dst_h);
      const platform::Image fast = Streamed(src, s.dst_w, s.dst_h);
      if (channels == 3) {
        EXPECT_EQ(fast.pixels, want.pixels) << "area sums are always exact";
      } else {
        // Rounded weights move a sum that lies near a half by one; the second pass may carry
        // that on. Noise is the worst case: every sum lands anywhere.
        const Difference d = Compare(fast, want);
        EXPECT_LE(d.largest, 2);
        EXPECT_LE(d.differing, want.pixels.size() * 3 / 100 + 2);
      }
    }
  }
  EXPECT_GT(vertical_first, 5);
  EXPECT_LT(vertical_first, static_cast<int>(shapes.size()) - 5);
}

TEST(RowResizer, HoldsOnlyTheRowsItsFilterSpans) {
  struct Case {
    int src_w, src_h, channels, dst_w, dst_h;
    std::size_t most_open;
  };
  const Case cases[] = {
      {40, 3000, 3, 4, 10, 2},  // area: an output row shares at most one source row
      {40, 3000, 4, 4, 10, 5},  // the cubic reaches two output rows each way
      {3000, 40, 4, 10, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src_w << "x" << c.src_h << "x" << c.channels);
    RowResizer r;
    ASSERT_TRUE(StartResize(r, c.src_w, c.src_h, c.channels, c.dst_w, c.dst_h, 1 << 20));
    EXPECT_LE(std::max(r.sums.size(), r.fixed_sums.size()), c.most_open);
  }
}

TEST(RowResizer, RefusesWhatItCannotFinish) {
  const platform::Image src = RandomImage(20, 10, 3, 1);
  RowResizer r;
  EXPECT_FALSE(StartResize(r, 0, 10, 3, 5, 5, 1 << 20));
  EXPECT_FALSE(StartResize(r, 20, 10, 2, 5, 5, 1 << 20));
  EXPECT_FALSE(StartResize(r, 20, 10, 3, 0, 5, 1 << 20));
  EXPECT_FALSE(StartResize(r, 20, 10, 4, 5, -1, 1 << 20));
  EXPECT_FALSE(StartResize(r, 20, 10, 3, 5, 5, 100)) << "over the budget";
  EXPECT_FALSE(StartResize(r, 20, 10, 3, 5, 5, 1 << 20, {8, 100, 80}))
      << "100 x 80 at 1/8 is 13 x 10";
  EXPECT_TRUE(StartResize(r, 13, 10, 3, 5, 5, 1 << 20, {8, 100, 80}));
  for (const int rows : {0, 9}) {
    EXPECT_TRUE(Streamed(src, 5, 3, rows).empty()) << rows << " rows";
  }
  EXPECT_EQ(Streamed(src, 5, 3, 12).pixels, Resize(src, 5, 3).pixels)
      << "rows past the last are ignored";
}

}  // namespace
}  // namespace gallery
