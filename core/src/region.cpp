/*
 * Sorts samples into those at, above or below a value range and reports the ones in a wanted
 * region, optionally just those that came from another region. match_regions and find_crossings
 * check their arguments and hand the work to a dispatched kernel, while walk_regions does it here,
 * one sample at a time, remembering the regions it came through.
 */
#include "orvane/core/region.hpp"

#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "dispatch.hpp"

namespace orvane::core {

namespace {

template <class T>
bool is_nan(T x) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        return std::isnan(x);
    } else {
        return false;
    }
}

bool is_region(unsigned r) noexcept {
    return r == kAt || r == kAbove || r == kBelow || r == kOutside;
}

void check_regions(unsigned region, unsigned from_region) {
    // A from_region of 0 is accepted and means that the samples before a match do not matter.
    if (!is_region(region) || (from_region != 0 && !is_region(from_region))) {
        throw std::invalid_argument("unknown region");
    }
}

// low > high is no error: bounds of a range that the caller compares in
// different types (each as NumPy compares it with the samples) may cross,
// and every region is still defined by its own bound.
template <class T>
void check_range(T low, T high) {
    if (is_nan(low) || is_nan(high)) {
        throw std::invalid_argument("value range bound is NaN");
    }
}

}  // namespace

template <class T>
Matches match_regions(const T* values, std::size_t n, T low, T high, Split split, unsigned region,
                      unsigned from_region, std::uint8_t* mask) {
    check_regions(region, from_region);
    check_range(low, high);
    if (split != Split::none && low != high) {
        throw std::invalid_argument("a split threshold needs low == high");
    }
    if (split != Split::none && split != Split::rising && split != Split::falling) {
        throw std::invalid_argument("unknown split");
    }
    return ORVANE_DISPATCH(match_regions(values, n, low, high, split, region, from_region, mask));
}

template <class T>
Matches walk_regions(const T* values, std::size_t n, T low, T high, unsigned region,
                     unsigned from_region, std::uint8_t* mask) {
    check_regions(region, from_region);
    check_range(low, high);
    // The second field is the position of the match when the walk stops at the first one. It stays
    // n when nothing matches, and also when a mask is given, since the loop then runs to the end
    // and just counts.
    Matches m{0, n};
    // Region set of the previous sample and of the run before its run; 0
    // before there is one (and for a missing value, which has no region).
    unsigned prev = 0;
    unsigned prev_prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const T x = values[i];
        // A sample beyond a bound carries two bits, so that asking for kOutside matches either
        // side. NaN fails all the comparisons and gets 0, which matches no region.
        const unsigned curr = x > high                  ? kAbove | kOutside
                              : x < low                 ? kBelow | kOutside
                              : (x >= low && x <= high) ? kAt
                                                        : 0u;
        bool hit = false;
        // Samples at the range do not hide where the values came from. With low = high = 5, from
        // kBelow to kAbove, the values 4, 5, 5, 6 match at index 3: prev is kAt and prev_prev
        // still holds kBelow. In 4, 5, NaN, 6 nothing matches, as the NaN has set prev to 0.
        if ((curr & region) != 0) {
            hit = from_region == 0 || (prev & from_region) != 0 ||
                  (curr != kAt && prev == kAt && (prev_prev & from_region) != 0);
        }
        if (hit && mask == nullptr) {
            return {1, i};
        }
        m.count += hit;
        if (mask != nullptr) {
            mask[i] = static_cast<std::uint8_t>(hit);
        }
        // Done after the test, which needs the previous sample's region, and just on a change, so
        // that a long run in one region does not push the run before it out of prev_prev.
        if (curr != prev) {
            prev_prev = prev;
            prev = curr;
        }
    }
    return m;
}

template <class T>
Matches find_crossings(const T* values, std::size_t n, T threshold, bool rising, bool falling,
                       std::uint8_t* mask) {
    if (!rising && !falling) {
        throw std::invalid_argument("neither rising nor falling crossings asked for");
    }
    return ORVANE_DISPATCH(find_crossings(values, n, threshold, rising, falling, mask));
}

// The template bodies are in this source file, so other sources can link just to the types
// instantiated here.
#define ORVANE_REGION_INSTANTIATE(T)                                                          \
    template Matches match_regions<T>(const T*, std::size_t, T, T, Split, unsigned, unsigned, \
                                      std::uint8_t*);                                         \
    template Matches walk_regions<T>(const T*, std::size_t, T, T, unsigned, unsigned,         \
                                     std::uint8_t*);                                          \
    template Matches find_crossings<T>(const T*, std::size_t, T, bool, bool, std::uint8_t*);

ORVANE_REGION_INSTANTIATE(double)
ORVANE_REGION_INSTANTIATE(float)
ORVANE_REGION_INSTANTIATE(std::int64_t)

#undef ORVANE_REGION_INSTANTIATE

}  // namespace orvane::core
