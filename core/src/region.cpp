#include "orvane/core/region.hpp"

#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "orvane/core/scan.hpp"

namespace orvane::core {

namespace {

using detail::scan_blocks;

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
    if (!is_region(region) || (from_region != 0 && !is_region(from_region))) {
        throw std::invalid_argument("unknown region");
    }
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

// Whether x lies in region R; every comparison with NaN is false, so a NaN
// lies in none. Bitwise operators keep the tests branch-free.
template <class T, Split S, unsigned R>
inline bool in_region(T x, T low, T high) noexcept {
    const bool above = S == Split::falling ? x >= high : x > high;
    const bool below = S == Split::rising ? x <= low : x < low;
    if constexpr (R == kAt) {
        return (x >= low) & (x <= high) & !above & !below;
    } else if constexpr (R == kAbove) {
        return above;
    } else if constexpr (R == kBelow) {
        return below;
    } else {
        return above | below;
    }
}

template <class T, Split S, unsigned R, unsigned F>
Matches match_with(const T* v, std::size_t n, T low, T high, std::uint8_t* mask) {
    if constexpr (F == 0) {
        const auto r = scan_blocks(0, n, mask, [=](std::size_t i) {
            return in_region<T, S, R>(v[i], low, high);
        });
        return {r.count, r.first};
    } else {
        if (n == 0) {
            return {0, 0};
        }
        if (mask != nullptr) {
            mask[0] = 0;  // the first sample has no previous one
        }
        const auto r = scan_blocks(1, n, mask, [=](std::size_t i) {
            return in_region<T, S, R>(v[i], low, high) &
                   in_region<T, S, F>(v[i - 1], low, high);
        });
        return {r.count, r.first};
    }
}

template <class T, Split S, unsigned R>
Matches match_from(const T* v, std::size_t n, T low, T high, unsigned from,
                   std::uint8_t* mask) {
    switch (from) {
        case 0: return match_with<T, S, R, 0>(v, n, low, high, mask);
        case kAt: return match_with<T, S, R, kAt>(v, n, low, high, mask);
        case kAbove: return match_with<T, S, R, kAbove>(v, n, low, high, mask);
        case kBelow: return match_with<T, S, R, kBelow>(v, n, low, high, mask);
        default: return match_with<T, S, R, kOutside>(v, n, low, high, mask);
    }
}

template <class T, Split S>
Matches match_split(const T* v, std::size_t n, T low, T high, unsigned region, unsigned from,
                    std::uint8_t* mask) {
    switch (region) {
        case kAt: return match_from<T, S, kAt>(v, n, low, high, from, mask);
        case kAbove: return match_from<T, S, kAbove>(v, n, low, high, from, mask);
        case kBelow: return match_from<T, S, kBelow>(v, n, low, high, from, mask);
        default: return match_from<T, S, kOutside>(v, n, low, high, from, mask);
    }
}

template <class T, bool Up, bool Down>
Matches crossings_with(const T* v, std::size_t n, T t, std::uint8_t* mask) {
    if (n == 0) {
        return {0, 0};
    }
    if (mask != nullptr) {
        mask[0] = 0;  // the first sample has no previous one
    }
    const auto r = scan_blocks(1, n, mask, [=](std::size_t i) {
        const T s = v[i];
        const T p = v[i - 1];
        unsigned hit = 0;
        if constexpr (Up) {
            hit |= static_cast<unsigned>(s >= t) & static_cast<unsigned>(p < t);
        }
        if constexpr (Down) {
            hit |= static_cast<unsigned>(s <= t) & static_cast<unsigned>(p > t);
        }
        return hit != 0;
    });
    return {r.count, r.first};
}

}  // namespace

template <class T>
Matches match_regions(const T* values, std::size_t n, T low, T high, Split split,
                      unsigned region, unsigned from_region, std::uint8_t* mask) {
    check_regions(region, from_region);
    check_range(low, high);
    if (split != Split::none && low != high) {
        throw std::invalid_argument("a split threshold needs low == high");
    }
    switch (split) {
        case Split::none:
            return match_split<T, Split::none>(values, n, low, high, region, from_region, mask);
        case Split::rising:
            return match_split<T, Split::rising>(values, n, low, high, region, from_region,
                                                 mask);
        case Split::falling:
            return match_split<T, Split::falling>(values, n, low, high, region, from_region,
                                                  mask);
    }
    throw std::invalid_argument("unknown split");
}

template <class T>
Matches walk_regions(const T* values, std::size_t n, T low, T high, unsigned region,
                     unsigned from_region, std::uint8_t* mask) {
    check_regions(region, from_region);
    check_range(low, high);
    Matches m{0, n};
    // Region set of the previous sample and of the run before its run; 0
    // before there is one (and for a missing value, which has no region).
    unsigned prev = 0;
    unsigned prev_prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const T x = values[i];
        const unsigned curr = x > high  ? kAbove | kOutside
                              : x < low ? kBelow | kOutside
                              : (x >= low && x <= high) ? kAt
                                                         : 0u;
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
    if (rising && falling) {
        return crossings_with<T, true, true>(values, n, threshold, mask);
    }
    if (rising) {
        return crossings_with<T, true, false>(values, n, threshold, mask);
    }
    if (falling) {
        return crossings_with<T, false, true>(values, n, threshold, mask);
    }
    throw std::invalid_argument("neither rising nor falling crossings asked for");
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
