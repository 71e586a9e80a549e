#include "orvane/core/band.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "orvane/core/rolling.hpp"
#include "plain_rules.hpp"

using namespace orvane::core;

namespace {
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

void expect_same(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
        } else {
            EXPECT_DOUBLE_EQ(got[i], want[i]) << "row " << i;
        }
    }
}
}  // namespace

TEST(JoinBand, UnionOfStampsWithBandAtReferenceRows) {
    const std::vector<std::int64_t> a{0, 10, 20};
    const std::vector<std::int64_t> b{0, 20, 40};
    const std::vector<double> bv{1, 1, 5};
    const std::size_t rows = union_size(a.data(), a.size(), b.data(), b.size());
    ASSERT_EQ(rows, 4u);
    std::vector<std::int64_t> t(rows);
    std::vector<double> up(rows), lo(rows);
    join_band(a.data(), a.size(), b.data(), bv.data(), b.size(), 0.5, t.data(), up.data(),
              lo.data());
    EXPECT_EQ(t, (std::vector<std::int64_t>{0, 10, 20, 40}));
    expect_same(up, {1.5, 1.5, 1.5, 5.5});
    expect_same(lo, {0.5, 0.5, 0.5, 4.5});
    // A NaN in the reference leaves the rows between for the interpolation,
    // and the count to the judge.
    const std::vector<double> gap{1, kNan, 5};
    const std::vector<double> sv{1, 1, 1};
    std::size_t inside = 0;
    join_band(a.data(), a.size(), b.data(), gap.data(), b.size(), 0.5, t.data(), up.data(),
              lo.data(), sv.data(), &inside);
    expect_same(up, {1.5, kNan, kNan, 5.5});
    EXPECT_EQ(inside, kNotCounted);
    // A signal of one sample, which holds its value on every row, is counted
    // too: inside on the rows 0, 10 and 20, or on the row 40 alone.
    const std::vector<std::int64_t> one{10};
    for (const auto& [value, rows_inside] : {std::pair<double, std::size_t>{1.0, 3}, {5.0, 1}}) {
        const double sample[] = {value};
        join_band(one.data(), 1, b.data(), bv.data(), b.size(), 0.5, t.data(), up.data(), lo.data(),
                  sample, &inside);
        EXPECT_EQ(inside, rows_inside) << value;
    }
}

