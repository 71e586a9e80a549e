#include "orvane/core/reduce.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using orvane::core::kNotCounted;
using orvane::core::reduce_band;
using orvane::core::reduce_line;
using orvane::core::reduced_capacity;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class Time>
std::vector<std::size_t> line(const std::vector<Time>& t, const std::vector<double>& y,
                              std::size_t columns) {
    std::vector<std::size_t> keep(reduced_capacity(t.size(), columns));
    const std::size_t m = reduce_line(t.data(), y.data(), t.size(), columns, keep.data());
    if (m == kNotCounted)
        return {kNotCounted};
    EXPECT_LE(m, keep.size());
    keep.resize(m);
    return keep;
}

std::vector<std::size_t> band(const std::vector<std::int64_t>& t, const std::vector<double>& u,
                              const std::vector<double>& l, std::size_t columns) {
    std::vector<std::size_t> keep(reduced_capacity(t.size(), columns));
    const std::size_t m = reduce_band(t.data(), u.data(), l.data(), t.size(), columns, keep.data());
    EXPECT_LE(m, keep.size());
    keep.resize(m);
    return keep;
}

std::vector<std::int64_t> stamps(std::size_t n, std::int64_t step = 1) {
    std::vector<std::int64_t> t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = static_cast<std::int64_t>(i) * step;
    return t;
}

using Keep = std::vector<std::size_t>;

}  // namespace

TEST(ReduceLine, ColumnKeepsFirstExtremesAndLastInTimeOrder) {
    // Two columns of five samples: the maximum before the minimum in the
    // first, the other way round in the second; the samples between go.
    const auto t = stamps(10);
    const std::vector<double> y{1, 9, 5, 0, 2, 3, -4, 7, 8, 6};
    EXPECT_EQ(line(t, y, 2), (Keep{0, 1, 3, 4, 5, 6, 8, 9}));
    // Equal extremes: the first of them.
    const std::vector<double> flat{2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(line(t, flat, 2), (Keep{0, 4, 5, 9}));
}

TEST(ReduceLine, LastStampBelongsToLastColumn) {
    // 0..99 in two columns: 99 closes the second one, it opens no third.
    const auto t = stamps(100);
    std::vector<double> y(100, 0.0);
    y[20] = 1.0;
    y[70] = -1.0;
    EXPECT_EQ(line(t, y, 2), (Keep{0, 20, 49, 50, 70, 99}));
}

TEST(ReduceLine, EveryColumnKeepsItsExtremesOnUnevenGrids) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<std::int64_t> gap(0, 40);
    std::bernoulli_distribution is_nan(0.01);
    for (const std::size_t columns : {1u, 3u, 64u, 1000u}) {
        const std::size_t n = 20000;
        std::vector<std::int64_t> t(n);
        std::vector<double> y(n);
        std::int64_t now = -123456789;
        for (std::size_t i = 0; i < n; ++i) {
            now += gap(rng) * (i % 5000 == 0 ? 10000 : 1);  // repeats and holes
            t[i] = now;
            y[i] = is_nan(rng) ? kNaN : noise(rng);
        }
        const Keep keep = line(t, y, columns);
        ASSERT_TRUE(std::is_sorted(keep.begin(), keep.end()));
        ASSERT_EQ(std::adjacent_find(keep.begin(), keep.end()), keep.end());
        ASSERT_EQ(keep.front(), 0u);
        ASSERT_EQ(keep.back(), n - 1);
        // Per column of the same width: the same extremes, and its first and
        // last sample, as the whole curve has there.
        const double span = static_cast<double>(t.back() - t.front());
        auto column = [&](std::size_t i) {
            const double c = static_cast<double>(t[i] - t.front()) * columns / span;
            return std::min<std::size_t>(static_cast<std::size_t>(c), columns - 1);
        };
        std::vector<double> lo(columns, INFINITY), hi(columns, -INFINITY);
        std::vector<double> klo(columns, INFINITY), khi(columns, -INFINITY);
        std::vector<std::size_t> first(columns, n), last(columns, n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t c = column(i);
            if (first[c] == n)
                first[c] = i;
            last[c] = i;
            if (!std::isnan(y[i])) {
                lo[c] = std::min(lo[c], y[i]);
                hi[c] = std::max(hi[c], y[i]);
            }
        }
        for (const std::size_t i : keep) {
            const std::size_t c = column(i);
            if (!std::isnan(y[i])) {
                klo[c] = std::min(klo[c], y[i]);
                khi[c] = std::max(khi[c], y[i]);
            }
        }
        for (std::size_t c = 0; c < columns; ++c) {
            EXPECT_EQ(klo[c], lo[c]) << "column " << c;
            EXPECT_EQ(khi[c], hi[c]) << "column " << c;
            if (first[c] == n)
                continue;  // a hole
            EXPECT_TRUE(std::binary_search(keep.begin(), keep.end(), first[c]));
            EXPECT_TRUE(std::binary_search(keep.begin(), keep.end(), last[c]));
        }
        EXPECT_LE(keep.size(), 4 * columns + 3 * columns);
    }
}

