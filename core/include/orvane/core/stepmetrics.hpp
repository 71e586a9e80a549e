// Scans of a step response: where it last lies outside its settling band,
// its extremes and its mean over a stretch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::core {

// Position of the last value strictly below `low` or strictly above `high`,
// n when there is none. NaN is never outside. Built for double, float and
// std::int64_t: the values are compared in their own type, as the region
// search compares them, so that a float sample on a band edge stays inside.
template <class T>
std::size_t last_outside(const T* v, std::size_t n, T low, T high) noexcept;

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
