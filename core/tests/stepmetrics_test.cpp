#include "orvane/core/stepmetrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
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

namespace {

// NumPy's pairwise summation, written out plainly: fewer than 8 numbers one
// after another; up to 128 in eight running sums (one per position modulo 8)
// added as ((0+1)+(2+3))+((4+5)+(6+7)), then the rest one by one; more than
// 128 split at the multiple of 8 nearest below half. NaN counts as 0, as in
// pandas' mean.
double numpy_sum(const double* v, std::size_t n) {
    auto x = [v](std::size_t i) { return std::isnan(v[i]) ? 0.0 : v[i]; };
    if (n > 128) {
        const std::size_t half = n / 2 / 8 * 8;
        return numpy_sum(v, half) + numpy_sum(v + half, n - half);
    }
    double res = 0.0;
    std::size_t i = 0;
    if (n >= 8) {
        std::vector<double> lane(8);
        for (; i + 8 <= n; i += 8) {
            for (std::size_t k = 0; k < 8; ++k)
                lane[k] = i == 0 ? x(k) : lane[k] + x(i + k);
        }
        res = ((lane[0] + lane[1]) + (lane[2] + lane[3])) +
              ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    }
    for (; i < n; ++i)
        res += x(i);
    return res;
}

// Lengths at and around every size where the order changes: the eight lanes,
// the 128-number blocks and their halvings.
std::vector<std::size_t> summation_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 33; ++n)
        lengths.push_back(n);
    for (std::size_t edge = 64; edge <= 4096; edge *= 2) {
        for (std::size_t n = edge - 9; n <= edge + 9; ++n)
            lengths.push_back(n);
        lengths.push_back(edge + edge / 2);
        lengths.push_back(edge + edge / 2 + 1);
    }
    for (std::size_t n : {383u, 385u, 5000u, 65543u, 1000003u})
        lengths.push_back(n);
    return lengths;
}

}  // namespace

TEST(MeanSkipna, SumsInNumpysOrderToTheLastBit) {
    // Numbers with long binary fractions round differently in any other
    // order: pandas' mean of the same window is matched bit for bit.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const std::size_t n : summation_lengths()) {
        for (int family = 0; family < 3; ++family) {
            std::vector<double> v(n);
            for (std::size_t k = 0; k < n; ++k) {
                const double kd = static_cast<double>(k);
                v[k] = family == 0   ? kd * 0.1 + 1.0 / (kd + 3.0)
                       : family == 1 ? uniform(rng)
                                     : uniform(rng) * std::ldexp(1.0, static_cast<int>(k % 23));
            }
            EXPECT_EQ(mean_skipna(v.data(), n), numpy_sum(v.data(), n) / static_cast<double>(n))
                << n << " values of family " << family;
            // NaN in a lane, in a block's tail and at either end: summed as
            // 0, not counted.
            std::size_t numbers = n;
            for (std::size_t k = 0; k < n; ++k) {
                if (k % 13 == 5 || k == n - 1 || (k == 0 && n > 1)) {
                    v[k] = kNan;
                    --numbers;
                }
            }
            const double got = mean_skipna(v.data(), n);
            if (numbers == 0) {
                EXPECT_TRUE(std::isnan(got)) << n << " values";
            } else {
                EXPECT_EQ(got, numpy_sum(v.data(), n) / static_cast<double>(numbers))
                    << n << " values of family " << family << " with NaN";
            }
        }
    }
}
