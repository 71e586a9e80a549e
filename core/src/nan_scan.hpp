// Whether a column holds a NaN, shared by the band and the rolling extremes.
#pragma once

#include <algorithm>
#include <cstddef>

namespace orvane::core {

// Branch-free within chunks, so that the compiler vectorises the common
// case (no NaN), yet stops soon after the first NaN.
inline bool any_nan(const double* y, std::size_t n) {
    constexpr std::size_t chunk = 256;
    for (std::size_t start = 0; start < n; start += chunk) {
        const std::size_t end = std::min(start + chunk, n);
        bool found = false;
        for (std::size_t i = start; i < end; ++i) {
            found |= y[i] != y[i];
        }
        if (found) {
            return true;
        }
    }
    return false;
}

}  // namespace orvane::core
