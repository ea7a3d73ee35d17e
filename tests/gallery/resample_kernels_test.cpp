#include "gallery/resample_kernels.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace gallery {
namespace {

TEST(MitchellKernel, KnownValues) {
  struct Case {
    double x, want;
  };
  const Case cases[] = {{0, 8.0 / 9}, {1, 1.0 / 18}, {-1, 1.0 / 18},    {2, 0},
                        {-2, 0},      {2.5, 0},      {0.5, 77.0 / 144}, {-1.5, -5.0 / 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(MitchellKernel(c.x), c.want, 1e-12);
  }
}

TEST(AxisWeights, EachOutputSumsToOneWithinTheSource) {
  const int sizes[][2] = {{100, 7}, {7, 100}, {10, 10}, {1, 5}, {5, 1}, {6000, 150}, {33, 32}};
  for (const auto& size : sizes) {
    for (const bool cubic : {false, true}) {
      SCOPED_TRACE(testing::Message() << size[0] << " to " << size[1] << (cubic ? " cubic" : ""));
      const AxisWeights axis = cubic ? MitchellAxis(size[0], size[1]) : AreaAxis(size[0], size[1]);
      ASSERT_EQ(axis.first.size(), static_cast<std::size_t>(size[1]));
      ASSERT_EQ(axis.count.size(), static_cast<std::size_t>(size[1]));
      for (int i = 0; i < size[1]; ++i) {
        ASSERT_GE(axis.first[i], 0);
        ASSERT_GE(axis.count[i], 1);
        ASSERT_LE(axis.count[i], axis.stride);
        ASSERT_LE(axis.first[i] + axis.count[i], size[0]);
        double sum = 0;
        for (int t = 0; t < axis.count[i]; ++t) {
          const double w = axis.weights[static_cast<std::size_t>(i * axis.stride + t)];
          sum += w;
          if (!cubic) {
            EXPECT_GT(w, 0) << "area weights cover something";
          }
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << "output " << i;
      }
    }
  }
}

TEST(AreaAxis, SharesAreTheCoveredFractions) {
  // 3 source pixels into 2: the middle one is split in half between the outputs.
  const AxisWeights axis = AreaAxis(3, 2);
  ASSERT_EQ(axis.count, (std::vector<int>{2, 2}));
  EXPECT_EQ(axis.first, (std::vector<int>{0, 1}));
  EXPECT_DOUBLE_EQ(axis.weights[0], 2.0 / 3);
  EXPECT_DOUBLE_EQ(axis.weights[1], 1.0 / 3);
  EXPECT_DOUBLE_EQ(axis.weights[static_cast<std::size_t>(axis.stride)], 1.0 / 3);
  EXPECT_DOUBLE_EQ(axis.weights[static_cast<std::size_t>(axis.stride) + 1], 2.0 / 3);
}

TEST(AreaAxis, ScaledPixelsCountByTheFullPixelsTheyStandFor) {
  // A side of 9 decoded at 1/2 gives 5 pixels, the last standing for one full pixel only. Into 2
  // outputs of 4.5 full pixels each: the third pixel is split 1 : 3, and the last weighs one full
  // pixel, not two, so nothing shifts towards the end.
  const AxisWeights axis = ScaledAreaAxis(9, 2, 2);
  ASSERT_EQ(axis.count, (std::vector<int>{3, 3}));
  EXPECT_EQ(axis.first, (std::vector<int>{0, 2}));
  const double want[2][3] = {{4.0 / 9, 4.0 / 9, 1.0 / 9}, {3.0 / 9, 4.0 / 9, 2.0 / 9}};
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t t = 0; t < 3; ++t) {
      EXPECT_DOUBLE_EQ(axis.weights[i * static_cast<std::size_t>(axis.stride) + t], want[i][t])
          << "output " << i << ", tap " << t;
    }
  }
  // Block 1 is plain area averaging, to the bit.
  const AxisWeights plain = AreaAxis(37, 10);
  const AxisWeights scaled = ScaledAreaAxis(37, 1, 10);
  EXPECT_EQ(plain.first, scaled.first);
  EXPECT_EQ(plain.weights, scaled.weights);
}

}  // namespace
}  // namespace gallery
