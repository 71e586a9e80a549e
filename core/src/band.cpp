#include "orvane/core/band.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dispatch.hpp"
#include "nan_scan.hpp"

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

// join_band() with or without filling the rows between the reference's
// samples; with `sv` (n > 0 samples), counts the rows whose signal value lies
// inside the band (the signal interpolated by time at the reference's own
// rows, as count_inside() takes it) and the NaN samples.
void join_rows(const std::int64_t* a, std::size_t n, const std::int64_t* b, const double* bv,
               std::size_t m, double tol, std::int64_t* out_t, double* upper, double* lower,
               bool fill, const double* sv, std::size_t& inside, std::size_t& nan_samples) {
    // The band's edges at the reference rows around the signal's rows to
    // come, and their slopes.
    double x0 = 0.0, x1 = 0.0, u0 = 0.0, u1 = 0.0, l0 = 0.0, l1 = 0.0, su = 0.0, sl = 0.0;
    std::size_t i = 0, j = 0, r = 0;
    inside = 0;
    nan_samples = 0;
    while (i < n || j < m) {
        double s = kNaN;  // the signal's value on this row, with `sv`
        if (j == m || (i < n && a[i] < b[j])) {
            const std::int64_t x = a[i];
            out_t[r] = x;
            if (!fill) {
                upper[r] = kNaN;
                lower[r] = kNaN;
            } else if (j == 0 || j == m) {
                // Before the first or after the last reference row: its value.
                const double v = bv[j == 0 ? 0 : m - 1];
                upper[r] = v + tol;
                lower[r] = v - tol;
            } else {
                const double xd = static_cast<double>(x);
                upper[r] = along(su, xd, x0, u0, x1, u1);
                lower[r] = along(sl, xd, x0, l0, x1, l1);
            }
            if (sv != nullptr) {
                s = sv[i];
                nan_samples += static_cast<std::size_t>(s != s);
            }
            ++i;
        } else {
            if (sv != nullptr) {
                if (i < n && a[i] == b[j]) {
                    s = sv[i];
                    nan_samples += static_cast<std::size_t>(s != s);
                } else if (i == 0 || i == n) {
                    s = sv[i == 0 ? 0 : n - 1];
                } else {
                    // Between the signal's samples i - 1 and i, by time.
                    const double sx0 = static_cast<double>(a[i - 1]);
                    const double sx1 = static_cast<double>(a[i]);
                    s = along((sv[i] - sv[i - 1]) / (sx1 - sx0), static_cast<double>(b[j]), sx0,
                              sv[i - 1], sx1, sv[i]);
                }
            }
            if (i < n && a[i] == b[j]) {
                ++i;
            }
            out_t[r] = b[j];
            upper[r] = bv[j] + tol;
            lower[r] = bv[j] - tol;
            ++j;
            if (fill && j < m) {
                x0 = static_cast<double>(b[j - 1]);
                x1 = static_cast<double>(b[j]);
                u0 = bv[j - 1] + tol;
                u1 = bv[j] + tol;
                l0 = bv[j - 1] - tol;
                l1 = bv[j] - tol;
                su = (u1 - u0) / (x1 - x0);
                sl = (l1 - l0) / (x1 - x0);
            }
        }
        if (sv != nullptr) {
            inside += static_cast<std::size_t>((s >= lower[r]) & (s <= upper[r]));
        }
        ++r;
    }
}

}  // namespace

void join_band(const std::int64_t* a, std::size_t n, const std::int64_t* b, const double* bv,
               std::size_t m, double tol, std::int64_t* out_t, double* upper, double* lower,
               const double* sv, std::size_t* inside) {
    // With a number on every edge at the reference's rows, the rows between
    // them are filled here, as interpolate_by_time() would fill them (the
    // same line through the same two rows), which saves the caller's pass.
    // A line between infinities of opposite signs comes out NaN on every
    // row between them, which a later fill leaves as it is.
    bool fill = m > 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double u = bv[j] + tol, l = bv[j] - tol;
        fill &= (u == u) & (l == l);
    }
    const double* counted = (fill && n > 0 && inside != nullptr) ? sv : nullptr;
    std::size_t in = 0, nan_samples = 0;
    join_rows(a, n, b, bv, m, tol, out_t, upper, lower, fill, counted, in, nan_samples);
    if (inside != nullptr) {
        *inside = (counted != nullptr && nan_samples == 0) ? in : kNotCounted;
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
