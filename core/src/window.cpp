/*
 * Turns a closed time range over ascending stamps into a half-open index range by bisection:
 * stamps 1, 3, 3, 5 with the range 3 to 3 give {1, 3}.
 */
#include "orvane/core/window.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvane::core {

Bounds window_bounds(const std::int64_t* times, std::size_t n, std::int64_t start,
                     std::int64_t end) {
    if (start > end) {
        throw std::invalid_argument("window start lies after its end");
    }
    const std::int64_t* first = std::lower_bound(times, times + n, start);
    // Starting at first means an empty range yields two equal indices.
    const std::int64_t* last = std::upper_bound(first, times + n, end);
    return {static_cast<std::size_t>(first - times), static_cast<std::size_t>(last - times)};
}

}  // namespace orvane::core
