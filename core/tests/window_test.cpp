/*
 * Checks that window_bounds turns a time window with both ends included into an index range whose
 * last is one past the final sample taken.
 */
#include "orvane/core/window.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

using orvane::core::window_bounds;

TEST(WindowBounds, IncludesBothEnds) {
    const std::vector<std::int64_t> t{0, 10, 20, 30, 40};
    auto b = window_bounds(t.data(), t.size(), 10, 30);
    EXPECT_EQ(b.first, 1u);
    EXPECT_EQ(b.last, 4u);
    // Both ends fall between stamps, so only index 2, time 20, remains.
    b = window_bounds(t.data(), t.size(), 11, 29);
    EXPECT_EQ(b.first, 2u);
    EXPECT_EQ(b.last, 3u);
}

TEST(WindowBounds, RepeatedStampsAreAllTaken) {
    const std::vector<std::int64_t> t{0, 10, 10, 10, 20};
    const auto b = window_bounds(t.data(), t.size(), 10, 10);
    EXPECT_EQ(b.first, 1u);
    EXPECT_EQ(b.last, 4u);
}

TEST(WindowBounds, OutsideOrEmptyAxisGivesEmptyRange) {
    const std::vector<std::int64_t> t{0, 10, 20};
    auto b = window_bounds(t.data(), t.size(), 25, 90);
    // Past the last stamp only emptiness is required, not a particular index.
    EXPECT_EQ(b.first, b.last);
    b = window_bounds(t.data(), t.size(), -9, -1);
    EXPECT_EQ(b.first, 0u);
    EXPECT_EQ(b.last, 0u);
    b = window_bounds(nullptr, 0, 0, 5);
    EXPECT_EQ(b.first, 0u);
    EXPECT_EQ(b.last, 0u);
}

TEST(WindowBounds, ReversedWindowThrows) {
    const std::vector<std::int64_t> t{0, 10};
    // Equal ends are a valid window, as the repeated stamps show; a start one later throws.
    EXPECT_THROW(window_bounds(t.data(), t.size(), 5, 4), std::invalid_argument);
}