TEST(ReduceLine, HoleInTheGridKeepsBothSides) {
    // No samples for most columns: the line runs from the last sample before
    // the hole to the first after it, as it does unreduced.
    std::vector<std::int64_t> t;
    for (std::int64_t i = 0; i < 10; ++i)
        t.push_back(i);
    for (std::int64_t i = 990; i < 1000; ++i)
        t.push_back(i);
    const std::vector<double> y(t.size(), 1.0);
    EXPECT_EQ(line(t, y, 100), (Keep{0, 9, 10, 19}));
}

TEST(ReduceLine, NanBreaksTheLineWhereItDoes) {
    const auto t = stamps(10);
    // First column: a gap inside, kept with the values around it; NaN never
    // counts as an extreme. Second column: starts and ends with NaN.
    const std::vector<double> y{1, 2, 3, kNaN, kNaN, kNaN, 4, 5, 6, kNaN};
    // Column one holds 0..4: first 0 (also smallest), last 4 (NaN), largest
    // 2, gap at 3 after 2. Column two holds 5..9: first 5 (NaN), last 9
    // (NaN), smallest 6, largest 8, gap 5 followed by 6.
    EXPECT_EQ(line(t, y, 2), (Keep{0, 2, 3, 4, 5, 6, 8, 9}));
    const std::vector<double> all_nan(10, kNaN);
    EXPECT_EQ(line(t, all_nan, 2), (Keep{0, 4, 5, 9}));
    // The value after a gap inside a column.
    const std::vector<double> z{5, 1, kNaN, 3, 4, 0, 0, 0, 0, 0};
    EXPECT_EQ(line(t, z, 2).front(), 0u);
    EXPECT_EQ(line(t, z, 2), (Keep{0, 1, 2, 3, 4, 5, 9}));
}

TEST(ReduceLine, SameStampEverywhereIsOneColumn) {
    const std::vector<std::int64_t> t(6, 42);
    const std::vector<double> y{3, 1, 4, 1, 5, 2};
    EXPECT_EQ(line(t, y, 50), (Keep{0, 1, 4, 5}));
}

