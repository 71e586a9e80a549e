#include "orvane/core/curves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

#include <cstring>

#include "../src/dispatch.hpp"
#include "../src/exp_table.hpp"

namespace {
std::uint64_t bits_of(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double double_of(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Distance in units in the last place between two doubles, of any signs
// (0 for two NaN; huge for a NaN against a number).
std::uint64_t ulps(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) ? 0 : ~std::uint64_t{0};
    }
    // Every double on one unsigned scale, in order; -0 and +0 meet at 2^63.
    auto ordered = [](double x) {
        const std::uint64_t sign = std::uint64_t{1} << 63;
        const std::uint64_t u = bits_of(x);
        return (u & sign) != 0 ? sign - (u & ~sign) : sign + u;
    };
    const std::uint64_t oa = ordered(a), ob = ordered(b);
    return oa > ob ? oa - ob : ob - oa;
}

TEST(Ulps, CountsAcrossZeroAndTheWholeRange) {
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(ulps(0.0, -0.0), 0u);
    EXPECT_EQ(ulps(tiny, -tiny), 2u);
    EXPECT_EQ(ulps(1.0, std::nextafter(1.0, 2.0)), 1u);
    EXPECT_EQ(ulps(-max, max), ulps(-max, 0.0) * 2);
    EXPECT_EQ(ulps(-max, max), ulps(max, -max));
}

// Exponents across the whole range (underflow to 0, results below the
// smallest normal, overflow to infinity), a dense stretch where curves live,
// every boundary of the steps and the special values; then all of them once
// more in a shuffled order, so that the vector copies meet every mix of them
// in one group of lanes. An odd count leaves a short tail for every copy.
std::vector<double> exponents() {
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    std::vector<double> x{0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 709.78,
                          709.79, -708.39, -745.13, -745.14, -800.0, 1e-300, -1e-300, max, -max,
                          1e300, -1e300, tiny, -tiny,
                          // NaN of both signs, a payload, and a signalling one.
                          double_of(0xfff8000000000000), double_of(0x7ff8000000000123),
                          double_of(0x7ff0000000000001), double_of(0xfff4000000000000)};
    // Around every boundary: the fast range, the clamp, the results' limits.
    for (double edge : {0x1p-54, 512.0, 746.0, 745.1332191019412, 708.3964185322641,
                        709.782712893384, 710.0, 1024.0}) {
        for (double sign : {1.0, -1.0}) {
            double v = sign * edge;
            for (int k = 0; k < 4; ++k)
                v = std::nextafter(v, 0.0);
            for (int k = 0; k < 9; ++k, v = std::nextafter(v, sign * inf))
                x.push_back(v);
        }
    }
    for (int i = -760000; i <= 720000; i += 7) {
        x.push_back(i * 1e-3 + 1e-7 * (i % 13));
    }
    for (int i = 0; i < 200001; ++i) {
        x.push_back(-20.0 + i * 1e-4 + 1e-12 * i);
    }
    // Densely where results fall below the smallest normal.
    for (int i = 0; i < 60001; ++i) {
        x.push_back(-745.2 + i * 6.2e-4 + 1e-11 * (i % 7));
    }
    std::vector<double> shuffled = x;
    std::uint64_t state = 88172645463325252u;
    for (std::size_t i = shuffled.size() - 1; i > 0; --i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::swap(shuffled[i], shuffled[state % (i + 1)]);
    }
    x.insert(x.end(), shuffled.begin(), shuffled.end());
    while (x.size() % 4 != 1) {
        x.push_back(-1.0 - 0.25 * static_cast<double>(x.size() % 4));
    }
    return x;
}
}  // namespace