// The join and the judge's interpolation after it give the table that the
// interpolation alone gives, bit for bit: on uneven axes with shared stamps,
// rows before and after the reference, and infinite reference values (a line
// between infinities of opposite signs stays NaN).
TEST(JoinBand, FilledRowsEqualTheInterpolationBitForBit) {
    std::size_t some_inside = 0;  // rounds with rows both inside and outside
    std::uint64_t seed = 99;
    auto next = [&seed](std::uint64_t mod) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % mod;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::int64_t> a, b;
        std::vector<double> bv;
        for (std::int64_t x = static_cast<std::int64_t>(next(50)); x < 3000;
             x += 1 + static_cast<std::int64_t>(next(40))) {
            a.push_back(x);
        }
        const std::int64_t b_end = 1500 + static_cast<std::int64_t>(next(2000));
        // Every fourth round a reference about as dense as the signal, which
        // the walk merges a row at a time.
        const std::uint64_t b_step = round % 4 == 3 ? 30 : 300;
        for (std::int64_t x = static_cast<std::int64_t>(next(400)); x < b_end;
             x += 1 + static_cast<std::int64_t>(next(b_step))) {
            b.push_back(x);
            const std::uint64_t kind = next(40);
            bv.push_back(kind == 0 ? kInf : kind == 1 ? -kInf : static_cast<double>(next(5)));
        }
        const double tol = round % 2 ? 0.125 : 1.0 / 3.0;
        const std::size_t rows = union_size(a.data(), a.size(), b.data(), b.size());
        std::vector<std::int64_t> t(rows);
        std::vector<double> up(rows), lo(rows);
        if (round % 10 == 0 && bv.size() > 2) {
            bv[1] = kInf;
            bv[2] = -kInf;
        }
        // The signal near the reference, so that some rows are inside; a
        // NaN sample in some rounds.
        std::vector<double> sv(a.size());
        for (auto& v : sv)
            v = static_cast<double>(next(5)) + 0.25 * (static_cast<double>(next(5)) - 2.0);
        if (round % 7 == 3)
            sv[next(sv.size())] = kNan;
        std::size_t inside = 0;
        join_band(a.data(), a.size(), b.data(), bv.data(), b.size(), tol, t.data(), up.data(),
                  lo.data(), sv.data(), &inside);
        interpolate_by_time(t.data(), rows, up.data());
        interpolate_by_time(t.data(), rows, lo.data());
        const std::size_t want =
            count_inside(t.data(), rows, up.data(), lo.data(), a.data(), sv.data(), a.size());
        if (round % 7 == 3) {
            EXPECT_EQ(inside, kNotCounted) << "round " << round;
        } else {
            EXPECT_EQ(inside, want) << "round " << round;
            some_inside += want > 0 && want < rows;
        }
        // The table by definition: NaN off the reference rows, then filled.
        std::vector<double> want_up(rows, kNan), want_lo(rows, kNan);
        for (std::size_t j = 0, r = 0; j < b.size(); ++j) {
            while (t[r] != b[j])
                ++r;
            want_up[r] = bv[j] + tol;
            want_lo[r] = bv[j] - tol;
        }
        interpolate_by_time(t.data(), rows, want_up.data());
        interpolate_by_time(t.data(), rows, want_lo.data());
        for (std::size_t r = 0; r < rows; ++r) {
            const bool same_up = std::isnan(up[r]) ? std::isnan(want_up[r]) : up[r] == want_up[r];
            const bool same_lo = std::isnan(lo[r]) ? std::isnan(want_lo[r]) : lo[r] == want_lo[r];
            ASSERT_TRUE(same_up && same_lo)
                << "round " << round << " row " << r << " stamp " << t[r] << ": " << up[r] << " / "
                << want_up[r] << ", " << lo[r] << " / " << want_lo[r];
        }
    }
    EXPECT_GT(some_inside, 100u);

    // Near 2^62 ns doubles lie 1024 ns apart: a stamp 100 ns before a
    // reference row is that row's stamp as a double, and the line from +inf
    // to 0 is NaN there (-inf times 0 from either end), in the join as in
    // the interpolation.
    const std::int64_t far = std::int64_t{1} << 62;
    const std::vector<std::int64_t> a{far + 3996}, b{far, far + 4096};
    const std::vector<double> bv{kInf, 0.0};
    std::vector<std::int64_t> t(3);
    std::vector<double> up(3), lo(3);
    join_band(a.data(), 1, b.data(), bv.data(), 2, 0.5, t.data(), up.data(), lo.data());
    EXPECT_EQ(t, (std::vector<std::int64_t>{far, far + 3996, far + 4096}));
    expect_same(up, {kInf, kNan, 0.5});
    expect_same(lo, {kInf, kNan, -0.5});
    std::vector<double> filled{kInf, kNan, 0.5};
    interpolate_by_time(t.data(), 3, filled.data());
    expect_same(filled, {kInf, kNan, 0.5});
}

TEST(JoinBand, EmptySidesAndDisjointAxes) {
    const std::vector<std::int64_t> a{5, 6};
    EXPECT_EQ(union_size(a.data(), a.size(), nullptr, 0), 2u);
    EXPECT_EQ(union_size(nullptr, 0, a.data(), a.size()), 2u);
    const std::vector<std::int64_t> b{1, 7, 9};
    EXPECT_EQ(union_size(a.data(), a.size(), b.data(), b.size()), 5u);
}

// Long axes are checked and merged a few thousand stamps at a time: shared
// stamps and a step back right at such an edge count as anywhere else.
TEST(JoinBand, LongAxesCountSharedStampsAndCatchDisorderAtEveryPosition) {
    std::vector<std::int64_t> a(10000);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = 3 * static_cast<std::int64_t>(i);
    std::vector<std::int64_t> b;
    for (std::size_t i : {0u, 4095u, 5000u, 8192u, 9999u}) {
        b.push_back(a[i]);
        b.push_back(a[i] + 1);
    }
    b.push_back(a.back() + 7);
    std::vector<std::int64_t> both;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    EXPECT_EQ(union_size(a.data(), a.size(), b.data(), b.size()), both.size());
    for (std::size_t i : {1u, 4095u, 4096u, 4097u, 9999u}) {
        std::vector<std::int64_t> bad = a;
        bad[i] = bad[i - 1];
        EXPECT_THROW(union_size(bad.data(), bad.size(), b.data(), b.size()), std::invalid_argument)
            << "repeated stamp at " << i;
    }
}

