#include "orvane/core/curves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace orvane::core;

TEST(RampBand, FollowsTheStampsOnAnUnevenGrid) {
    // 0 s, 0.1 s, 1 s relative to a start at 2 s.
    const std::vector<std::int64_t> t{2'000'000'000, 2'100'000'000, 3'000'000'000};
    std::vector<double> up(3), lo(3);
    EXPECT_FALSE(ramp_band(t.data(), t.size(), 5.0, 10.0, 0.5, up.data(), lo.data()));
    EXPECT_DOUBLE_EQ(up[0], 5.5);
    EXPECT_DOUBLE_EQ(up[1], 6.5);
    EXPECT_DOUBLE_EQ(up[2], 15.5);
    EXPECT_DOUBLE_EQ(lo[1], 5.5);
    const std::vector<std::int64_t> one{7};
    ramp_band(one.data(), 1, -2.5, 3.0, 0.0, up.data(), lo.data());
    EXPECT_EQ(up[0], -2.5);
    EXPECT_EQ(lo[0], -2.5);
}

TEST(RampBand, ReportsNan) {
    const std::vector<std::int64_t> t{0, 1};
    std::vector<double> up(2), lo(2);
    const double inf = std::numeric_limits<double>::infinity();
    // 0 s * inf is NaN at the first sample.
    EXPECT_TRUE(ramp_band(t.data(), 2, 0.0, inf, 0.0, up.data(), lo.data()));
    EXPECT_TRUE(std::isnan(up[0]));
}

TEST(FirstOrderBand, StartsAtInitAndDecaysWithTheTimeConstant) {
    const std::vector<std::int64_t> t{1'000'000'000, 1'010'000'000, 1'020'000'000};
    std::vector<double> up(3), lo(3);
    EXPECT_FALSE(first_order_band(t.data(), t.size(), 0.0, 1.0, 0.01, 0.25, up.data(), lo.data()));
    EXPECT_DOUBLE_EQ(up[0], 0.25);
    EXPECT_DOUBLE_EQ(lo[0], -0.25);
    EXPECT_NEAR(up[1], 1.25 - std::exp(-1.0), 1e-9);
    EXPECT_NEAR(lo[2], 0.75 - std::exp(-2.0), 1e-9);
}

TEST(FirstOrderBand, ZeroTimeConstantThrows) {
    const std::vector<std::int64_t> t{0, 1};
    std::vector<double> up(2), lo(2);
    EXPECT_THROW(first_order_band(t.data(), t.size(), 0.0, 1.0, 0.0, 0.0, up.data(), lo.data()),
                 std::invalid_argument);
    EXPECT_THROW(first_order_band(t.data(), t.size(), 0.0, 1.0, -0.0, 0.0, up.data(), lo.data()),
                 std::invalid_argument);
}
