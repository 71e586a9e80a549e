// Rolling extremes over a centred window of rows: the band's widening in time.
#pragma once

#include <cstddef>

namespace orvane::core {

// Rolling extreme over a centred window of `window` rows (>= 1), in place:
// row i takes the extreme of rows i + k - window + 1 .. i + k, where
// k = (window - 1) / 2, clipped to the rows that exist and skipping NaN (NaN
// only when the whole window is NaN). O(rows) whatever the window.
// Throws std::invalid_argument for a window of 0.
void rolling_max_centred(double* y, std::size_t rows, std::size_t window);
void rolling_min_centred(double* y, std::size_t rows, std::size_t window);

}  // namespace orvane::core
