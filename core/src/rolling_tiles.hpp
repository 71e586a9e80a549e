// The rolling extremes in tiles of blocks that stay in the processor's
// caches, shared by the rolling extremes and the band's join, which widens
// the band as it writes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace orvane::core::tiles {

// Windows up to this many rows are worked through in tiles that stay in the
// processor's caches, and so are longer ones whose tile buffers take no more
// than a column; the others in whole columns.
constexpr std::size_t kTiledWindow = 4096;
// Rows of the new blocks of one tile, at least, and blocks, at least.
constexpr std::size_t kTileRows = 8192;
constexpr std::size_t kMinTileBlocks = 8;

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
//
// The column may be handed over a part at a time (advance()), so that a
// kernel writing it widens each part while it is still in cache. The tiles
// are the same whatever the parts: so are the results.
template <bool Max>
class RollingTiles {
public:
    RollingTiles(double* y, std::size_t rows, std::size_t w)
        : y_(y),
          rows_(rows),
          w_(w),
          k_((w - 1) / 2),
          blocks_((rows + w - 1) / w),
          per_tile_(std::max(kMinTileBlocks, kTileRows / w)),
          pre_((per_tile_ + 1) * w),
          suf_((per_tile_ + 1) * w) {}

    // Rows a tile takes in, at most.
    std::size_t tile_rows() const { return per_tile_ * w_; }

    // Widens what it can once the first `ready` rows hold their values (all
    // of them by the last call); returns the rows widened so far, in order.
    std::size_t advance(std::size_t ready) {
        while (done_ < rows_) {
            const std::size_t end = std::min(blocks_, next_ + per_tile_);
            const std::size_t from = next_ * w_, to = std::min(end * w_, rows_);
            if (to > ready) {
                break;
            }
            const std::size_t at = (next_ - held_) * w_;
            block_scan<Max>(y_ + from, pre_.data() + at, to - from, w_, true);
            block_scan<Max>(y_ + from, suf_.data() + at, to - from, w_, false);
            // Rows whose window ends within the scanned blocks.
            const std::size_t last = end == blocks_ ? rows_ : end * w_ - k_;
            combine<Max>(y_, pre_.data(), suf_.data(), held_ * w_, done_, last, rows_, w_, k_);
            done_ = last;
            const std::size_t keep = (end - 1 - held_) * w_;
            std::memmove(pre_.data(), pre_.data() + keep, w_ * sizeof(double));
            std::memmove(suf_.data(), suf_.data() + keep, w_ * sizeof(double));
            held_ = end - 1;
            next_ = end;
        }
        return done_;
    }

private:
    double* y_;
    std::size_t rows_, w_, k_, blocks_, per_tile_;
    std::vector<double> pre_, suf_;
    std::size_t held_ = 0;  // first block in the buffers
    std::size_t next_ = 0;  // first block not yet scanned
    std::size_t done_ = 0;  // rows written
};

// Whether the tiles serve a window of w rows (> 1) over `rows` rows: short
// windows, and longer ones whose tile buffers take no more than a column.
inline bool tiles_serve(std::size_t w, std::size_t rows) {
    return w <= kTiledWindow || 2 * (kMinTileBlocks + 1) * w <= rows;
}

}  // namespace orvane::core::tiles
