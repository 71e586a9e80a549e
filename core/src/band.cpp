#include "orvane/core/band.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvane::core {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void require_strictly_ascending(const std::int64_t* t, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        if (t[i] <= t[i - 1]) {
            throw std::invalid_argument(
                "time stamps must be unique and in ascending order to join a "
                "signal with its reference");
        }
    }
}

// Branch-free within chunks, so that the compiler vectorises the common
// case (no NaN), yet stops soon after the first NaN.
bool any_nan(const double* y, std::size_t n) {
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

// Value at time x of the line through (x0, y0) and (x1, y1) of the given
// slope, x0 < x < x1, computed exactly as NumPy's `interp` does (including
// its retry from the right end when the left form gives NaN).
inline double along(double slope, double x, double x0, double y0, double x1,
                    double y1) {
    double r = slope * (x - x0) + y0;
    if (std::isnan(r)) {
        r = slope * (x - x1) + y1;
        if (std::isnan(r) && y0 == y1) {
            r = y0;
        }
    }
    return r;
}

// Fill value at time x given the last non-NaN point before it (index pv,
// `none` when there is none) and the first one after it (nv).
inline double fill_value(std::int64_t x, const std::int64_t* t, const double* y,
                         std::size_t pv, std::size_t nv, std::size_t none) {
    if (pv == none && nv == none) {
        return kNaN;
    }
    if (pv == none) {
        return y[nv];
    }
    if (nv == none) {
        return y[pv];
    }
    if (t[nv] == x) {
        return y[nv];
    }
    if (t[pv] == x) {
        return y[pv];
    }
    const double x0 = static_cast<double>(t[pv]), x1 = static_cast<double>(t[nv]);
    return along((y[nv] - y[pv]) / (x1 - x0), static_cast<double>(x), x0, y[pv], x1, y[nv]);
}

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
void rolling_with_deque(double* y, std::size_t rows, std::size_t window,
                        Keep keep) {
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
// (`forward`) or from its end. The blocks are independent chains, so four at
// a time keep the processor busy. `out` may be `in`.
template <bool Max>
void block_scan(const double* in, double* out, std::size_t rows, std::size_t w,
                bool forward) {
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

// The window of row i spans at most two blocks of `window` rows: its extreme
// is that of the suffix of the first block and of the prefix of the second
// (van Herk / Gil-Werman). O(rows) without data-dependent branches, for
// columns without NaN; one extra column for the prefixes.
template <bool Max>
void rolling_with_blocks(double* y, std::size_t rows, std::size_t window) {
    const std::size_t w = window;
    const std::size_t k = (w - 1) / 2;
    std::unique_ptr<double[]> prefix(new double[rows]);
    block_scan<Max>(y, prefix.get(), rows, w, true);
    block_scan<Max>(y, y, rows, w, false);  // y now holds the suffixes
    // Downwards: the suffix at a <= i is read before row a is written.
    std::size_t i = rows - 1;
    std::size_t a = (i + k + 1 >= w) ? i + k + 1 - w : 0;
    std::size_t b = rows - 1;
    std::size_t a_blk = a / w, a_off = a % w, b_blk = b / w, b_off = b % w;
    // One row back, keeping its block and its offset in the block.
    const auto step_back = [w](std::size_t& pos, std::size_t& blk, std::size_t& off) {
        --pos;
        if (off == 0) {
            off = w - 1;
            --blk;
        } else {
            --off;
        }
    };
    for (;;) {
        if (a_blk == b_blk) {
            // Within one block the window starts at the block (clipped at
            // the start, or a whole block) or ends at the last row.
            y[i] = a_off == 0 ? prefix[b] : y[a];
        } else {
            y[i] = extreme<Max>(y[a], prefix[b]);
        }
        if (i == 0) {
            break;
        }
        --i;
        if (i + k + 1 >= w && a > 0) {
            step_back(a, a_blk, a_off);
        }
        if (i + k < rows - 1) {
            step_back(b, b_blk, b_off);
        }
    }
}

template <bool Max, class Keep>
void rolling_centred(double* y, std::size_t rows, std::size_t window,
                     Keep keep) {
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
    } else {
        rolling_with_blocks<Max>(y, rows, window);
    }
}

}  // namespace

std::size_t union_size(const std::int64_t* a, std::size_t n,
                       const std::int64_t* b, std::size_t m) {
    require_strictly_ascending(a, n);
    require_strictly_ascending(b, m);
    std::size_t i = 0, j = 0, rows = 0;
    while (i < n && j < m) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++i;
            ++j;
        }
        ++rows;
    }
    return rows + (n - i) + (m - j);
}

void join_band(const std::int64_t* a, std::size_t n, const std::int64_t* b,
               const double* bv, std::size_t m, double tol,
               std::int64_t* out_t, double* upper, double* lower) {
    std::size_t i = 0, j = 0, r = 0;
    while (i < n || j < m) {
        if (j == m || (i < n && a[i] < b[j])) {
            out_t[r] = a[i++];
            upper[r] = kNaN;
            lower[r] = kNaN;
        } else {
            if (i < n && a[i] == b[j]) {
                ++i;
            }
            out_t[r] = b[j];
            upper[r] = bv[j] + tol;
            lower[r] = bv[j] - tol;
            ++j;
        }
        ++r;
    }
}

void offset_band(const double* ref, std::size_t n, double tol, double* upper,
                 double* lower) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        upper[i] = ref[i] + tol;
        lower[i] = ref[i] - tol;
    }
}

