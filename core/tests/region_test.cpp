#include "orvane/core/region.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvane::core;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
std::vector<int> mask_of(const std::vector<T>& v, T low, T high, Split split, unsigned region,
                         unsigned from) {
    std::vector<std::uint8_t> mask(v.size(), 7);
    const Matches m =
        match_regions(v.data(), v.size(), low, high, split, region, from, mask.data());
    std::vector<int> out(mask.begin(), mask.end());
    int count = 0;
    for (int x : out)
        count += x;
    EXPECT_EQ(m.count, static_cast<std::size_t>(count));
    return out;
}

std::vector<int> walk_of(const std::vector<double>& v, double low, double high, unsigned region,
                         unsigned from) {
    std::vector<std::uint8_t> mask(v.size(), 7);
    const Matches m = walk_regions(v.data(), v.size(), low, high, region, from, mask.data());
    std::size_t count = 0;
    for (std::uint8_t x : mask)
        count += x;
    EXPECT_EQ(m.count, count);
    return {mask.begin(), mask.end()};
}

}  // namespace

TEST(RegionSearch, BandEdgesBelongToAt) {
    const std::vector<double> v{2.0, 4.0, 1.999, 4.001};
    EXPECT_EQ(mask_of(v, 2.0, 4.0, Split::none, kAt, 0), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(mask_of(v, 2.0, 4.0, Split::none, kBelow, 0), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(mask_of(v, 2.0, 4.0, Split::none, kAbove, 0), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(mask_of(v, 2.0, 4.0, Split::none, kOutside, 0), (std::vector<int>{0, 0, 1, 1}));
}

TEST(RegionSearch, NanBelongsToNoRegion) {
    const std::vector<double> v{kNaN, 1.0, kNaN, 3.0};
    for (unsigned r : {kAt, kAbove, kBelow, kOutside}) {
        const auto m = mask_of(v, 0.0, 2.0, Split::none, r, 0);
        EXPECT_EQ(m[0], 0);
        EXPECT_EQ(m[2], 0);
    }
    // A NaN is no "below" to come from, and never an entry itself.
    EXPECT_EQ(mask_of(v, 0.5, 0.5, Split::rising, kAbove, kBelow), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(mask_of(v, 2.0, 2.0, Split::rising, kAbove, kBelow), (std::vector<int>{0, 0, 0, 0}));
}

TEST(RegionSearch, TransitionsNeedThePreviousSample) {
    const std::vector<double> v{1.0, 2.0, 3.0};
    // A sample on the threshold is below before a rise: the rise is at 3.
    EXPECT_EQ(mask_of(v, 2.0, 2.0, Split::rising, kAbove, kBelow), (std::vector<int>{0, 0, 1}));
    const std::vector<double> f{3.0, 2.0, 1.0};
    EXPECT_EQ(mask_of(f, 2.0, 2.0, Split::falling, kBelow, kAbove), (std::vector<int>{0, 0, 1}));
    // Entering "at" from "below": only the first sample of the run.
    const std::vector<double> a{0.0, 1.5, 1.7, 0.0, 1.0};
    EXPECT_EQ(mask_of(a, 1.0, 2.0, Split::none, kAt, kBelow), (std::vector<int>{0, 1, 0, 0, 1}));
    // Same region twice: every sample of a run but its first.
    EXPECT_EQ(mask_of(a, 1.0, 2.0, Split::none, kAt, kAt), (std::vector<int>{0, 0, 1, 0, 0}));
    // The first sample never matches a transition.
    EXPECT_EQ(mask_of(std::vector<double>{5.0}, 1.0, 2.0, Split::none, kAbove, kAbove),
              (std::vector<int>{0}));
    // Without samples the mask, which holds none, is left as it is.
    std::uint8_t sentinel = 7;
    for (unsigned from : {kAt, kAbove, kBelow, kOutside}) {
        EXPECT_EQ(
            match_regions<double>(nullptr, 0, 1.0, 2.0, Split::none, kAbove, from, &sentinel).count,
            0u);
    }
    EXPECT_EQ(sentinel, 7);
}

TEST(RegionSearch, EarlyStopGivesFirstMatch) {
    const std::vector<double> v{0.0, 5.0, 0.0, 5.0};
    Matches m = match_regions(v.data(), v.size(), 1.0, 2.0, Split::none, kAbove, kBelow, nullptr);
    EXPECT_EQ(m.count, 1u);
    EXPECT_EQ(m.first, 1u);
    m = match_regions(v.data(), v.size(), 10.0, 20.0, Split::none, kAbove, 0, nullptr);
    EXPECT_EQ(m.count, 0u);
    EXPECT_EQ(m.first, v.size());
    m = match_regions<double>(nullptr, 0, 1.0, 2.0, Split::none, kAt, 0, nullptr);
    EXPECT_EQ(m.first, 0u);
}

TEST(RegionSearch, OtherSampleTypes) {
    const std::vector<float> f{0.1f, 0.2f};
    EXPECT_EQ(mask_of(f, 0.1f, 0.1f, Split::none, kAt, 0), (std::vector<int>{1, 0}));
    const std::vector<std::int64_t> i{1, 2, 3};
    EXPECT_EQ(mask_of<std::int64_t>(i, 2, 2, Split::rising, kAbove, kBelow),
              (std::vector<int>{0, 0, 1}));
}

TEST(RegionSearch, RejectsBadArguments) {
    const std::vector<double> v{1.0};
    std::uint8_t mask[1];
    EXPECT_THROW(match_regions(v.data(), 1, 1.0, 2.0, Split::rising, kAbove, kBelow, mask),
                 std::invalid_argument);
    EXPECT_THROW(match_regions(v.data(), 1, kNaN, 1.0, Split::none, kAt, 0, mask),
                 std::invalid_argument);
    EXPECT_THROW(match_regions(v.data(), 1, 1.0, 2.0, Split::none, 3u, 0, mask),
                 std::invalid_argument);
    EXPECT_THROW(walk_regions(v.data(), 1, 1.0, 2.0, kAt, 16u, mask), std::invalid_argument);
    EXPECT_THROW(find_crossings(v.data(), 1, 1.0, false, false, mask), std::invalid_argument);
}

TEST(RegionSearch, CrossedBoundsAreComparedEachOnItsOwn) {
    // Bounds that cross once each is rounded to the type it is compared in:
    // below is x < low, above x > high, nothing is at.
    const std::vector<double> v{1.0, 1.5, 2.0, 2.5, 3.0, kNaN};
    EXPECT_EQ(mask_of(v, 2.5, 1.5, Split::none, kAt, 0), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mask_of(v, 2.5, 1.5, Split::none, kBelow, 0), (std::vector<int>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(mask_of(v, 2.5, 1.5, Split::none, kAbove, 0), (std::vector<int>{0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(mask_of(v, 2.5, 1.5, Split::none, kOutside, 0), (std::vector<int>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(mask_of(v, 2.5, 1.5, Split::none, kAbove, kBelow),
              (std::vector<int>{0, 0, 1, 1, 0, 0}));
    // The walk tests above first.
    EXPECT_EQ(walk_of(v, 2.5, 1.5, kAbove, 0), (std::vector<int>{0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(walk_of(v, 2.5, 1.5, kBelow, 0), (std::vector<int>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(walk_of(v, 2.5, 1.5, kAt, 0), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

TEST(RegionWalk, PassThroughTheAtBand) {
    // below, at, at, above: the rise through the band matches at its end.
    EXPECT_EQ(walk_of({1, 3, 3, 5}, 2, 4, kAbove, kBelow), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(walk_of({1, 3, 5}, 2, 4, kOutside, kBelow), (std::vector<int>{0, 0, 1}));
    // Starting on the threshold there is no run before the "at" run.
    EXPECT_EQ(walk_of({2, 3}, 2, 2, kAbove, kBelow), (std::vector<int>{0, 0}));
    // Without from_region every sample in the region matches.
    EXPECT_EQ(walk_of({1, 3, 5, 3}, 2, 4, kAt, 0), (std::vector<int>{0, 1, 0, 1}));
    // A run after its first sample matches only when from_region is in its set.
    EXPECT_EQ(walk_of({3, 5, 6, 7}, 2, 4, kAbove, kOutside), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(walk_of({3, 5, 6, 7}, 2, 4, kAbove, kAt), (std::vector<int>{0, 1, 0, 0}));
}

TEST(RegionWalk, NanBreaksThePassThrough) {
    EXPECT_EQ(walk_of({1, 3, kNaN, 3, 5}, 2, 4, kAbove, kBelow), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(walk_of({1, kNaN, 5}, 2, 4, kAbove, kBelow), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(walk_of({kNaN, 3}, 2, 4, kAt, 0), (std::vector<int>{0, 1}));
}

TEST(RegionWalk, EarlyStop) {
    const std::vector<double> v{1, 3, 5, 1, 5};
    const Matches m = walk_regions(v.data(), v.size(), 2.0, 4.0, kAbove, kBelow, nullptr);
    EXPECT_EQ(m.count, 1u);
    EXPECT_EQ(m.first, 2u);
}

TEST(RegionWalk, CountWithAMask) {
    // below, at, above, below, above
    const std::vector<double> v{1, 3, 5, 1, 5};
    struct Row {
        unsigned region, from;
        std::size_t count;
    };
    for (const Row& row : {Row{kAbove, kAbove, 0}, Row{kAbove, kBelow, 2}, Row{kOutside, 0, 4}}) {
        std::vector<std::uint8_t> mask(v.size());
        const Matches m =
            walk_regions(v.data(), v.size(), 2.0, 4.0, row.region, row.from, mask.data());
        EXPECT_EQ(m.count, row.count) << "region " << row.region << " from " << row.from;
    }
}

TEST(EdgeSearch, RisingFallingAndBoth) {
    const std::vector<double> v{1, 2, 3, 2, 2, 1};
    std::vector<std::uint8_t> mask(v.size());
    find_crossings(v.data(), v.size(), 2.0, true, false, mask.data());
    EXPECT_EQ(std::vector<int>(mask.begin(), mask.end()), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    find_crossings(v.data(), v.size(), 2.0, false, true, mask.data());
    EXPECT_EQ(std::vector<int>(mask.begin(), mask.end()), (std::vector<int>{0, 0, 0, 1, 0, 0}));
    const Matches m = find_crossings(v.data(), v.size(), 2.0, true, true, mask.data());
    EXPECT_EQ(m.count, 2u);
}

TEST(EdgeSearch, NanBreaksACrossing) {
    const std::vector<double> v{1, kNaN, 3, 1};
    std::vector<std::uint8_t> mask(v.size());
    const Matches m = find_crossings(v.data(), v.size(), 2.0, true, true, mask.data());
    EXPECT_EQ(std::vector<int>(mask.begin(), mask.end()), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(m.count, 1u);
    const Matches none = find_crossings(v.data(), v.size(), kNaN, true, true, nullptr);
    EXPECT_EQ(none.count, 0u);
}

namespace {

// Every array of up to four samples drawn from `alphabet`.
std::vector<std::vector<double>> short_arrays(const std::vector<double>& alphabet) {
    std::vector<std::vector<double>> all{{}};
    std::vector<std::vector<double>> out;
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::vector<double>> longer;
        for (const auto& a : all) {
            for (double x : alphabet) {
                auto b = a;
                b.push_back(x);
                longer.push_back(b);
            }
        }
        all = longer;
        out.insert(out.end(), all.begin(), all.end());
    }
    return out;
}

// The region bits of one sample by the rules as stated, a split moving a
// sample on the threshold to the side it leaves from.
unsigned regions_of(double x, double low, double high, Split split) {
    if (std::isnan(x))
        return 0;
    const bool above = split == Split::falling ? x >= high : x > high;
    const bool below = split == Split::rising ? x <= low : x < low;
    if (above)
        return kAbove | kOutside;
    if (below)
        return kBelow | kOutside;
    return kAt;
}

std::vector<int> column_rule(const std::vector<double>& v, double low, double high, Split split,
                             unsigned region, unsigned from) {
    std::vector<int> out(v.size(), 0);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const bool here = (regions_of(v[i], low, high, split) & region) != 0;
        const bool before =
            from == 0 || (i > 0 && (regions_of(v[i - 1], low, high, split) & from) != 0);
        out[i] = here && before;
    }
    return out;
}

// The walk as stated: a sample in `region` matches when the sample before it
// lay in from_region, or when it leaves an "at" run that followed a run in
// from_region; a NaN is a run of no region.
std::vector<int> walk_rule(const std::vector<double>& v, double low, double high, unsigned region,
                           unsigned from) {
    std::vector<int> out(v.size(), 0);
    std::vector<unsigned> runs;  // region bits of each run so far
    for (std::size_t i = 0; i < v.size(); ++i) {
        const unsigned here = regions_of(v[i], low, high, Split::none);
        if ((here & region) != 0) {
            const std::size_t r = runs.size();
            const unsigned last = r > 0 ? runs[r - 1] : 0;
            const unsigned before_at = r > 1 ? runs[r - 2] : 0;
            out[i] = from == 0 || (last & from) != 0 ||
                     (here != kAt && last == kAt && (before_at & from) != 0);
        }
        if (runs.empty() || runs.back() != here)
            runs.push_back(here);
    }
    return out;
}

std::string text(const std::vector<double>& v) {
    std::string s;
    for (double x : v)
        s += std::to_string(x) + " ";
    return s;
}

}  // namespace

// Every short array of samples below, on either edge of, inside and above
// the band, and NaN, in every position: a region at the start, in the middle
// and at the end, single samples, and NaN next to each of them.
TEST(RegionSearch, EveryShortArrayFollowsTheRules) {
    const std::vector<unsigned> regions{kAt, kAbove, kBelow, kOutside};
    for (const auto& v : short_arrays({1, 2, 3, 4, 5, kNaN})) {
        for (unsigned region : regions) {
            for (unsigned from : {0u, kAt, kAbove, kBelow, kOutside}) {
                const auto want = column_rule(v, 2, 4, Split::none, region, from);
                ASSERT_EQ(mask_of(v, 2.0, 4.0, Split::none, region, from), want)
                    << text(v) << "region " << region << " from " << from;
                ASSERT_EQ(walk_of(v, 2, 4, region, from), walk_rule(v, 2, 4, region, from))
                    << text(v) << "region " << region << " from " << from;
                // Without a mask: the first match.
                const Matches m =
                    match_regions(v.data(), v.size(), 2.0, 4.0, Split::none, region, from, nullptr);
                std::size_t first = v.size();
                for (std::size_t i = v.size(); i > 0; --i) {
                    if (want[i - 1])
                        first = i - 1;
                }
                ASSERT_EQ(m.first, first) << text(v) << "region " << region << " from " << from;
            }
        }
    }
    // A sample on a single threshold: below before a rise, above before a fall.
    for (const auto& v : short_arrays({2, 3, 4, kNaN})) {
        ASSERT_EQ(mask_of(v, 3.0, 3.0, Split::rising, kAbove, kBelow),
                  column_rule(v, 3, 3, Split::rising, kAbove, kBelow))
            << text(v);
        ASSERT_EQ(mask_of(v, 3.0, 3.0, Split::falling, kBelow, kAbove),
                  column_rule(v, 3, 3, Split::falling, kBelow, kAbove))
            << text(v);
    }
}