TEST(ReduceLine, WholeRangeOfStampsMapsInOrder) {
    const std::int64_t lo = std::numeric_limits<std::int64_t>::min() + 1;
    const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::int64_t> t{lo, lo + 1, 0, 1, hi - 1, hi};
    const std::vector<double> y{0, 1, 2, 3, 4, 5};
    // Three columns, two samples each.
    EXPECT_EQ(line(t, y, 3), (Keep{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(line(t, y, 1), (Keep{0, 5}));
}

TEST(ReduceLine, FloatingStamps) {
    const std::vector<double> t{0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0};
    const std::vector<double> y{0, 8, 1, 2, 3, 4, -1, 5};
    // Columns [0, 2), [2, 4]: 0..5 and 6..7.
    EXPECT_EQ(line(t, y, 2), (Keep{0, 1, 5, 6, 7}));
}

TEST(ReduceLine, UnorderedOrUnusableStampsAreNotReduced) {
    const std::vector<double> y{1, 2, 3, 4};
    EXPECT_EQ(line(std::vector<std::int64_t>{0, 2, 1, 3}, y, 2), Keep{kNotCounted});
    EXPECT_EQ(line(std::vector<std::int64_t>{3, 2, 1, 0}, y, 2), Keep{kNotCounted});
    EXPECT_EQ(line(std::vector<double>{0, kNaN, 2, 3}, y, 2), Keep{kNotCounted});
    EXPECT_EQ(line(std::vector<double>{0, 1, 2, INFINITY}, y, 2), Keep{kNotCounted});
    EXPECT_EQ(line(std::vector<double>{kNaN, 1, 2, 3}, y, 2), Keep{kNotCounted});
    EXPECT_EQ(line(std::vector<double>{-INFINITY, 1, 2, 3}, y, 2), Keep{kNotCounted});
    // Missing times of a time index, at the start or inside.
    const std::int64_t nat = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(line(std::vector<std::int64_t>{nat, 1, 2, 3}, y, 2), Keep{kNotCounted});
    EXPECT_EQ(line(std::vector<std::int64_t>{0, 1, nat, 3}, y, 2), Keep{kNotCounted});
}

TEST(ReduceLine, OneFloatingStampIsOneColumn) {
    // Exactly one stamp on the heap: a read past it shows under the sanitizer.
    const std::unique_ptr<double[]> t(new double[1]{2.5});
    const double y = 7.0;
    std::size_t keep[1] = {99};
    EXPECT_EQ(reduce_line(t.get(), &y, 1, 4, keep), 1u);
    EXPECT_EQ(keep[0], 0u);
}

TEST(ReduceLine, EmptyCurveAndZeroColumns) {
    const std::vector<std::int64_t> t;
    const std::vector<double> y;
    EXPECT_TRUE(line(t, y, 4).empty());
    std::size_t keep[1];
    const std::int64_t one = 0;
    const double v = 0.0;
    EXPECT_THROW(reduce_line(&one, &v, 1, 0, keep), std::invalid_argument);
    EXPECT_THROW(reduce_band(&one, &v, &v, 1, 0, keep), std::invalid_argument);
}

TEST(ReduceBand, ColumnKeepsLargestUpperAndSmallestLower) {
    const auto t = stamps(10);
    const std::vector<double> u{5, 6, 9, 6, 5, 5, 5, 5, 7, 5};
    const std::vector<double> l{1, 0, 2, 1, 1, 1, 1, -3, 1, 1};
    EXPECT_EQ(band(t, u, l, 2), (Keep{0, 1, 2, 4, 5, 7, 8, 9}));
    // The extremes of the other bound do not count.
    const std::vector<double> l2{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<double> u2{9, 9, 9, 0, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(band(t, u2, l2, 2), (Keep{0, 4, 5, 9}));
}

TEST(ReduceBand, EitherBoundNanIsAGap) {
    const auto t = stamps(10);
    const std::vector<double> u{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<double> l{0, 0, 0, 0, 0, 0, kNaN, 0, 0, 0};
    std::vector<double> u2 = u;
    u2[6] = kNaN;
    // Second column: 5..9 with the gap at 6 between 5 and 7.
    EXPECT_EQ(band(t, u, l, 2), (Keep{0, 4, 5, 6, 7, 9}));
    EXPECT_EQ(band(t, u2, u2, 2), band(t, u, l, 2));
    // A NaN bound is never an extreme.
    std::vector<double> l3(10, 0.0);
    l3[2] = -5.0;
    std::vector<double> u3 = u;
    u3[2] = kNaN;
    EXPECT_EQ(band(t, u3, l3, 2), (Keep{0, 1, 2, 3, 4, 5, 9}));
}

// Nanosecond stamps over long spans, with column edges exactly on sample
// stamps billions of ticks after the first, where a shortcut past the samples
// that stay in their column must stop exactly at the edge. A stamp maps to
// column floor((t - t0) * (columns / span)) in double precision: a stamp on
// an edge lies in whichever column that product rounds it to.
TEST(ReduceLine, LongSpansKeepEveryColumnsFirstLastAndExtremes) {
    struct Capture {
        std::int64_t t0;
        std::int64_t step;
        std::size_t n;
        std::size_t columns;
    };
    const std::int64_t day = 86'400'000'000'000;
    const std::vector<Capture> captures{
        {0, 1'000'000, 20'001, 2560},                         // 20 s at 1 kHz: 7.8125 a column
        {5, 1'000'000, 200'001, 2560},                        // 200 s at 1 kHz
        {-7'000'000'000, 1'000'000, 60'001, 3000},            // a minute, 20 a column
        {1'700'000'000'000'000'000, 100'000, 200'001, 2560},  // 20 s at 10 kHz, late epoch
        {0, 1'000'000'000, 86'401, 2560},                     // a day each second
        {-3 * day, 60'000'000'000, 7 * 1440 + 1, 5120},       // a week each minute
        // Decades, where one unit in the last place of a distance is
        // hundreds of ticks.
        {-1'000'000'000'000'000'000, 100'000'000'000'000, 20'001, 2560},
        {-4'000'000'000'000'000'000, 123'456'789'012'345, 60'001, 3000},
    };
    std::mt19937_64 rng(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (const Capture& cap : captures) {
        std::vector<std::int64_t> t(cap.n);
        std::vector<double> y(cap.n);
        for (std::size_t i = 0; i < cap.n; ++i) {
            t[i] = cap.t0 + static_cast<std::int64_t>(i) * cap.step;
            y[i] = noise(rng);
        }
        const Keep keep = line(t, y, cap.columns);
        const std::uint64_t span = static_cast<std::uint64_t>(t.back() - t.front());
        const double scale = static_cast<double>(cap.columns) / static_cast<double>(span);
        auto column = [&](std::size_t i) {
            const double off = static_cast<double>(t[i] - t.front());
            return std::min<std::size_t>(static_cast<std::size_t>(off * scale), cap.columns - 1);
        };
        std::size_t missed = 0, edges_on_samples = 0;
        for (std::size_t i = 0; i < cap.n;) {
            std::size_t end = i;
            std::size_t lo = i, hi = i;
            while (end < cap.n && column(end) == column(i)) {
                if (y[end] < y[lo])
                    lo = end;
                if (y[end] > y[hi])
                    hi = end;
                ++end;
            }
            for (const std::size_t want : {i, end - 1, lo, hi}) {
                if (!std::binary_search(keep.begin(), keep.end(), want)) {
                    ++missed;
                    ADD_FAILURE() << "sample " << want << " of column " << column(i) << " dropped; "
                                  << cap.n << " samples every " << cap.step << " ns from "
                                  << cap.t0;
                    if (missed > 5)
                        return;
                }
            }
            i = end;
        }
        // Else the capture would not test the edges it is meant for.
        // (In 128 bits: the product overflows 64 over decades.)
        __extension__ using Wide = unsigned __int128;
        for (std::size_t i = 1; i < cap.n; ++i) {
            const Wide off = static_cast<std::uint64_t>(t[i] - t.front());
            edges_on_samples += off * cap.columns % span == 0;
        }
        EXPECT_GE(edges_on_samples, 100u) << cap.n << " samples from " << cap.t0;
        EXPECT_LE(keep.size(), 4 * cap.columns);
    }
}
