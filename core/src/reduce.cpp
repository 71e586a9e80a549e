#include "orvane/core/reduce.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace orvane::core {
namespace {

// Maps a stamp to its column; never decreasing in the stamp, so that the
// samples of one column are consecutive.
template <class Time>
class Columns {
public:
    Columns(Time t0, Time t1, std::size_t columns) : t0_(t0), last_(columns - 1) {
        const double span = offset(t1);
        scale_ = span > 0.0 ? static_cast<double>(columns) / span : 0.0;
    }

    std::size_t operator()(Time t) const noexcept {
        const double c = offset(t) * scale_;
        return c >= static_cast<double>(last_) ? last_ : static_cast<std::size_t>(c);
    }

    // A stamp below which no later column than `c` begins: samples below it
    // need no mapping. Kept a little short of the exact edge, so that
    // rounding never lets a sample of the next column slip below it.
    Time lower_edge_after(std::size_t c) const noexcept {
        if constexpr (std::is_integral_v<Time>) {
            // One stamp only, or the last column: no later column begins.
            if (c >= last_ || scale_ == 0.0) {
                return std::numeric_limits<Time>::max();
            }
            const double off = static_cast<double>(c + 1) / scale_ * (1.0 - 1e-9) - 2.0;
            if (!(off > 0.0)) {
                return t0_;
            }
            return static_cast<Time>(static_cast<std::uint64_t>(t0_) +
                                     static_cast<std::uint64_t>(off));
        } else {
            // Floating-point stamps are mapped one by one.
            (void)c;
            return -std::numeric_limits<Time>::infinity();
        }
    }

private:
    double offset(Time t) const noexcept {
        if constexpr (std::is_integral_v<Time>) {
            // Unsigned: exact for any t >= t0, even across the whole range.
            return static_cast<double>(static_cast<std::uint64_t>(t) -
                                       static_cast<std::uint64_t>(t0_));
        } else {
            return t - t0_;
        }
    }

    Time t0_;
    std::size_t last_;
    double scale_ = 0.0;
};

template <class Time>
bool reducible(const Time* t, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<Time>) {
        return std::isfinite(t[0]) && std::isfinite(t[n - 1]) && t[0] <= t[n - 1];
    } else {
        // The smallest stamp is how time indexes mark a missing time; a
        // missing time anywhere else already breaks the order.
        return t[0] != std::numeric_limits<Time>::min() && t[0] <= t[n - 1];
    }
}

// What one column keeps while its samples pass by.
struct Column {
    // kNotCounted: no such sample (yet).
    std::size_t first = kNotCounted, last = kNotCounted, lo = kNotCounted, hi = kNotCounted;
    std::size_t before_gap = kNotCounted, gap = kNotCounted, after_gap = kNotCounted;
    std::size_t last_value = kNotCounted;  // latest sample that is not missing
    double lo_v = 0.0, hi_v = 0.0;

    void missing(std::size_t i) noexcept {
        if (gap == kNotCounted) {
            gap = i;
            before_gap = last_value;
        }
    }

    void present(std::size_t i) noexcept {
        if (gap != kNotCounted && after_gap == kNotCounted) {
            after_gap = i;
        }
        last_value = i;
    }

    void low(std::size_t i, double v) noexcept {
        if (lo == kNotCounted || v < lo_v) {
            lo = i;
            lo_v = v;
        }
    }

    void high(std::size_t i, double v) noexcept {
        if (hi == kNotCounted || v > hi_v) {
            hi = i;
            hi_v = v;
        }
    }

    // Writes the kept positions in ascending order, each once.
    std::size_t emit(std::size_t* out) const noexcept {
        std::size_t p[kKeptPerColumn] = {first, last, lo, hi, before_gap, gap, after_gap};
        for (std::size_t k = 1; k < kKeptPerColumn; ++k) {
            const std::size_t v = p[k];
            std::size_t j = k;
            for (; j > 0 && p[j - 1] > v; --j) {
                p[j] = p[j - 1];
            }
            p[j] = v;
        }
        std::size_t m = 0;
        for (std::size_t k = 0; k < kKeptPerColumn && p[k] != kNotCounted; ++k) {
            if (m == 0 || out[m - 1] != p[k]) {
                out[m++] = p[k];
            }
        }
        return m;
    }
};

// One pass over the stamps: `take(column, i)` records sample i.
template <class Time, class Take>
std::size_t reduce(const Time* t, std::size_t n, std::size_t columns, std::size_t* keep,
                   Take take) {
    if (columns == 0) {
        throw std::invalid_argument("reduction needs at least one column");
    }
    if (n == 0) {
        return 0;
    }
    if (!reducible(t, n)) {
        return kNotCounted;
    }
    const Columns<Time> column_of(t[0], t[n - 1], columns);
    std::size_t written = 0;
    std::size_t current = column_of(t[0]);
    Time edge = column_of.lower_edge_after(current);
    Column col;
    col.first = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Written so that a NaN stamp fails the order test too.
        if (i > 0 && !(t[i - 1] <= t[i])) {
            return kNotCounted;
        }
        if (t[i] >= edge) {
            const std::size_t c = column_of(t[i]);
            if (c != current) {
                written += col.emit(keep + written);
                col = Column{};
                col.first = i;
                current = c;
                edge = column_of.lower_edge_after(current);
            }
        }
        col.last = i;
        take(col, i);
    }
    return written + col.emit(keep + written);
}

}  // namespace

template <class Time>
std::size_t reduce_line(const Time* t, const double* y, std::size_t n, std::size_t columns,
                        std::size_t* keep) {
    return reduce(t, n, columns, keep, [y](Column& col, std::size_t i) {
        const double v = y[i];
        if (std::isnan(v)) {
            col.missing(i);
            return;
        }
        col.present(i);
        col.low(i, v);
        col.high(i, v);
    });
}

template <class Time>
std::size_t reduce_band(const Time* t, const double* upper, const double* lower, std::size_t n,
                        std::size_t columns, std::size_t* keep) {
    return reduce(t, n, columns, keep, [upper, lower](Column& col, std::size_t i) {
        const double u = upper[i];
        const double l = lower[i];
        if (std::isnan(u) || std::isnan(l)) {
            col.missing(i);
            return;
        }
        col.present(i);
        col.low(i, l);
        col.high(i, u);
    });
}

template std::size_t reduce_line<std::int64_t>(const std::int64_t*, const double*, std::size_t,
                                               std::size_t, std::size_t*);
template std::size_t reduce_line<double>(const double*, const double*, std::size_t, std::size_t,
                                         std::size_t*);
template std::size_t reduce_band<std::int64_t>(const std::int64_t*, const double*, const double*,
                                               std::size_t, std::size_t, std::size_t*);
template std::size_t reduce_band<double>(const double*, const double*, const double*, std::size_t,
                                         std::size_t, std::size_t*);

}  // namespace orvane::core