TEST(JoinBand, RepeatedOrDescendingStampsThrow) {
    const std::vector<std::int64_t> ok{0, 1};
    const std::vector<std::int64_t> dup{0, 1, 1};
    const std::vector<std::int64_t> down{0, 2, 1};
    EXPECT_THROW(union_size(dup.data(), dup.size(), ok.data(), ok.size()), std::invalid_argument);
    EXPECT_THROW(union_size(ok.data(), ok.size(), down.data(), down.size()), std::invalid_argument);
}

TEST(InterpolateByTime, FillsGapsByTimeNotPosition) {
    // Uneven grid: the gap at 1 lies a quarter of the way from 0 to 4.
    const std::vector<std::int64_t> t{0, 1, 4};
    std::vector<double> y{0.0, kNan, 8.0};
    interpolate_by_time(t.data(), t.size(), y.data());
    expect_same(y, {0.0, 2.0, 8.0});
    // Repeated stamps (a duplicated row) are in order: a gap at a stamp that
    // a sample shares takes that sample's value, as pandas fills it.
    const std::vector<std::int64_t> twice{0, 0, 1, 1, 2};
    std::vector<double> z{kNan, 1.0, kNan, 4.0, 8.0};
    interpolate_by_time(twice.data(), twice.size(), z.data());
    expect_same(z, {1.0, 1.0, 4.0, 4.0, 8.0});
}

TEST(InterpolateByTime, EndsTakeNearestValueAndEmptyColumnStays) {
    const std::vector<std::int64_t> t{0, 1, 2, 3, 4};
    std::vector<double> y{kNan, 1.0, kNan, 3.0, kNan};
    interpolate_by_time(t.data(), t.size(), y.data());
    expect_same(y, {1.0, 1.0, 2.0, 3.0, 3.0});
    std::vector<double> empty{kNan, kNan};
    interpolate_by_time(t.data(), 2, empty.data());
    expect_same(empty, {kNan, kNan});
}

TEST(InterpolateByTime, InfiniteNeighboursFollowNumpy) {
    // NumPy's interp: kInf * 0 is NaN from the left, then retried from the right.
    const std::vector<std::int64_t> t{0, 1, 2};
    std::vector<double> y{kInf, kNan, kInf};
    interpolate_by_time(t.data(), t.size(), y.data());
    EXPECT_EQ(y[1], kInf);
}

TEST(InterpolateByTime, UnorderedAxisThrowsOnlyWhenAGapIsFilled) {
    const std::vector<std::int64_t> t{0, 2, 1};
    std::vector<double> full{1, 2, 3};
    EXPECT_NO_THROW(interpolate_by_time(t.data(), t.size(), full.data()));
    std::vector<double> gap{1, kNan, 3};
    EXPECT_THROW(interpolate_by_time(t.data(), t.size(), gap.data()), std::invalid_argument);
}

TEST(CountInside, EdgesAreInsideAndNanIsOutside) {
    const std::vector<std::int64_t> t{0, 1, 2, 3};
    const std::vector<double> s{1.0, 3.0, 0.5, 2.0};
    const std::vector<double> up{3, 3, 3, 3}, lo{1, 1, 1, 1};
    EXPECT_EQ(count_inside(t.data(), 4, up.data(), lo.data(), t.data(), s.data(), 4), 3u);
    const std::vector<double> up_nan{3, kNan, 3, 3};
    EXPECT_EQ(count_inside(t.data(), 4, up_nan.data(), lo.data(), t.data(), s.data(), 4), 2u);
}

