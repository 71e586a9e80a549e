// NaN, and the branch-free scans that look for it or for a bad stamp; shared
// by the band and the rolling extremes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

namespace orvane::core {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether test(i) holds for some i in [begin, end). Branch-free within
// chunks, so that the compiler vectorises the common case (it holds for
// none), yet stops soon after the first i for which it holds.
template <class Test>
inline bool any_in_chunks(std::size_t begin, std::size_t end, Test test) {
    constexpr std::size_t chunk = 512;
    for (std::size_t start = begin; start < end; start += chunk) {
        const std::size_t stop = std::min(start + chunk, end);
        bool found = false;
        for (std::size_t i = start; i < stop; ++i) {
            found |= test(i);
        }
        if (found) {
            return true;
        }
    }
    return false;
}

// Whether a column holds a NaN.
inline bool any_nan(const double* y, std::size_t n) {
    return any_in_chunks(0, n, [y](std::size_t i) { return y[i] != y[i]; });
}

}  // namespace orvane::core
