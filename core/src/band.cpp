#include "orvane/core/band.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <vector>

#include "dispatch.hpp"
#include "nan_scan.hpp"
#include "rolling_tiles.hpp"

namespace orvane::core {

namespace {

void require_strictly_ascending(const std::int64_t* t, std::size_t n) {
    if (any_in_chunks(1, n, [t](std::size_t i) { return t[i] <= t[i - 1]; })) {
        throw std::invalid_argument(
            "time stamps must be unique and in ascending order to join a "
            "signal with its reference");
    }
}

// Value at time x of the line through (x0, y0) and (x1, y1) of the given
// slope, x0 < x < x1, computed exactly as NumPy's `interp` does (including
// its retry from the right end when the left form gives NaN).
inline double along(double slope, double x, double x0, double y0, double x1, double y1) {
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
inline double fill_value(std::int64_t x, const std::int64_t* t, const double* y, std::size_t pv,
                         std::size_t nv, std::size_t none) {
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

}  // namespace

std::size_t union_size(const std::int64_t* a, std::size_t n, const std::int64_t* b, std::size_t m) {
    require_strictly_ascending(b, m);
    // The signal's axis is checked a chunk at a time just before the merge
    // walks through it, while the chunk is in cache.
    constexpr std::size_t chunk = 4096;
    std::size_t i = 0, j = 0, shared = 0;
    for (std::size_t start = 0; start < n; start += chunk) {
        const std::size_t end = std::min(start + chunk, n);
        require_strictly_ascending(a + (start > 0 ? start - 1 : 0),
                                   end - start + (start > 0 ? 1 : 0));
        // Every stamp of either axis makes a row; a shared one makes one row.
        for (; j < m && i < end; ++j) {
            while (i < end && a[i] < b[j]) {
                ++i;
            }
            if (i == end) {
                break;  // b[j] is met again with the next chunk
            }
            if (a[i] == b[j]) {
                ++shared;
                ++i;
            }
        }
    }
    return n + m - shared;
}

namespace {

// Whether the ascending stamps reach outside [0, 2^52), where
// small_to_double() would not convert them exactly.
bool outside_fast_range(const std::int64_t* a, std::size_t n) {
    return n > 0 && (a[0] < 0 || a[n - 1] >= (std::int64_t{1} << 52));
}

// Whether every edge at the reference's rows is a number (`finite`: and not
// infinite, so that no row between them comes out NaN either).
bool edges_are(const double* bv, std::size_t m, double tol, bool finite) {
    bool ok = true;
    for (std::size_t j = 0; j < m; ++j) {
        const double u = bv[j] + tol, l = bv[j] - tol;
        ok &= finite ? (u - u == 0.0) & (l - l == 0.0) : (u == u) & (l == l);
    }
    return ok;
}

// join_band(); returns whether it filled the rows between the reference's
// samples, so that its caller need not look at the edges again.
bool join_rows(const std::int64_t* a, std::size_t n, const std::int64_t* b, const double* bv,
               std::size_t m, double tol, std::int64_t* out_t, double* upper, double* lower,
               const double* sv, std::size_t* inside) {
    // With a number on every edge at the reference's rows, the rows between
    // them are filled here, as interpolate_by_time() would fill them (the
    // same line through the same two rows), which saves the caller's pass.
    // A line between infinities of opposite signs comes out NaN on every
    // row between them, which a later fill leaves as it is.
    const bool fill = m > 0 && edges_are(bv, m, tol, false);
    const double* counted = (fill && n > 0 && inside != nullptr) ? sv : nullptr;
    JoinWalk walk{a, n, b, bv, m, tol, out_t, upper, lower, fill, counted};
    walk.plain = outside_fast_range(a, n);
    ORVANE_DISPATCH(join_walk(walk, std::numeric_limits<std::size_t>::max()));
    if (inside != nullptr) {
        *inside = (counted != nullptr && walk.nan_samples == 0) ? walk.inside : kNotCounted;
    }
    return fill;
}

}  // namespace

void join_band(const std::int64_t* a, std::size_t n, const std::int64_t* b, const double* bv,
               std::size_t m, double tol, std::int64_t* out_t, double* upper, double* lower,
               const double* sv, std::size_t* inside) {
    join_rows(a, n, b, bv, m, tol, out_t, upper, lower, sv, inside);
}

bool join_widen_band(const std::int64_t* a, std::size_t n, const std::int64_t* b, const double* bv,
                     std::size_t m, double tol, std::size_t rows, std::size_t window,
                     std::int64_t* out_t, double* upper, double* lower, const double* sv,
                     std::size_t* inside) {
    if (window == 0) {
        throw std::invalid_argument("a rolling window needs at least one row");
    }
    // What the widening would do to a column of `rows` rows.
    window = std::min(window, 2 * rows);
    // The tiles take a column without NaN: finite edges at the reference's
    // rows leave none between them either.
    if (window <= 1 || m == 0 || !tiles::tiles_serve(window, rows) ||
        !edges_are(bv, m, tol, true)) {
        const bool filled = join_rows(a, n, b, bv, m, tol, out_t, upper, lower, sv, inside);
        return window <= 1 && filled;
    }
    tiles::RollingTiles<true> widen_up(upper, rows, window);
    tiles::RollingTiles<false> widen_low(lower, rows, window);
    // A tile's rows are joined, widened and counted while they are in cache;
    // the signal's values wait in a ring for the rows whose windows reach
    // into the next tile.
    const std::size_t tile = widen_up.tile_rows();
    std::size_t ring_size = 1;
    while (ring_size < tile + window) {
        ring_size *= 2;
    }
    const bool count = n > 0 && sv != nullptr && inside != nullptr;
    std::vector<double> ring(count ? ring_size : 0);
    JoinWalk walk{a, n, b, bv, m, tol, out_t, upper, lower, true, count ? sv : nullptr};
    walk.ring = count ? ring.data() : nullptr;
    walk.ring_mask = ring_size - 1;
    walk.plain = outside_fast_range(a, n);
    std::size_t counted = 0;
    double in = 0.0;
    while (counted < rows) {
        const std::size_t target = std::min(rows, walk.r + tile);
        ORVANE_DISPATCH(join_walk(walk, target));
        if (walk.r != target) {
            throw std::invalid_argument("the axes join into fewer rows than given");
        }
        const std::size_t done = widen_up.advance(walk.r);
        widen_low.advance(walk.r);
        if (count) {
            for (std::size_t r = counted; r < done; ++r) {
                const double s = ring[r & walk.ring_mask];
                in += ((s >= lower[r]) & (s <= upper[r])) ? 1.0 : 0.0;
            }
        }
        counted = done;
    }
    if (walk.i != n || walk.j != m) {
        throw std::invalid_argument("the axes join into more rows than given");
    }
    if (inside != nullptr) {
        *inside = (count && walk.nan_samples == 0) ? static_cast<std::size_t>(in) : kNotCounted;
    }
    return true;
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

namespace {

struct ArrayBand {
    const double* upper;
    const double* lower;
    double up(std::size_t r) const { return upper[r]; }
    double low(std::size_t r) const { return lower[r]; }
    BandPass count(const double* sv, std::size_t n) const noexcept {
        return ORVANE_DISPATCH(count_band(sv, n, upper, lower));
    }
};

struct ConstantBand {
    double upper;
    double lower;
    double up(std::size_t) const { return upper; }
    double low(std::size_t) const { return lower; }
    BandPass count(const double* sv, std::size_t n) const noexcept {
        return ORVANE_DISPATCH(count_band_between(sv, n, lower, upper));
    }
};

template <class Band>
std::size_t count_rows(const std::int64_t* t, std::size_t rows, Band band, const std::int64_t* st,
                       const double* sv, std::size_t n) {
    if (t == st && rows == n) {
        // The rows are the samples: one branch-free pass of the kernels,
        // which is the count unless a NaN sample (counted outside there) has
        // to take its neighbours' value.
        const BandPass pass = band.count(sv, n);
        if (pass.nan_samples == 0.0) {
            return static_cast<std::size_t>(pass.inside);
        }
    }
    const std::size_t none = n;
    std::size_t j = 0;      // next signal sample to meet
    std::size_t pv = none;  // last non-NaN sample already met
    std::size_t nv = 0;     // first non-NaN sample at or after a position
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
                throw std::invalid_argument("the signal's time stamps are not among the rows");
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
        throw std::invalid_argument("the signal's time stamps are not among the rows");
    }
    if (filled && !ascending && pv != none) {
        throw std::invalid_argument(
            "time stamps must be in ascending order to interpolate by time");
    }
    return inside;
}

}  // namespace

std::size_t count_inside(const std::int64_t* t, std::size_t rows, const double* upper,
                         const double* lower, const std::int64_t* st, const double* sv,
                         std::size_t n) {
    return count_rows(t, rows, ArrayBand{upper, lower}, st, sv, n);
}

std::size_t count_between(const std::int64_t* st, const double* sv, std::size_t n, double low,
                          double high) {
    return count_rows(st, n, ConstantBand{high, low}, st, sv, n);
}

}  // namespace orvane::core