TEST(CountInside, SignalIsInterpolatedByTimeAtMissingRows) {
    // Rows 0, 1, 4 (ns); the signal has samples at 0 and 4 only, so row 1
    // sees 0.25 of the way: 1.0; and its NaN sample at 4 takes the last value.
    const std::vector<std::int64_t> rows{0, 1, 4, 6};
    const std::vector<std::int64_t> st{0, 4, 6};
    const std::vector<double> sv{0.0, 4.0, kNan};
    const std::vector<double> up{0.0, 1.0, 4.0, 4.0};
    const std::vector<double> lo = up;
    EXPECT_EQ(count_inside(rows.data(), 4, up.data(), lo.data(), st.data(), sv.data(), 3), 4u);
    const std::vector<double> all_nan{kNan, kNan, kNan};
    EXPECT_EQ(count_inside(rows.data(), 4, up.data(), lo.data(), st.data(), all_nan.data(), 3), 0u);
}

TEST(CountBetween, ConstantBandOverTheSamples) {
    const std::vector<std::int64_t> t{0, 1, 4};
    const std::vector<double> s{1.0, kNan, 3.0};
    // The NaN at 1 takes 1.5 from its neighbours in time.
    EXPECT_EQ(count_between(t.data(), s.data(), 3, 1.0, 1.5), 2u);
    EXPECT_EQ(count_between(t.data(), s.data(), 3, 1.6, 3.0), 1u);
    const std::vector<double> full{1.0, 2.0, 3.0};
    EXPECT_EQ(count_between(t.data(), full.data(), 3, 2.0, 3.0), 2u);
    // Repeated stamps: each NaN takes the sample at its own stamp (1, 4).
    const std::vector<std::int64_t> twice{0, 0, 1, 1, 2};
    const std::vector<double> gaps{1.0, kNan, 4.0, kNan, 8.0};
    EXPECT_EQ(count_between(twice.data(), gaps.data(), 5, 1.0, 4.0), 4u);
}

TEST(CountInside, StampsMissingFromRowsThrow) {
    const std::vector<std::int64_t> rows{0, 2};
    const std::vector<std::int64_t> st{0, 1, 2};
    const std::vector<double> sv{0, 0, 0}, b{0, 0};
    EXPECT_THROW(count_inside(rows.data(), 2, b.data(), b.data(), st.data(), sv.data(), 3),
                 std::invalid_argument);
}

TEST(CountInside, UnorderedStampsThrowOnlyWhenSignalMustBeFilled) {
    const std::vector<std::int64_t> t{0, 2, 1};
    const std::vector<double> b{1, 1, 1};
    const std::vector<double> full{1, 1, 1}, gap{1, kNan, 1};
    EXPECT_EQ(count_inside(t.data(), 3, b.data(), b.data(), t.data(), full.data(), 3), 3u);
    EXPECT_THROW(count_inside(t.data(), 3, b.data(), b.data(), t.data(), gap.data(), 3),
                 std::invalid_argument);
}

