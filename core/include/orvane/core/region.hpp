// Region and edge search over the values of a captured signal.
//
// A value range (low, high) splits the value axis into "below" (x < low),
// "at" (low <= x <= high) and "above" (x > high); "outside" is above or
// below. A missing value (NaN) lies in no region, so it never matches a
// region, never counts as the region a transition comes from, and never
// crosses a threshold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvane/core/types.hpp"

namespace orvane::core {

// Region bits of one value: at, or above/below together with outside, or
// nothing for a missing value.
inline constexpr unsigned kAt = 1u;
inline constexpr unsigned kAbove = 2u;
inline constexpr unsigned kBelow = 4u;
inline constexpr unsigned kOutside = 8u;

// Split (how a sample on a single threshold counts) and Matches are in
// types.hpp.

// Column rule: sample i matches when it lies in `region` and, unless
// from_region is 0, sample i-1 lies in `from_region` (the first sample never
// matches a transition). Regions are one of kAt, kAbove, kBelow, kOutside.
// With a mask, writes 1 or 0 for every sample; without one (nullptr), stops
// at the first match.
// Bounds with low > high are taken as they are: nothing lies "at", and a value
// between them is both above and below.
// Throws std::invalid_argument on an unknown region, a NaN bound, or a split
// with low != high.
template <class T>
Matches match_regions(const T* values, std::size_t n, T low, T high, Split split, unsigned region,
                      unsigned from_region, std::uint8_t* mask);

// Sample-by-sample rule: like the column rule with from_region, but a passage
// through the "at" band counts as coming from the region before it: a sample
// outside the band right after an "at" run matches when the run before that
// "at" run lay in from_region. Mask and early stop as above. Above is tested
// first: with low > high, a value between the bounds lies above only.
template <class T>
Matches walk_regions(const T* values, std::size_t n, T low, T high, unsigned region,
                     unsigned from_region, std::uint8_t* mask);

// Crossings of one threshold v: a rise at a sample s >= v whose previous
// sample p < v, a fall at s <= v with p > v. The first sample never crosses.
// Mask and early stop as above. Throws std::invalid_argument when neither
// direction is asked for.
template <class T>
Matches find_crossings(const T* values, std::size_t n, T threshold, bool rising, bool falling,
                       std::uint8_t* mask);

}  // namespace orvane::core
