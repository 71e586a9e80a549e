#include "orvane/core/rolling.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "nan_scan.hpp"

namespace orvane::core {

namespace {

// Windows up to this many rows are worked through in tiles that stay in the
// processor's caches, and so are longer ones whose tile buffers take no more
// than a column; the others in whole columns.
constexpr std::size_t kTiledWindow = 4096;
// Rows of the new blocks of one tile, at least, and blocks, at least.
constexpr std::size_t kTileRows = 8192;
constexpr std::size_t kMinTileBlocks = 8;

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

template <bool Max>
inline double extreme(double a, double b) {
    return Max ? std::max(a, b) : std::min(a, b);
}

// Running extremes within each block of w rows, from the block's start
// (`forward`) or from its end, for the rows [0, rows) of `in`; the last block
// may be short. The blocks are independent chains, so four at a time keep
// the processor busy. `out` may be `in`.
template <bool Max>
void block_scan(const double* in, double* out, std::size_t rows, std::size_t w, bool forward) {
    const std::size_t full = rows / w;
    std::size_t blk = 0;
    if (forward) {
        for (; blk + 4 <= full; blk += 4) {
            const std::size_t s0 = blk * w, s1 = s0 + w, s2 = s1 + w, s3 = s2 + w;
            double m0 = in[s0], m1 = in[s1], m2 = in[s2], m3 = in[s3];
            out[s0] = m0, out[s1] = m1, out[s2] = m2, out[s3] = m3;
            for (std::size_t j = 1; j < w; ++j) {
                out[s0 + j] = m0 = extreme<Max>(m0, in[s0 + j]);
                out[s1 + j] = m1 = extreme<Max>(m1, in[s1 + j]);
                out[s2 + j] = m2 = extreme<Max>(m2, in[s2 + j]);
                out[s3 + j] = m3 = extreme<Max>(m3, in[s3 + j]);
            }
        }
        for (std::size_t start = blk * w; start < rows; start += w) {
            const std::size_t end = std::min(start + w, rows);
            double m = in[start];
            out[start] = m;
            for (std::size_t x = start + 1; x < end; ++x) {
                out[x] = m = extreme<Max>(m, in[x]);
            }
        }
    } else {
        for (; blk + 4 <= full; blk += 4) {
            const std::size_t e0 = blk * w + w - 1, e1 = e0 + w, e2 = e1 + w, e3 = e2 + w;
            double m0 = in[e0], m1 = in[e1], m2 = in[e2], m3 = in[e3];
            out[e0] = m0, out[e1] = m1, out[e2] = m2, out[e3] = m3;
            for (std::size_t j = 1; j < w; ++j) {
                out[e0 - j] = m0 = extreme<Max>(m0, in[e0 - j]);
                out[e1 - j] = m1 = extreme<Max>(m1, in[e1 - j]);
                out[e2 - j] = m2 = extreme<Max>(m2, in[e2 - j]);
                out[e3 - j] = m3 = extreme<Max>(m3, in[e3 - j]);
            }
        }
        for (std::size_t start = blk * w; start < rows; start += w) {
            const std::size_t end = std::min(start + w, rows);
            double m = in[end - 1];
            out[end - 1] = m;
            for (std::size_t x = end - 1; x > start; --x) {
                out[x - 1] = m = extreme<Max>(m, in[x - 1]);
            }
        }
    }
}

// The window of row i, rows a .. b, spans at most two blocks of w rows
// aligned at row 0 (van Herk / Gil-Werman): its extreme is that of the
// suffix of a's block from a and of the prefix of b's block up to b. Within
// one block the window either starts at the block (clipped at row 0, or the
// whole block), which is b's prefix, or ends at the last row, which is a's
// suffix. `pre` and `suf` hold the blocks from row `base` on.
template <bool Max>
inline double window_extreme(const double* pre, const double* suf, std::size_t base, std::size_t i,
                             std::size_t rows, std::size_t w, std::size_t k) {
    const std::size_t a = i + k + 1 >= w ? i + k + 1 - w : 0;
    const std::size_t b = std::min(i + k, rows - 1);
    if (a / w == b / w) {
        return a % w == 0 ? pre[b - base] : suf[a - base];
    }
    return extreme<Max>(suf[a - base], pre[b - base]);
}

// Writes rows [first, last) of the result from the prefixes and suffixes of
// the blocks from row `base` on. Rows whose window is not clipped take the
// plain form, a loop without branches that the compiler vectorises.
template <bool Max>
void combine(double* y, const double* pre, const double* suf, std::size_t base, std::size_t first,
             std::size_t last, std::size_t rows, std::size_t w, std::size_t k) {
    // Unclipped: i + k + 1 >= w and i + k <= rows - 1.
    const std::size_t lo = std::min(std::max(first, w - 1 - k), last);
    const std::size_t hi = std::max(std::min(last, rows - k), lo);
    for (std::size_t i = first; i < lo; ++i) {
        y[i] = window_extreme<Max>(pre, suf, base, i, rows, w, k);
    }
    for (std::size_t i = lo; i < hi; ++i) {
        y[i] = extreme<Max>(suf[i + k + 1 - w - base], pre[i + k - base]);
    }
    for (std::size_t i = hi; i < last; ++i) {
        y[i] = window_extreme<Max>(pre, suf, base, i, rows, w, k);
    }
}

// Van Herk / Gil-Werman in tiles of blocks: each tile scans its new blocks
// into buffers that stay in cache and writes the rows whose windows end in
// them; the last block of a tile is kept for the next one, whose first rows
// reach back into it (their input rows are already overwritten by then).
// O(rows) without data-dependent branches, for columns without NaN.
template <bool Max>
void rolling_tiled(double* y, std::size_t rows, std::size_t w) {
    const std::size_t k = (w - 1) / 2;
    const std::size_t blocks = (rows + w - 1) / w;
    const std::size_t per_tile = std::max(kMinTileBlocks, kTileRows / w);
    std::vector<double> pre((per_tile + 1) * w), suf((per_tile + 1) * w);
    std::size_t held = 0;  // first block in the buffers
    std::size_t next = 0;  // first block not yet scanned
    std::size_t done = 0;  // rows written
    while (done < rows) {
        const std::size_t end = std::min(blocks, next + per_tile);
        const std::size_t from = next * w, to = std::min(end * w, rows);
        const std::size_t at = (next - held) * w;
        block_scan<Max>(y + from, pre.data() + at, to - from, w, true);
        block_scan<Max>(y + from, suf.data() + at, to - from, w, false);
        // Rows whose window ends within the scanned blocks.
        const std::size_t last = end == blocks ? rows : end * w - k;
        combine<Max>(y, pre.data(), suf.data(), held * w, done, last, rows, w, k);
        done = last;
        const std::size_t keep = (end - 1 - held) * w;
        std::memmove(pre.data(), pre.data() + keep, w * sizeof(double));
        std::memmove(suf.data(), suf.data() + keep, w * sizeof(double));
        held = end - 1;
        next = end;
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
    } else if (window <= kTiledWindow || 2 * (kMinTileBlocks + 1) * window <= rows) {
        rolling_tiled<Max>(y, rows, window);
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