// The join that widens and counts as it goes gives what the long way gives
// (join, fill, rolling extremes, count), bit for bit: over several tiles and
// windows of every kind (one row, even, longer than the tiles serve, longer
// than the column), with shared stamps, stamps beyond the fast conversion's
// range, NaN samples and infinite or NaN reference values.
TEST(JoinWidenBand, EqualsJoinFillWidenAndCountBitForBit) {
    std::uint64_t seed = 7;
    auto next = [&seed](std::uint64_t mod) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % mod;
    };
    const std::size_t windows[] = {1, 2, 3, 8, 101, 2000, 5000, 100000};
    std::size_t fused = 0;  // rounds that took the one pass
    for (int round = 0; round < 48; ++round) {
        const std::size_t length = round % 4 == 0 ? 30 : 2000 + next(20000);
        const std::int64_t origin = round % 6 == 1   ? -5000
                                    : round % 6 == 2 ? (std::int64_t{1} << 52) - 3000
                                                     : 0;
        std::vector<std::int64_t> a, b;
        std::vector<double> sv, bv;
        for (std::int64_t x = origin + static_cast<std::int64_t>(next(9)); a.size() < length;
             x += 1 + static_cast<std::int64_t>(next(5))) {
            a.push_back(x);
            sv.push_back(static_cast<double>(next(5)) + 0.25 * static_cast<double>(next(4)));
        }
        const std::uint64_t every = round % 3 == 0 ? 2 : round % 3 == 1 ? 15 : 400;
        for (std::int64_t x = origin + static_cast<std::int64_t>(next(30)); x < a.back() + 40;
             x += 1 + static_cast<std::int64_t>(next(every))) {
            b.push_back(x);
            bv.push_back(static_cast<double>(next(5)));
        }
        if (round % 8 == 5)
            bv[next(bv.size())] = kInf;
        if (round % 8 == 6)
            bv[next(bv.size())] = kNan;
        if (round % 5 == 4)
            sv[next(sv.size())] = kNan;
        const double tol = 0.5;
        const std::size_t rows = union_size(a.data(), a.size(), b.data(), b.size());
        for (std::size_t window : windows) {
            std::vector<std::int64_t> t(rows), want_t(rows);
            std::vector<double> up(rows), lo(rows), want_up(rows), want_lo(rows);
            std::size_t inside = 0, want_inside = 0;
            join_band(a.data(), a.size(), b.data(), bv.data(), b.size(), tol, want_t.data(),
                      want_up.data(), want_lo.data(), sv.data(), &want_inside);
            interpolate_by_time(want_t.data(), rows, want_up.data());
            interpolate_by_time(want_t.data(), rows, want_lo.data());
            rolling_max_centred(want_up.data(), rows, window);
            rolling_min_centred(want_lo.data(), rows, window);
            want_inside = count_inside(want_t.data(), rows, want_up.data(), want_lo.data(),
                                       a.data(), sv.data(), a.size());

            const bool done =
                join_widen_band(a.data(), a.size(), b.data(), bv.data(), b.size(), tol, rows,
                                window, t.data(), up.data(), lo.data(), sv.data(), &inside);
            fused += done && window > 1;
            if (!done) {
                interpolate_by_time(t.data(), rows, up.data());
                interpolate_by_time(t.data(), rows, lo.data());
                rolling_max_centred(up.data(), rows, window);
                rolling_min_centred(lo.data(), rows, window);
                inside = kNotCounted;
            }
            if (inside == kNotCounted) {
                inside = count_inside(t.data(), rows, up.data(), lo.data(), a.data(), sv.data(),
                                      a.size());
            }
            ASSERT_TRUE(t == want_t) << "round " << round << " window " << window;
            for (std::size_t r = 0; r < rows; ++r) {
                ASSERT_TRUE(plain::same_bits(up[r], want_up[r]) &&
                            plain::same_bits(lo[r], want_lo[r]))
                    << "round " << round << " window " << window << " row " << r << ": " << up[r]
                    << " / " << want_up[r] << ", " << lo[r] << " / " << want_lo[r];
            }
            ASSERT_EQ(inside, want_inside) << "round " << round << " window " << window;
        }
    }
    EXPECT_GT(fused, 100u);
}

TEST(JoinWidenBand, ZeroWindowAndWrongRowCountThrow) {
    const std::vector<std::int64_t> a{0, 10, 20, 30}, b{5, 25};
    const std::vector<double> sv{1, 2, 3, 4}, bv{1, 4};
    std::vector<std::int64_t> t(8);
    std::vector<double> up(8), lo(8);
    EXPECT_THROW(join_widen_band(a.data(), 4, b.data(), bv.data(), 2, 0.5, 6, 0, t.data(),
                                 up.data(), lo.data(), sv.data(), nullptr),
                 std::invalid_argument);
    // Fewer rows than the axes make, and more.
    EXPECT_THROW(join_widen_band(a.data(), 4, b.data(), bv.data(), 2, 0.5, 5, 2, t.data(),
                                 up.data(), lo.data(), sv.data(), nullptr),
                 std::invalid_argument);
    EXPECT_THROW(join_widen_band(a.data(), 4, b.data(), bv.data(), 2, 0.5, 7, 2, t.data(),
                                 up.data(), lo.data(), sv.data(), nullptr),
                 std::invalid_argument);
    std::size_t inside = 0;
    EXPECT_TRUE(join_widen_band(a.data(), 4, b.data(), bv.data(), 2, 0.5, 6, 3, t.data(), up.data(),
                                lo.data(), sv.data(), &inside));
    // Rows 0 5 10 20 25 30; band 0.5..1.5 to row 5, then 1.5 .. 4.5 widened.
    EXPECT_EQ(lo[0], 0.5);
    EXPECT_EQ(up[0], 1.5);
    EXPECT_EQ(inside, 6u);
}
