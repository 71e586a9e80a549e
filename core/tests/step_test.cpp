#include "orvane/core/step.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace orvane::core;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const StepBands kUp{0.0, 1.0, 4.0, 5.0};

StepVerdict judge(const std::vector<std::int64_t>& t, const std::vector<double>& v,
                  const StepBands& b, std::int64_t a0, std::int64_t a1, bool find_start,
                  std::int64_t tick = 1) {
    const bool up = (b.to_low + b.to_high) / 2 >= (b.from_low + b.from_high) / 2;
    return judge_step(t.data(), v.data(), t.size(), tick, b, up, a0, a1, find_start);
}

}  // namespace

TEST(StepTimes, ExactAcrossTickLengths) {
    const std::vector<std::int64_t> us{-2, 0, 1, 2, 3};  // microseconds
    EXPECT_EQ(first_at_or_after(us.data(), us.size(), 1000, 1500), 3u);
    EXPECT_EQ(first_at_or_after(us.data(), us.size(), 1000, 2000), 3u);
    EXPECT_EQ(first_after(us.data(), us.size(), 1000, 2000), 4u);
    EXPECT_EQ(first_after(us.data(), us.size(), 1000, 1999), 3u);
    EXPECT_EQ(first_at_or_after(us.data(), us.size(), 1000, -1500), 1u);
    EXPECT_EQ(first_after(us.data(), us.size(), 1000, -1500), 1u);
    EXPECT_EQ(first_after(us.data(), us.size(), 1000, -2001), 0u);
    // A negative time on a tick (a pre-trigger sample): that sample lies at
    // or after it, and not after it.
    EXPECT_EQ(first_at_or_after(us.data(), us.size(), 1000, -2000), 0u);
    EXPECT_EQ(first_after(us.data(), us.size(), 1000, -2000), 1u);
    EXPECT_THROW(first_after(us.data(), us.size(), 0, 1), std::invalid_argument);
}

TEST(StepVerdict, BoundsSwitchAtTheWindowEdges) {
    const std::vector<std::int64_t> t{0, 10, 20, 30, 40};
    // At the window start an upward step may reach the to band's top; at the
    // window end it must lie in the to band.
    auto r = judge(t, {0.5, 0.5, 4.9, 4.5, 4.5}, kUp, 20, 30, false);
    EXPECT_EQ(r.inside, 5u);
    r = judge(t, {0.5, 0.5, 0.5, 3.0, 4.5}, kUp, 20, 30, false);
    EXPECT_EQ(r.inside, 4u);
    r = judge(t, {0.5, 0.5, 5.5, 4.5, 4.5}, kUp, 20, 30, false);
    EXPECT_EQ(r.inside, 4u);
    // Downward: the band between is [to low, from high].
    const StepBands down{4.0, 5.0, 0.0, 1.0};
    r = judge(t, {4.5, 4.5, 0.1, 0.5, 0.5}, down, 20, 30, false);
    EXPECT_EQ(r.inside, 5u);
    r = judge(t, {4.5, 4.5, 5.5, 0.5, 0.5}, down, 20, 30, false);
    EXPECT_EQ(r.inside, 4u);
    // Equal window ends: the band jumps at that time.
    r = judge(t, {0.5, 0.5, 4.5, 4.5, 4.5}, kUp, 20, 20, false);
    EXPECT_EQ(r.inside, 5u);
    EXPECT_EQ(r.total, 5u);
}

TEST(StepVerdict, StartIsFirstSampleInFromBandBeforeWindow) {
    const std::vector<std::int64_t> t{0, 10, 20, 30, 40};
    auto r = judge(t, {9.0, 0.5, 0.5, 4.5, 4.5}, kUp, 20, 30, true);
    EXPECT_TRUE(r.reached);
    EXPECT_EQ(r.start, 1u);
    EXPECT_EQ(r.total, 4u);
    EXPECT_EQ(r.inside, 4u);
    // A sample exactly at the window start may be the start.
    r = judge(t, {9.0, 9.0, 0.5, 4.5, 4.5}, kUp, 20, 30, true);
    EXPECT_EQ(r.start, 2u);
    // Never in the from band up to the window start.
    r = judge(t, {9.0, 9.0, 9.0, 0.5, 4.5}, kUp, 20, 30, true);
    EXPECT_FALSE(r.reached);
    // Judging starts with every sample stamped with the start time.
    r = judge({0, 10, 10, 20}, {9.0, 9.0, 0.5, 4.5}, kUp, 10, 20, true);
    EXPECT_EQ(r.start, 1u);
    EXPECT_EQ(r.inside, 2u);
    EXPECT_EQ(r.total, 3u);
    // Window start before the first sample: nothing to search.
    r = judge(t, {0.5, 0.5, 0.5, 4.5, 4.5}, kUp, -5, 30, true);
    EXPECT_FALSE(r.reached);
}

TEST(StepVerdict, NanIsOutsideEveryBand) {
    const std::vector<std::int64_t> t{0, 10, 20};
    auto r = judge(t, {kNaN, 0.5, 4.5}, kUp, 20, 20, false);
    EXPECT_EQ(r.inside, 2u);
    r = judge(t, {kNaN, 0.5, 4.5}, kUp, 20, 20, true);
    EXPECT_EQ(r.start, 1u);
    EXPECT_EQ(r.inside, 2u);
}

TEST(StepVerdict, CoarseTicks) {
    const std::vector<std::int64_t> ms{0, 1, 2, 3};
    // Window from 1.5 ms to 2 ms on a millisecond grid.
    const auto r = judge(ms, {0.5, 0.5, 4.5, 4.5}, kUp, 1500000, 2000000, false, 1000000);
    EXPECT_EQ(r.inside, 4u);
}

TEST(StepVerdict, RejectsBadArguments) {
    const std::vector<std::int64_t> t{0};
    const std::vector<double> v{0.5};
    EXPECT_THROW(judge_step(t.data(), v.data(), 0, 1, kUp, true, 0, 1, false),
                 std::invalid_argument);
    EXPECT_THROW(judge_step(t.data(), v.data(), 1, 1, kUp, true, 2, 1, false),
                 std::invalid_argument);
    EXPECT_THROW(judge_step(t.data(), v.data(), 1, 1, StepBands{kNaN, 1, 2, 3}, true, 0, 1, false),
                 std::invalid_argument);
}
