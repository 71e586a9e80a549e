#include "orvane/core/curves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

using namespace orvane::core;

TEST(RampCurve, FollowsTheStampsOnAnUnevenGrid) {
    // 0 s, 0.1 s, 1 s relative to a start at 2 s.
    const std::vector<std::int64_t> t{2'000'000'000, 2'100'000'000, 3'000'000'000};
    std::vector<double> out(3);
    ramp_curve(t.data(), t.size(), 5.0, 10.0, out.data());
    EXPECT_DOUBLE_EQ(out[0], 5.0);
    EXPECT_DOUBLE_EQ(out[1], 6.0);
    EXPECT_DOUBLE_EQ(out[2], 15.0);
    const std::vector<std::int64_t> one{7};
    ramp_curve(one.data(), 1, -2.5, 3.0, out.data());
    EXPECT_EQ(out[0], -2.5);
}

TEST(FirstOrderCurve, StartsAtInitAndDecaysWithTheTimeConstant) {
    const std::vector<std::int64_t> t{1'000'000'000, 1'010'000'000, 1'020'000'000};
    std::vector<double> out(3);
    first_order_curve(t.data(), t.size(), 0.0, 1.0, 0.01, out.data());
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], 1.0 - std::exp(-1.0), 1e-9);
    EXPECT_NEAR(out[2], 1.0 - std::exp(-2.0), 1e-9);
}

TEST(FirstOrderCurve, ZeroTimeConstantThrows) {
    const std::vector<std::int64_t> t{0, 1};
    std::vector<double> out(2);
    EXPECT_THROW(first_order_curve(t.data(), t.size(), 0.0, 1.0, 0.0, out.data()),
                 std::invalid_argument);
    EXPECT_THROW(first_order_curve(t.data(), t.size(), 0.0, 1.0, -0.0, out.data()),
                 std::invalid_argument);
}
