#include "orvane/core/rolling.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "nan_scan.hpp"
#include "rolling_tiles.hpp"

namespace orvane::core {

namespace {

using tiles::block_scan;
using tiles::extreme;
using tiles::window_extreme;

// Monotonic deque of (position, value) pairs in a ring whose size is a power
// of two, so that wrapping is a mask rather than a division.
struct Deque {
    std::vector<std::size_t> pos;
    std::vector<double> value;
    std::size_t mask;
    std::size_t head = 0;  // index of the front item
    std::size_t tail = 0;  // one past the back item (both unwrapped)

    explicit Deque(std::size_t capacity) {
        std::size_t size = 1;
        while (size < capacity) {
            size *= 2;
        }
        pos.resize(size);
        value.resize(size);
        mask = size - 1;
    }
    bool empty() const { return head == tail; }
    std::size_t front_pos() const { return pos[head & mask]; }
    double front_value() const { return value[head & mask]; }
    double back_value() const { return value[(tail - 1) & mask]; }
    void pop_front() { ++head; }
    void pop_back() { --tail; }
    void push_back(std::size_t p, double v) {
        pos[tail & mask] = p;
        value[tail & mask] = v;
        ++tail;
    }
};

// Monotonic deque: O(rows), skips NaN; for columns that hold some NaN.
template <class Keep>  // Keep(a, b): a stays ahead of a later b
void rolling_with_deque(double* y, std::size_t rows, std::size_t window, Keep keep) {
    const std::size_t k = (window - 1) / 2;
    Deque dq(std::min(window, rows));
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        // Expire first, so the deque never holds more than `window` items.
        const std::size_t lo = (i + k + 1 >= window) ? i + k + 1 - window : 0;
        while (!dq.empty() && dq.front_pos() < lo) {
            dq.pop_front();
        }
        const std::size_t hi = std::min(i + k, rows - 1);
        for (; next <= hi; ++next) {
            const double v = y[next];
            if (std::isnan(v)) {
                continue;
            }
            while (!dq.empty() && !keep(dq.back_value(), v)) {
                dq.pop_back();
            }
            dq.push_back(next, v);
        }
        y[i] = dq.empty() ? kNaN : dq.front_value();
    }
}

// The same in whole columns, for long windows: one extra column for the
// prefixes; the suffixes are written over the input, which no row needs once
// the suffixes are known.
template <bool Max>
void rolling_whole(double* y, std::size_t rows, std::size_t w) {
    const std::size_t k = (w - 1) / 2;
    std::unique_ptr<double[]> prefix(new double[rows]);
    block_scan<Max>(y, prefix.get(), rows, w, true);
    block_scan<Max>(y, y, rows, w, false);
    // Downwards: the suffix at a <= i is read before row a is written.
    for (std::size_t i = rows; i > 0; --i) {
        y[i - 1] = window_extreme<Max>(prefix.get(), y, 0, i - 1, rows, w, k);
    }
}

template <bool Max, class Keep>
void rolling_centred(double* y, std::size_t rows, std::size_t window, Keep keep) {
    if (window == 0) {
        throw std::invalid_argument("a rolling window needs at least one row");
    }
    // Any window of 2 * rows or more covers every row from every row.
    if (window > 2 * rows) {
        window = 2 * rows;
    }
    if (rows == 0 || window == 1) {
        return;
    }
    if (any_nan(y, rows)) {
        rolling_with_deque(y, rows, window, keep);
    } else if (tiles::tiles_serve(window, rows)) {
        tiles::RollingTiles<Max>(y, rows, window).advance(rows);
    } else {
        rolling_whole<Max>(y, rows, window);
    }
}

}  // namespace

void rolling_max_centred(double* y, std::size_t rows, std::size_t window) {
    rolling_centred<true>(y, rows, window, [](double a, double b) { return a > b; });
}

void rolling_min_centred(double* y, std::size_t rows, std::size_t window) {
    rolling_centred<false>(y, rows, window, [](double a, double b) { return a < b; });
}

}  // namespace orvane::core
