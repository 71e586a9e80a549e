#include "orvane/core/band.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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

// Value at time x of the line through (x0, y0) and (x1, y1), x0 < x < x1,
// computed exactly as NumPy's `interp` does (including its retry from the
// right end when the left form gives NaN).
inline double between(double x, double x0, double y0, double x1, double y1) {
    const double slope = (y1 - y0) / (x1 - x0);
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
    if (nv == none || t[pv] == x) {
        return y[pv];
    }
    if (t[nv] == x) {
        return y[nv];
    }
    return between(static_cast<double>(x), static_cast<double>(t[pv]), y[pv],
                   static_cast<double>(t[nv]), y[nv]);
}

// Monotonic deque of (position, value) pairs in a ring of fixed capacity.
struct Deque {
    struct Item {
        std::size_t pos;
        double value;
    };
    std::vector<Item> ring;
    std::size_t head = 0;
    std::size_t size = 0;

    explicit Deque(std::size_t capacity) : ring(capacity) {}
    Item& front() { return ring[head]; }
    Item& back() { return ring[(head + size - 1) % ring.size()]; }
    void pop_front() {
        head = (head + 1) % ring.size();
        --size;
    }
    void pop_back() { --size; }
    void push_back(Item item) {
        ring[(head + size) % ring.size()] = item;
        ++size;
    }
};

template <class Keep>  // Keep(a, b): a stays ahead of a later b
void rolling_centred(double* y, std::size_t rows, std::size_t window,
                     Keep keep) {
    if (window == 0) {
        throw std::invalid_argument("a rolling window needs at least one row");
    }
    if (rows == 0) {
        return;
    }
    // Any window of 2 * rows or more covers every row from every row.
    if (window > 2 * rows) {
        window = 2 * rows;
    }
    const std::size_t k = (window - 1) / 2;
    Deque dq(std::min(window, rows));
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        // Expire first, so the deque never holds more than `window` items.
        const std::size_t lo = (i + k + 1 >= window) ? i + k + 1 - window : 0;
        while (dq.size > 0 && dq.front().pos < lo) {
            dq.pop_front();
        }
        const std::size_t hi = std::min(i + k, rows - 1);
        for (; next <= hi; ++next) {
            const double v = y[next];
            if (std::isnan(v)) {
                continue;
            }
            while (dq.size > 0 && !keep(dq.back().value, v)) {
                dq.pop_back();
            }
            dq.push_back({next, v});
        }
        y[i] = dq.size > 0 ? dq.front().value : kNaN;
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

bool is_ascending(const std::int64_t* t, std::size_t n) noexcept {
    for (std::size_t i = 1; i < n; ++i) {
        if (t[i] < t[i - 1]) {
            return false;
        }
    }
    return true;
}

void interpolate_by_time(const std::int64_t* t, std::size_t rows, double* y) {
    std::size_t first_valid = rows;
    bool has_gap = false;
    for (std::size_t i = 0; i < rows; ++i) {
        if (std::isnan(y[i])) {
            has_gap = true;
        } else if (first_valid == rows) {
            first_valid = i;
        }
    }
    if (!has_gap || first_valid == rows) {
        return;
    }
    if (!is_ascending(t, rows)) {
        throw std::invalid_argument(
            "time stamps must be in ascending order to interpolate by time");
    }
    const std::size_t none = rows;
    std::size_t pv = none;  // last non-NaN row before the current one
    std::size_t nv = first_valid;
    for (std::size_t i = 0; i < rows; ++i) {
        if (!std::isnan(y[i])) {
            pv = i;
            continue;
        }
        if (nv != none && nv < i) {
            nv = i + 1;
            while (nv < rows && std::isnan(y[nv])) {
                ++nv;
            }
            if (nv == rows) {
                nv = none;
            }
        }
        y[i] = fill_value(t[i], t, y, pv, nv, none);
    }
}

void rolling_max_centred(double* y, std::size_t rows, std::size_t window) {
    rolling_centred(y, rows, window, [](double a, double b) { return a > b; });
}

void rolling_min_centred(double* y, std::size_t rows, std::size_t window) {
    rolling_centred(y, rows, window, [](double a, double b) { return a < b; });
}

std::size_t count_inside(const std::int64_t* t, std::size_t rows,
                         const double* upper, const double* lower,
                         const std::int64_t* st, const double* sv,
                         std::size_t n) {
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
                if (s >= lower[r] && s <= upper[r]) {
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
        if (s >= lower[r] && s <= upper[r]) {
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

}  // namespace orvane::core
