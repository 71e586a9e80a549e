// The kernels' rules written out plainly, one sample at a time, for the tests
// and the fuzz target to hold the kernels to: the region and crossing search,
// the join of two axes, the fill by time, the widening in time and the count
// of the rows inside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "orvane/core/region.hpp"

namespace orvane::core::plain {

// Region bits of one value by the documented column rules, written out
// plainly. Each bound is compared on its own: with low > high, a value
// between them is both above and below, and none is at.
template <class T>
inline unsigned regions_of(T x, T low, T high, Split split) {
    if (x != x) {
        return 0;
    }
    const bool above = split == Split::falling ? x >= high : x > high;
    const bool below = split == Split::rising ? x <= low : x < low;
    if (!above && !below) {
        return kAt;
    }
    return (above ? kAbove | kOutside : 0u) | (below ? kBelow | kOutside : 0u);
}

template <class T>
inline std::vector<std::uint8_t> oracle_regions(const std::vector<T>& v, T low, T high, Split split,
                                                unsigned region, unsigned from) {
    std::vector<std::uint8_t> out(v.size(), 0);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const bool here = (regions_of(v[i], low, high, split) & region) != 0;
        const bool before =
            from == 0 || (i > 0 && (regions_of(v[i - 1], low, high, split) & from) != 0);
        out[i] = here && before;
    }
    return out;
}

template <class T>
inline std::vector<std::uint8_t> oracle_crossings(const std::vector<T>& v, T t, bool up,
                                                  bool down) {
    std::vector<std::uint8_t> out(v.size(), 0);
    for (std::size_t i = 1; i < v.size(); ++i) {
        out[i] = (up && v[i] >= t && v[i - 1] < t) || (down && v[i] <= t && v[i - 1] > t);
    }
    return out;
}

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The same double, NaN being the same as NaN.
inline bool same(double x, double y) {
    return (x != x && y != y) || x == y;
}

// The same bits.
inline bool same_bits(double x, double y) {
    std::uint64_t a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    return a == b || (x != x && y != y);
}

// NumPy's `interp` at x between (x0, y0) and (x1, y1), x0 < x < x1: the
// left form, or, when it gives NaN, the right one, or y0 when both ends
// hold the same value.
inline double numpy_interp(double x, double x0, double y0, double x1, double y1) {
    const double slope = (y1 - y0) / (x1 - x0);
    double r = slope * (x - x0) + y0;
    if (r != r) {
        r = slope * (x - x1) + y1;
        if (r != r && y0 == y1) {
            r = y0;
        }
    }
    return r;
}

// The NaN cells of y filled by time from the nearest non-NaN cells around
// them (the nearest one's value at the ends; all NaN stays NaN). Stamps in
// ascending order.
inline void fill_by_time(const std::vector<std::int64_t>& t, std::vector<double>& y) {
    const std::vector<double> known = y;
    const std::size_t rows = t.size(), none = rows;
    for (std::size_t r = 0; r < rows; ++r) {
        if (known[r] == known[r]) {
            continue;
        }
        std::size_t p = none, q = none;
        for (std::size_t k = r; k-- > 0;) {
            if (known[k] == known[k]) {
                p = k;
                break;
            }
        }
        for (std::size_t k = r + 1; k < rows; ++k) {
            if (known[k] == known[k]) {
                q = k;
                break;
            }
        }
        if (p == none && q == none) {
            continue;
        }
        if (p == none || q == none) {
            y[r] = known[p == none ? q : p];
            continue;
        }
        y[r] = numpy_interp(static_cast<double>(t[r]), static_cast<double>(t[p]), known[p],
                            static_cast<double>(t[q]), known[q]);
    }
}

// Row i takes the extreme of rows i + k - window + 1 .. i + k (k = (window -
// 1) / 2) that exist, NaN skipped; NaN when the window holds nothing else.
inline std::vector<double> rolling(const std::vector<double>& y, std::size_t window, bool max) {
    const std::size_t rows = y.size(), k = (window - 1) / 2;
    std::vector<double> out(rows, kNaN);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t from = i + k + 1 >= window ? i + k + 1 - window : 0;
        const std::size_t to = std::min(i + k, rows - 1);
        for (std::size_t x = from; x <= to; ++x) {
            const double v = y[x];
            if (v == v && (out[i] != out[i] || (max ? v > out[i] : v < out[i]))) {
                out[i] = v;
            }
        }
    }
    return out;
}

struct Table {
    std::vector<std::int64_t> t;
    std::vector<double> upper, lower;
    std::vector<double> signal;  // the signal's value on every row
};

// The signal's (a, sv) and the reference's (b, bv) axes joined (both
// strictly ascending), the band bv +/- tol on the reference's rows and
// filled by time between them, and the signal's value on every row: its
// sample, or, where it has none or a NaN one, the signal filled by time.
inline Table join(const std::vector<std::int64_t>& a, const std::vector<double>& sv,
                  const std::vector<std::int64_t>& b, const std::vector<double>& bv, double tol) {
    Table out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out.t));
    const std::size_t rows = out.t.size();
    out.upper.assign(rows, kNaN);
    out.lower.assign(rows, kNaN);
    out.signal.assign(rows, kNaN);
    for (std::size_t r = 0, i = 0, j = 0; r < rows; ++r) {
        // The signal is filled by time from its own samples only.
        if (i < a.size() && a[i] == out.t[r]) {
            out.signal[r] = sv[i++];
        }
        if (j < b.size() && b[j] == out.t[r]) {
            out.upper[r] = bv[j] + tol;
            out.lower[r] = bv[j] - tol;
            ++j;
        }
    }
    fill_by_time(out.t, out.upper);
    fill_by_time(out.t, out.lower);
    fill_by_time(out.t, out.signal);
    return out;
}

// Rows whose signal value lies in [lower, upper] (NaN is outside).
inline std::size_t count_inside(const Table& table) {
    std::size_t inside = 0;
    for (std::size_t r = 0; r < table.t.size(); ++r) {
        const double s = table.signal[r];
        inside += s >= table.lower[r] && s <= table.upper[r];
    }
    return inside;
}

// The matches a mask marks, and the first one (mask.size() when none).
inline std::size_t count_of(const std::vector<std::uint8_t>& mask) {
    std::size_t c = 0;
    for (auto x : mask)
        c += x;
    return c;
}

inline std::size_t first_of(const std::vector<std::uint8_t>& mask) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i])
            return i;
    }
    return mask.size();
}

}  // namespace orvane::core::plain
