// Positions of a time window on a sorted time axis.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::core {

// Half-open range [first, last) of sample positions.
struct Bounds {
    std::size_t first;
    std::size_t last;
};

// Samples whose time lies in [start, end], both ends included, on an
// ascending (not necessarily strictly) time axis of n nanosecond stamps.
// This is what a label slice of a time-indexed series selects.
// Throws std::invalid_argument when start is after end.
Bounds window_bounds(const std::int64_t* times, std::size_t n, std::int64_t start,
                     std::int64_t end);

}  // namespace orvane::core
