// Scans of a step response: where it passes a threshold, where it last lies
// outside its settling band, its extremes and its mean over a stretch.
#pragma once

#include <cstddef>

namespace orvane::core {

// Position of the first value strictly above `threshold` (or strictly below
// it when `below`), n when there is none. NaN is never beyond a threshold.
std::size_t first_beyond(const double* v, std::size_t n, double threshold,
                         bool below) noexcept;

// Position of the last value strictly below `low` or strictly above `high`,
// n when there is none. NaN is never outside.
std::size_t last_outside(const double* v, std::size_t n, double low,
                         double high) noexcept;

// First positions of the largest and of the smallest value, NaN skipped; both
// are n when no value is a number.
struct Extremes {
    std::size_t argmax;
    std::size_t argmin;
};
Extremes extremes(const double* v, std::size_t n) noexcept;

// Mean of the values that are numbers, NaN when there is none. The sum is
// pairwise, as NumPy sums, so long stretches keep their precision.
double mean_skipna(const double* v, std::size_t n) noexcept;

}  // namespace orvane::core
