// Types and values shared by the core's headers and its kernel loops.
#pragma once

#include <cstddef>
#include <limits>

namespace orvane::core {

// Given instead of a count or a position where there is none: a count that
// could not be taken, a curve that cannot be reduced, no sample yet.
inline constexpr std::size_t kNotCounted = std::numeric_limits<std::size_t>::max();

// Where a sample exactly on a single threshold v = low = high counts in a
// transition between "above" and "below": before a rise it is below
// (x <= v is below, x > v above), before a fall it is above (x < v below,
// x >= v above). `none` is the plain rule.
enum class Split : int { none = 0, rising = 1, falling = 2 };

struct Matches {
    std::size_t count;  // matching samples
    std::size_t first;  // without a mask: the first match, or n when none
};

// What one pass over a band found: a stamp outside the fast conversion's
// range, a NaN edge, the samples inside and the NaN samples (counts as
// doubles, exact below 2^53).
struct BandPass {
    bool far;
    bool nan;
    double inside;
    double nan_samples;
};

}  // namespace orvane::core
