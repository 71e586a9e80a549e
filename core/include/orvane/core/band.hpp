// Tolerance band around a reference signal: joining the signal's and the
// reference's time axes, filling the band's gaps by time and counting the
// signal samples that lie inside (its widening in time is in rolling.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvane/core/types.hpp"

namespace orvane::core {

// Number of distinct stamps in the union of two strictly ascending axes of
// nanosecond stamps. Throws std::invalid_argument when an axis is not
// strictly ascending: rows of a joined table are only well defined for
// unique, ordered stamps.
std::size_t union_size(const std::int64_t* a, std::size_t n, const std::int64_t* b, std::size_t m);

// Joins the signal's axis `a` (n stamps) with the reference's axis `b` and
// values `bv` (m samples): writes the union of the stamps to `out_t` and, at
// every row holding a reference sample, bv + tol to `upper` and bv - tol to
// `lower`. The other rows get what interpolate_by_time() fills in, bit for
// bit, when no edge at a reference row is NaN, and NaN otherwise (for
// interpolate_by_time() to fill). The outputs hold union_size() rows.
//
// With `sv` (the signal's n samples) and `inside`, it also counts the rows
// inside the band as count_inside() would count them on the band it writes,
// into *inside; or sets *inside to kNotCounted when it could not (a row left
// NaN for the caller's fill, or a NaN sample, whose value comes from its
// neighbours). A count given means the band needs no fill.
void join_band(const std::int64_t* a, std::size_t n, const std::int64_t* b, const double* bv,
               std::size_t m, double tol, std::int64_t* out_t, double* upper, double* lower,
               const double* sv = nullptr, std::size_t* inside = nullptr);

// join_band() with the widening in time that rolling_max_centred() and
// rolling_min_centred() give the upper and lower edge over `window` rows,
// and the count of the rows inside the widened band, in one pass: the rows
// are joined, filled, widened and counted a cache-sized stretch at a time.
// `rows` is union_size(), which checks the axes.
// Returns whether the band written is complete: filled (and widened when
// the window holds more than one row). Where that takes a column with NaN
// or a window longer than the tiles serve, it only joins as join_band()
// does and returns false (its count is then that of the band unwidened);
// the caller fills, widens and counts. *inside is set as join_band() sets
// it. Throws std::invalid_argument for a window of 0 or when the axes do
// not join into `rows` rows.
bool join_widen_band(const std::int64_t* a, std::size_t n, const std::int64_t* b, const double* bv,
                     std::size_t m, double tol, std::size_t rows, std::size_t window,
                     std::int64_t* out_t, double* upper, double* lower, const double* sv = nullptr,
                     std::size_t* inside = nullptr);

// Band of half width tol around a reference given row by row.
void offset_band(const double* ref, std::size_t n, double tol, double* upper,
                 double* lower) noexcept;

// Fills every NaN cell of y by linear interpolation in time between the
// nearest non-NaN cells around it, with the exact arithmetic of NumPy's
// `interp` (the values agree bit for bit); cells before the first or after
// the last non-NaN cell take that cell's value; a column without any value
// stays NaN. Throws std::invalid_argument when a gap has to be filled on a
// time axis that is not ascending.
void interpolate_by_time(const std::int64_t* t, std::size_t rows, double* y);

// Counts the rows whose signal value lies in [lower, upper], both ends
// included (NaN anywhere counts as outside). The rows are the stamps `t`; the
// signal's stamps `st` are a subsequence of them (the same array when the
// rows are the signal's own samples). The signal value of a row is its
// sample, or, where the row has no sample or a NaN one, the signal
// interpolated by time as interpolate_by_time() would fill it.
std::size_t count_inside(const std::int64_t* t, std::size_t rows, const double* upper,
                         const double* lower, const std::int64_t* st, const double* sv,
                         std::size_t n);

// count_inside() for a band from `low` to `high` on every sample, the rows
// being the signal's own samples.
std::size_t count_between(const std::int64_t* st, const double* sv, std::size_t n, double low,
                          double high);

}  // namespace orvane::core