void interpolate_by_time(const std::int64_t* t, std::size_t rows, double* y) {
    if (!any_nan(y, rows)) {
        return;
    }
    std::size_t p = 0;  // the last non-NaN row so far
    while (p < rows && std::isnan(y[p])) {
        ++p;
    }
    if (p == rows) {
        return;
    }
    // The order of the stamps is checked on the way; the caller gets no
    // result when it fails, so what was written meanwhile does not matter.
    bool descending = false;
    for (std::size_t i = 0; i < p; ++i) {
        y[i] = y[p];
        descending |= t[i + 1] < t[i];
    }
    for (;;) {
        std::size_t q = p + 1;  // the next non-NaN row
        while (q < rows && std::isnan(y[q])) {
            ++q;
        }
        for (std::size_t i = p + 1; i < std::min(q + 1, rows); ++i) {
            descending |= t[i] < t[i - 1];
        }
        if (descending) {
            throw std::invalid_argument(
                "time stamps must be in ascending order to interpolate by time");
        }
        if (q == rows) {
            for (std::size_t i = p + 1; i < rows; ++i) {
                y[i] = y[p];
            }
            return;
        }
        if (q > p + 1) {
            // One slope per gap, as NumPy's interp precomputes them.
            const double x0 = static_cast<double>(t[p]), y0 = y[p];
            const double x1 = static_cast<double>(t[q]), y1 = y[q];
            const double slope = (y1 - y0) / (x1 - x0);
            for (std::size_t i = p + 1; i < q; ++i) {
                if (t[i] == t[q]) {
                    y[i] = y1;
                } else if (t[i] == t[p]) {
                    y[i] = y0;
                } else {
                    y[i] = along(slope, static_cast<double>(t[i]), x0, y0, x1, y1);
                }
            }
        }
        p = q;
    }
}

void rolling_max_centred(double* y, std::size_t rows, std::size_t window) {
    rolling_centred<true>(y, rows, window, [](double a, double b) { return a > b; });
}

void rolling_min_centred(double* y, std::size_t rows, std::size_t window) {
    rolling_centred<false>(y, rows, window, [](double a, double b) { return a < b; });
}

namespace {

struct ArrayBand {
    const double* upper;
    const double* lower;
    double up(std::size_t r) const { return upper[r]; }
    double low(std::size_t r) const { return lower[r]; }
};

struct ConstantBand {
    double upper;
    double lower;
    double up(std::size_t) const { return upper; }
    double low(std::size_t) const { return lower; }
};

template <class Band>
std::size_t count_rows(const std::int64_t* t, std::size_t rows, Band band,
                       const std::int64_t* st, const double* sv, std::size_t n) {
    if (t == st && rows == n) {
        // The rows are the samples: one branch-free pass, which is the count
        // unless a NaN sample (counted outside here) has to take its
        // neighbours' value. Counting in eight lanes of doubles (exact below
        // 2^53) lets the compiler vectorise.
        constexpr std::size_t lanes = 8;
        double in[lanes] = {};
        std::size_t r = 0;
        for (; r + lanes <= rows; r += lanes) {
            for (std::size_t k = 0; k < lanes; ++k) {
                const double s = sv[r + k];
                in[k] += ((s >= band.low(r + k)) & (s <= band.up(r + k))) ? 1.0 : 0.0;
            }
        }
        for (; r < rows; ++r) {
            const double s = sv[r];
            in[0] += ((s >= band.low(r)) & (s <= band.up(r))) ? 1.0 : 0.0;
        }
        double inside = 0.0;
        for (std::size_t k = 0; k < lanes; ++k) {
            inside += in[k];
        }
        // Every sample inside leaves no room for a NaN.
        if (static_cast<std::size_t>(inside) == n || !any_nan(sv, n)) {
            return static_cast<std::size_t>(inside);
        }
    }
    const std::size_t none = n;
    std::size_t j = 0;        // next signal sample to meet
    std::size_t pv = none;    // last non-NaN sample already met
    std::size_t nv = 0;       // first non-NaN sample at or after a position
    bool filled = false;
    bool ascending = true;
    std::size_t inside = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0 && t[r] < t[r - 1]) {
            ascending = false;
        }
        double s;
        std::size_t gap_from;  // first sample that may lie after this row
        if (j < n && st[j] == t[r]) {
            s = sv[j];
            if (!std::isnan(s)) {
                pv = j;
                ++j;
                if (s >= band.low(r) && s <= band.up(r)) {
                    ++inside;
                }
                continue;
            }
            gap_from = ++j;
        } else {
            if (j < n && st[j] < t[r]) {
                throw std::invalid_argument(
                    "the signal's time stamps are not among the rows");
            }
            gap_from = j;
        }
        if (nv != none && nv < gap_from) {
            nv = gap_from;
        }
        while (nv < n && std::isnan(sv[nv])) {
            ++nv;
        }
        if (nv == n) {
            nv = none;
        }
        s = fill_value(t[r], st, sv, pv, nv, none);
        filled = true;
        if (s >= band.low(r) && s <= band.up(r)) {
            ++inside;
        }
    }
    if (j != n) {
        throw std::invalid_argument(
            "the signal's time stamps are not among the rows");
    }
    if (filled && !ascending && pv != none) {
        throw std::invalid_argument(
            "time stamps must be in ascending order to interpolate by time");
    }
    return inside;
}

}  // namespace

std::size_t count_inside(const std::int64_t* t, std::size_t rows,
                         const double* upper, const double* lower,
                         const std::int64_t* st, const double* sv,
                         std::size_t n) {
    return count_rows(t, rows, ArrayBand{upper, lower}, st, sv, n);
}

std::size_t count_between(const std::int64_t* st, const double* sv,
                          std::size_t n, double low, double high) {
    return count_rows(st, n, ConstantBand{high, low}, st, sv, n);
}

}  // namespace orvane::core