TEST(ExpValues, EveryCopyWithinOneUlpOfTheLibraryAlikeAndExactOnSpecialValues) {
    const std::vector<double> x = exponents();
    ASSERT_EQ(x.size() % 4, 1u);
    std::vector<double> got(x.size());
    auto check = [&](const char* copy) {
        std::uint64_t worst = 0;
        std::size_t worst_at = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::uint64_t d = ulps(got[i], std::exp(x[i]));
            if (d > worst) {
                worst = d;
                worst_at = i;
            }
        }
        EXPECT_LE(worst, 1u) << copy << ": exp(" << x[worst_at] << ") = " << got[worst_at]
                             << ", library " << std::exp(x[worst_at]);
        EXPECT_EQ(bits_of(got[0]), bits_of(1.0)) << copy;
        EXPECT_EQ(bits_of(got[1]), bits_of(1.0)) << copy;
        EXPECT_EQ(got[2], std::numeric_limits<double>::infinity()) << copy;
        EXPECT_EQ(bits_of(got[3]), bits_of(0.0)) << copy;
        EXPECT_TRUE(std::isnan(got[4])) << copy;
        EXPECT_EQ(got[13], std::numeric_limits<double>::infinity()) << copy;
        EXPECT_EQ(bits_of(got[14]), bits_of(0.0)) << copy;
        EXPECT_EQ(got[15], std::numeric_limits<double>::infinity()) << copy;
        EXPECT_EQ(bits_of(got[16]), bits_of(0.0)) << copy;
        // The smallest subnormal result: about e^-745.13.
        EXPECT_EQ(got[8], std::numeric_limits<double>::denorm_min()) << copy;
        EXPECT_EQ(got[9], 0.0) << copy;
        // A NaN comes out as itself, quietened.
        for (std::size_t i = 19; i < 23; ++i) {
            EXPECT_EQ(bits_of(got[i]), bits_of(x[i]) | (std::uint64_t{1} << 51)) << copy;
        }
    };
    baseline::exp_values(x.data(), got.data(), x.size());
    check("baseline");
    const std::vector<double> base = got;
    // In place too.
    got = x;
    baseline::exp_values(got.data(), got.data(), got.size());
    EXPECT_EQ(std::memcmp(got.data(), base.data(), got.size() * sizeof(double)), 0);
#if ORVANE_AVX2_KERNELS
    if (cpu_has_avx2()) {
        std::fill(got.begin(), got.end(), 0.0);
        avx2::exp_values(x.data(), got.data(), x.size());
        check("avx2");
        // The same operations in the same order: the same bits, NaN too.
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (bits_of(got[i]) != bits_of(base[i]) && differ++ == 0)
                first = i;
        }
        EXPECT_EQ(differ, 0u) << "first at exp(" << x[first] << "): avx2 " << got[first]
                              << ", baseline " << base[first];
        got = x;
        avx2::exp_values(got.data(), got.data(), got.size());
        EXPECT_EQ(std::memcmp(got.data(), base.data(), got.size() * sizeof(double)), 0);
    }
#endif
}

// Below the smallest normal a result is rounded once, to the subnormal
// grid: within half a step of it (rounded twice, to 53 bits and then to the
// grid, it would be up to 0.75 of a step away).
TEST(ExpValues, ResultsBelowTheSmallestNormalAreRoundedOnce) {
    if (std::numeric_limits<long double>::digits < 64) {
        GTEST_SKIP() << "needs a long double of 64 bits or more for the exact values";
    }
    std::vector<double> x;
    for (double v = -745.2; v < -708.4; v += 3.1e-4)
        x.push_back(v);
    std::vector<double> got(x.size());
    baseline::exp_values(x.data(), got.data(), x.size());
    long double worst = 0.0L;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double exact = std::exp(static_cast<long double>(x[i]));
        worst = std::max(worst, std::fabs(got[i] - exact) / 0x1p-1074L);
    }
    EXPECT_LT(worst, 0.505L);
}

namespace {
// Double-double arithmetic (about 106 bits), exact products by fma.
struct Wide {
    double hi, lo;
};

Wide wide_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

Wide wide_product(Wide x, Wide y) {
    const double p = x.hi * y.hi;
    const double e = std::fma(x.hi, y.hi, -p) + (x.hi * y.lo + x.lo * y.hi);
    return wide_sum(p, e);
}
}  // namespace

