#include "orvane/core/stepmetrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace orvane::core;

namespace {
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Rising step response sampled every millisecond.
const std::vector<double> rise{0, 0, 0.2, 0.6, 1.1, 1.05, 0.98, 1.01, 1.0, 1.0, 1.0};
}  // namespace

TEST(LastOutside, BandEndsAreInside) {
    EXPECT_EQ(last_outside(rise.data(), rise.size(), 0.95, 1.05), 4u);
    EXPECT_EQ(last_outside(rise.data(), rise.size(), 0.98, 1.02), 5u);
    EXPECT_EQ(last_outside(rise.data(), rise.size(), -1.0, 3.0), rise.size());
    const std::vector<double> tail{1, 1, 7};
    EXPECT_EQ(last_outside(tail.data(), 3, 0.0, 2.0), 2u);
    const std::vector<double> n2{5, kNan};
    EXPECT_EQ(last_outside(n2.data(), 2, 0.0, 2.0), 0u);
}

TEST(LastOutside, ComparesInTheValuesOwnType) {
    // 0.95f lies below the double 0.95, yet on the float edge 0.95f.
    const std::vector<float> f{0.0f, 0.95f, 1.0f};
    EXPECT_EQ(last_outside(f.data(), 3, 0.95f, 1.05f), 0u);
    const std::int64_t big = (std::int64_t{1} << 53) + 1;  // not a double
    const std::vector<std::int64_t> i{0, big, big - 1};
    EXPECT_EQ(last_outside(i.data(), 3, big, big), 2u);
}

TEST(Extremes, FirstOccurrenceAndNanSkipped) {
    const Extremes e = extremes(rise.data(), rise.size());
    EXPECT_EQ(e.argmax, 4u);
    EXPECT_EQ(e.argmin, 0u);
    const std::vector<double> v{kNan, 2, 1, 2, kNan, 1};
    const Extremes f = extremes(v.data(), v.size());
    EXPECT_EQ(f.argmax, 1u);
    EXPECT_EQ(f.argmin, 2u);
    const std::vector<double> none{kNan, kNan};
    const Extremes g = extremes(none.data(), 2);
    EXPECT_EQ(g.argmax, 2u);
    EXPECT_EQ(g.argmin, 2u);
    EXPECT_EQ(extremes(nullptr, 0).argmax, 0u);
}

TEST(MeanSkipna, MeanOfNumbersOnly) {
    EXPECT_DOUBLE_EQ(mean_skipna(rise.data() + 5, 6), 6.04 / 6);
    const std::vector<double> v{1, kNan, 3};
    EXPECT_DOUBLE_EQ(mean_skipna(v.data(), 3), 2.0);
    EXPECT_TRUE(std::isnan(mean_skipna(v.data() + 1, 1)));
    EXPECT_TRUE(std::isnan(mean_skipna(nullptr, 0)));
}

TEST(MeanSkipna, CompensatedSumAndInfinities) {
    std::vector<double> v(1000001, 0.1);
    v[0] = 1e8;
    const double want = (1e8 + 1e5) / 1000001.0;
    EXPECT_NEAR(mean_skipna(v.data(), v.size()), want, 1e-12 * want);
    const std::vector<double> w{1, kInf};
    EXPECT_EQ(mean_skipna(w.data(), 2), kInf);
    const std::vector<double> x{-kInf, kInf};
    EXPECT_TRUE(std::isnan(mean_skipna(x.data(), 2)));
}

TEST(MeanSkipna, CountsTheNumbersInEveryLaneBlockAndTail) {
    // Whole numbers sum exactly in any order, so the mean is exact: a NaN
    // miscounted anywhere shows.
    for (std::size_t n : {7u, 100u, 1001u, 4099u}) {
        std::vector<double> v(n);
        double sum = 0.0, count = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            v[i] = (i % 7 == 3 || i % 11 == 0) ? kNan : static_cast<double>(i);
            if (v[i] == v[i]) {
                sum += v[i];
                count += 1.0;
            }
        }
        EXPECT_EQ(mean_skipna(v.data(), n), sum / count) << n << " values";
    }
}
