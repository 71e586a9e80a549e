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

// Stamps 2^52 ns (52 days) and more after the first, or beyond 2^52 ns from
// zero, leave the fast conversion for the plain arithmetic.
TEST(LongTimeSpans, BandsFollowThePlainFormulas) {
    constexpr std::int64_t two52 = std::int64_t{1} << 52;
    const std::vector<std::vector<std::int64_t>> axes{
        {0, two52, two52 + 1'000'000'000, 2 * two52 + 7},
        {two52 + 5, two52 + 1'000'000'005, two52 + 3'000'000'005},
        {-2 * two52, -1'000'000'000, 0, 2 * two52},
    };
    for (const auto& t : axes) {
        const std::size_t n = t.size();
        std::vector<double> up(n), lo(n);
        ramp_band(t.data(), n, 1.0, 1e-6, 0.5, up.data(), lo.data());
        for (std::size_t k = 0; k < n; ++k) {
            const double r = 1.0 + static_cast<double>(t[k] - t[0]) / 1e9 * 1e-6;
            EXPECT_EQ(up[k], r + 0.5) << k;
            EXPECT_EQ(lo[k], r - 0.5) << k;
        }
        // A time constant of the order of the span keeps the curve moving.
        const double tau = static_cast<double>(t[n - 1] - t[0]) / 1e9 / 3;
        first_order_band(t.data(), n, 2.0, -1.0, tau, 0.25, up.data(), lo.data());
        const double t0 = static_cast<double>(t[0]) / 1e9;
        for (std::size_t k = 0; k < n; ++k) {
            const double r = -1.0 + 3.0 * std::exp(-(static_cast<double>(t[k]) / 1e9 - t0) / tau);
            EXPECT_EQ(up[k], r + 0.25) << k;
            EXPECT_EQ(lo[k], r - 0.25) << k;
        }
    }
}