// h (1 + tail) raised to the 128th power is 2^k to the table's 64 bits (a
// tail lost, as with a long double of 53 bits, leaves only h's 53), and h is
// 2^(k/128) rounded to nearest.
TEST(ExpTable, EveryEntryIsThePowerOfTwoToSixtyFourBits) {
    const ExpTable& table = exp_table();
    for (std::uint64_t k = 0; k < 128; ++k) {
        double h, tail;
        const std::uint64_t h_bits = table.bits[k] + (k << 45);
        std::memcpy(&h, &h_bits, sizeof h);
        std::memcpy(&tail, &table.tail[k], sizeof tail);
        EXPECT_LE(std::fabs(tail), 0x1p-53) << "k=" << k;
        const double ht = h * tail;
        Wide v = wide_sum(h, ht);
        v.lo += std::fma(h, tail, -ht);
        for (int square = 0; square < 7; ++square) {
            v = wide_product(v, v);
        }
        const double power = std::ldexp(1.0, static_cast<int>(k));
        // Each of the 7 squarings doubles the relative error of the base.
        EXPECT_LT(std::fabs((v.hi - power) + v.lo) / power, 128 * 0x1p-63) << "k=" << k;
    }
}

TEST(FirstOrderBand, EveryRowWithinOneUlpOfTheLibraryCurveAlsoForFarStamps) {
    // 1027 rows: two whole chunks of exponents and a short one.
    for (std::int64_t origin : {std::int64_t{0}, std::int64_t{1} << 53}) {
        std::vector<std::int64_t> t(1027);
        for (std::size_t k = 0; k < t.size(); ++k) {
            t[k] = origin + static_cast<std::int64_t>(k) * 997;
        }
        const double init = 0.0, final_value = 1.0, tau = 3e-7;
        std::vector<double> up(t.size()), lo(t.size());
        EXPECT_FALSE(first_order_band(t.data(), t.size(), init, final_value, tau, 0.0, up.data(),
                                      lo.data()));
        const double t0 = static_cast<double>(t[0]) / 1e9;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const double seconds = static_cast<double>(t[k]) / 1e9;
            const double r = final_value + (init - final_value) * std::exp(-(seconds - t0) / tau);
            // One ulp of exp moves 1 - e^x by at most about one ulp of 1.
            EXPECT_LE(std::fabs(up[k] - r), 0x1p-52) << "origin " << origin << " row " << k;
            EXPECT_EQ(up[k], lo[k]);
        }
    }
}

TEST(FirstOrderBand, ReportsNanAndTakesInfiniteExponentsAsNumbers) {
    const std::vector<std::int64_t> t{0, 1, 2, 3, 4};
    std::vector<double> up(5), lo(5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(first_order_band(t.data(), 5, 1.0, 0.0, nan, 0.0, up.data(), lo.data()));
    // The smallest time constants send the exponents to -inf and +inf.
    EXPECT_FALSE(first_order_band(t.data(), 5, 1.0, 0.0, 5e-324, 0.0, up.data(), lo.data()));
    EXPECT_EQ(up, (std::vector<double>{1, 0, 0, 0, 0}));
    EXPECT_FALSE(first_order_band(t.data(), 5, 1.0, 0.0, -5e-324, 0.0, up.data(), lo.data()));
    EXPECT_EQ(up[0], 1.0);
    EXPECT_EQ(up[4], std::numeric_limits<double>::infinity());
}

// Where every exponent of a chunk lies below where e^x is 0, the edges come
// without the exponents: the same bits as through them, in every copy, for
// a curve that settles within a chunk, a stamp out of order among settled
// ones, an infinite span (NaN edges) and time constants of either sign.
TEST(FirstOrderBand, SettledChunksHaveTheBitsOfTheCurve) {
    std::vector<std::int64_t> t(5000);
    for (std::size_t k = 0; k < t.size(); ++k) {
        t[k] = 1'000'000'000 + static_cast<std::int64_t>(k) * 1000;
    }
    t[3000] = t[700];  // an early stamp among settled ones
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double init, final_value, tau;
    };
    // 1 us per row: exponent -746 after 746 rows of tau = 1 us.
    for (const Case c : {Case{2.0, -0.5, 1e-6}, Case{inf, 1.0, 1e-6}, Case{-3.0, 1.0, 7e-7},
                         Case{1.0, 0.0, -1e-6}, Case{1.0, 2.0, inf}}) {
        const double t0 = static_cast<double>(t[0]) / 1e9, span = c.init - c.final_value;
        std::vector<double> e(t.size());
        for (std::size_t k = 0; k < t.size(); ++k) {
            e[k] = -(static_cast<double>(t[k]) / 1e9 - t0) / c.tau;
        }
        baseline::exp_values(e.data(), e.data(), e.size());
        std::vector<double> up(t.size()), lo(t.size());
        auto check = [&](const char* copy) {
            for (std::size_t k = 0; k < t.size(); ++k) {
                const double r = c.final_value + span * e[k];
                ASSERT_EQ(bits_of(up[k]), bits_of(r + 0.25)) << copy << " row " << k;
                ASSERT_EQ(bits_of(lo[k]), bits_of(r - 0.25)) << copy << " row " << k;
            }
        };
        baseline::first_order_edges(t.data(), t.size(), t0, span, c.final_value, c.tau, 0.25,
                                    up.data(), lo.data(), nullptr, false);
        check("baseline");
#if ORVANE_AVX2_KERNELS
        if (cpu_has_avx2()) {
            avx2::first_order_edges(t.data(), t.size(), t0, span, c.final_value, c.tau, 0.25,
                                    up.data(), lo.data(), nullptr, false);
            check("avx2");
        }
#endif
        EXPECT_EQ(first_order_band(t.data(), t.size(), c.init, c.final_value, c.tau, 0.25,
                                   up.data(), lo.data()),
                  c.init == inf);
    }
}

