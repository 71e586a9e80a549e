#include "orvane/core/region.hpp"

#include <cmath>
#include <stdexcept>
#include <type_traits>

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

template <class T>
void check_range(T low, T high) {
    if (is_nan(low) || is_nan(high)) {
        throw std::invalid_argument("value range bound is NaN");
    }
    if (low > high) {
        throw std::invalid_argument("value range has low > high");
    }
}

// Region bits of x. Written without branches so that the loops vectorise.
template <class T>
inline unsigned classify(T x, T low, T high, Split split) noexcept {
    const bool above = split == Split::falling ? x >= high : x > high;
    const bool below = split == Split::rising ? x <= low : x < low;
    const bool at = (x >= low) & (x <= high) & !above & !below;
    return (above ? kAbove | kOutside : 0u) | (below ? kBelow | kOutside : 0u) |
           (at ? kAt : 0u);
}

// Runs `test(i)` over every sample: fills the mask, or stops at the first
// match without one.
template <class Test>
Matches scan(std::size_t n, std::uint8_t* mask, Test test) {
    Matches m{0, n};
    if (mask == nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            if (test(i)) {
                return {1, i};
            }
        }
        return m;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const bool hit = test(i);
        mask[i] = static_cast<std::uint8_t>(hit);
        m.count += hit;
    }
    return m;
}

}  // namespace

template <class T>
Matches match_regions(const T* values, std::size_t n, T low, T high, Split split,
                      unsigned region, unsigned from_region, std::uint8_t* mask) {
    if (!is_region(region) || (from_region != 0 && !is_region(from_region))) {
        throw std::invalid_argument("unknown region");
    }
    check_range(low, high);
    if (split != Split::none && low != high) {
        throw std::invalid_argument("a split threshold needs low == high");
    }
    if (from_region == 0) {
        return scan(n, mask, [=](std::size_t i) {
            return (classify(values[i], low, high, split) & region) != 0;
        });
    }
    return scan(n, mask, [=](std::size_t i) {
        return i != 0 && (classify(values[i], low, high, split) & region) != 0 &&
               (classify(values[i - 1], low, high, split) & from_region) != 0;
    });
}

template <class T>
Matches walk_regions(const T* values, std::size_t n, T low, T high, unsigned region,
                     unsigned from_region, std::uint8_t* mask) {
    if (!is_region(region) || (from_region != 0 && !is_region(from_region))) {
        throw std::invalid_argument("unknown region");
    }
    check_range(low, high);
    Matches m{0, n};
    // Region set of the previous sample and of the run before its run; 0
    // before there is one (and for a missing value, which has no region).
    unsigned prev = 0;
    unsigned prev_prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned curr = classify(values[i], low, high, Split::none);
        bool hit = false;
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
        if (curr != prev) {
            prev_prev = prev;
            prev = curr;
        }
    }
    return m;
}

template <class T>
Matches find_crossings(const T* values, std::size_t n, T threshold, bool rising,
                       bool falling, std::uint8_t* mask) {
    if (!rising && !falling) {
        throw std::invalid_argument("neither rising nor falling crossings asked for");
    }
    const T v = threshold;
    return scan(n, mask, [=](std::size_t i) -> bool {
        if (i == 0) {
            return false;
        }
        const T s = values[i];
        const T p = values[i - 1];
        const bool up = (s >= v) & (p < v);
        const bool down = (s <= v) & (p > v);
        return (rising && up) || (falling && down);
    });
}

#define ORVANE_REGION_INSTANTIATE(T)                                                   \
    template Matches match_regions<T>(const T*, std::size_t, T, T, Split, unsigned,    \
                                      unsigned, std::uint8_t*);                        \
    template Matches walk_regions<T>(const T*, std::size_t, T, T, unsigned, unsigned,  \
                                     std::uint8_t*);                                   \
    template Matches find_crossings<T>(const T*, std::size_t, T, bool, bool,           \
                                       std::uint8_t*);

ORVANE_REGION_INSTANTIATE(double)
ORVANE_REGION_INSTANTIATE(float)
ORVANE_REGION_INSTANTIATE(std::int64_t)

#undef ORVANE_REGION_INSTANTIATE

}  // namespace orvane::core
