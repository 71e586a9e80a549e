#include "orvane/core/region.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace orvane::core;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
std::vector<int> mask_of(const std::vector<T>& v, T low, T high, Split split, unsigned region,
                         unsigned from) {
    std::vector<std::uint8_t> mask(v.size(), 7);
    const Matches m = match_regions(v.data(), v.size(), low, high, split, region, from,
                                    mask.data());
    std::vector<int> out(mask.begin(), mask.end());
    int count = 0;
    for (int x : out) count += x;
    EXPECT_EQ(m.count, static_cast<std::size_t>(count));
    return out;
}

std::vector<int> walk_of(const std::vector<double>& v, double low, double high, unsigned region,
                         unsigned from) {
    std::vector<std::uint8_t> mask(v.size(), 7);
    walk_regions(v.data(), v.size(), low, high, region, from, mask.data());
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
    EXPECT_EQ(mask_of(v, 2.5, 1.5, Split::none, kOutside, 0),
              (std::vector<int>{1, 1, 1, 1, 1, 0}));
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
    EXPECT_EQ(walk_of({1, 3, kNaN, 3, 5}, 2, 4, kAbove, kBelow),
              (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(walk_of({1, kNaN, 5}, 2, 4, kAbove, kBelow), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(walk_of({kNaN, 3}, 2, 4, kAt, 0), (std::vector<int>{0, 1}));
}

TEST(RegionWalk, EarlyStop) {
    const std::vector<double> v{1, 3, 5, 1, 5};
    const Matches m = walk_regions(v.data(), v.size(), 2.0, 4.0, kAbove, kBelow, nullptr);
    EXPECT_EQ(m.count, 1u);
    EXPECT_EQ(m.first, 2u);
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