#include "orvane/core/band.hpp"

// The count taken with the band equals the judge's own count on that band,
// on both conversions of the stamps, across chunk edges, with samples
// exactly on either edge; a NaN sample leaves the count to the judge.
TEST(BandCount, EqualsCountInsideOnTheBandWritten) {
    for (std::int64_t reach : {std::int64_t{997}, std::int64_t{1} << 50}) {
        const std::size_t n = 1027;
        std::vector<std::int64_t> t(n);
        for (std::size_t k = 0; k < n; ++k)
            t[k] = 5 + static_cast<std::int64_t>(k) * reach;
        for (int curve = 0; curve < 2; ++curve) {
            auto band = [&](double* up, double* lo, const double* sv, std::size_t* inside) {
                return curve == 0 ? ramp_band(t.data(), n, 1.0, 2e3, 0.25, up, lo, sv, inside)
                                  : first_order_band(t.data(), n, 0.0, 5.0, 1e-6 * reach, 0.25, up,
                                                     lo, sv, inside);
            };
            std::vector<double> up(n), lo(n);
            ASSERT_FALSE(band(up.data(), lo.data(), nullptr, nullptr));
            std::vector<double> sv(n);
            for (std::size_t k = 0; k < n; ++k) {
                const double mid = (up[k] + lo[k]) / 2;
                switch (k % 5) {
                    case 0: sv[k] = up[k]; break;
                    case 1: sv[k] = lo[k]; break;
                    case 2: sv[k] = std::nextafter(up[k], 1e300); break;
                    case 3: sv[k] = mid - 0.3 * (k % 3); break;
                    default: sv[k] = mid; break;
                }
            }
            std::size_t inside = 0;
            std::vector<double> up2(n), lo2(n);
            EXPECT_FALSE(band(up2.data(), lo2.data(), sv.data(), &inside));
            EXPECT_EQ(up2, up);
            EXPECT_EQ(lo2, lo);
            const std::size_t want =
                count_inside(t.data(), n, up.data(), lo.data(), t.data(), sv.data(), n);
            EXPECT_EQ(inside, want) << "curve " << curve << " reach " << reach;
            EXPECT_LT(want, n);
            // In the lanes of a chunk and in the short tail of the last one.
            for (std::size_t at : {700u, 1025u}) {
                std::vector<double> gap = sv;
                gap[at] = std::numeric_limits<double>::quiet_NaN();
                band(up2.data(), lo2.data(), gap.data(), &inside);
                EXPECT_EQ(inside, kNotCounted) << "NaN at " << at;
            }
        }
    }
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
            EXPECT_NEAR(up[k], r + 0.5, 1e-9) << k;
            EXPECT_NEAR(lo[k], r - 0.5, 1e-9) << k;
        }
        // A time constant of the order of the span keeps the curve moving.
        const double tau = static_cast<double>(t[n - 1] - t[0]) / 1e9 / 3;
        first_order_band(t.data(), n, 2.0, -1.0, tau, 0.25, up.data(), lo.data());
        const double t0 = static_cast<double>(t[0]) / 1e9;
        for (std::size_t k = 0; k < n; ++k) {
            const double r = -1.0 + 3.0 * std::exp(-(static_cast<double>(t[k]) / 1e9 - t0) / tau);
            // Within rounding of the exponential; the fast form is far off.
            EXPECT_NEAR(up[k], r + 0.25, 1e-9) << k;
            EXPECT_NEAR(lo[k], r - 0.25, 1e-9) << k;
        }
    }
}

namespace {

// Axes whose distances from the first stamp, or stamps themselves, lie at and
// on either side of every power of two from 2^51 to 2^54 ns (26 to 208 days),
// where the exact fast conversion ends; and a log every hour for 60 days,
// over chunk edges.
std::vector<std::vector<std::int64_t>> axes_around_the_fast_range() {
    std::vector<std::vector<std::int64_t>> axes;
    for (int p = 51; p <= 54; ++p) {
        const std::int64_t two_p = std::int64_t{1} << p;
        for (const std::int64_t origin : {std::int64_t{0}, std::int64_t{5}, two_p / 2, -two_p}) {
            std::vector<std::int64_t> t{origin, origin + 1'000'000'000};
            for (const std::int64_t d :
                 {two_p / 2 + 12'345, two_p - 1'000'000'007, two_p - 1, two_p, two_p + 1,
                  two_p + 999'999'937, two_p + two_p / 2 + 3}) {
                t.push_back(origin + d);
            }
            axes.push_back(t);
        }
    }
    std::vector<std::int64_t> hourly(60 * 24 + 1);
    for (std::size_t k = 0; k < hourly.size(); ++k) {
        hourly[k] = static_cast<std::int64_t>(k) * 3'600'000'000'000;
    }
    axes.push_back(hourly);
    return axes;
}

}  // namespace

TEST(LongTimeSpans, EveryPowerOfTwoAroundTheFastRangeFollowsThePlainFormulas) {
    for (const auto& t : axes_around_the_fast_range()) {
        const std::size_t n = t.size();
        const double span_s = static_cast<double>(t[n - 1] - t[0]) / 1e9;
        std::vector<double> up(n), lo(n), sv(n);
        // A slope that moves the ramp by 10 over the span: a stamp off by a
        // power of two of nanoseconds moves it by more than 1.
        const double slope = 10.0 / span_s;
        EXPECT_FALSE(ramp_band(t.data(), n, 1.0, slope, 1e-3, up.data(), lo.data()));
        for (std::size_t k = 0; k < n; ++k) {
            const double r = 1.0 + static_cast<double>(t[k] - t[0]) / 1e9 * slope;
            EXPECT_NEAR(up[k], r + 1e-3, 1e-12) << "ramp from " << t[0] << " row " << k;
            EXPECT_NEAR(lo[k], r - 1e-3, 1e-12) << "ramp from " << t[0] << " row " << k;
            sv[k] = r;
        }
        std::size_t inside = 0;
        ramp_band(t.data(), n, 1.0, slope, 1e-3, up.data(), lo.data(), sv.data(), &inside);
        EXPECT_EQ(inside, n) << "ramp from " << t[0];
        const double tau = span_s / 3;
        EXPECT_FALSE(first_order_band(t.data(), n, 2.0, -1.0, tau, 1e-3, up.data(), lo.data()));
        const double t0 = static_cast<double>(t[0]) / 1e9;
        for (std::size_t k = 0; k < n; ++k) {
            const double r = -1.0 + 3.0 * std::exp(-(static_cast<double>(t[k]) / 1e9 - t0) / tau);
            EXPECT_NEAR(up[k], r + 1e-3, 1e-12) << "first order from " << t[0] << " row " << k;
            EXPECT_NEAR(lo[k], r - 1e-3, 1e-12) << "first order from " << t[0] << " row " << k;
            sv[k] = r;
        }
        first_order_band(t.data(), n, 2.0, -1.0, tau, 1e-3, up.data(), lo.data(), sv.data(),
                         &inside);
        EXPECT_EQ(inside, n) << "first order from " << t[0];
    }
}
