// Reduction of a long sampled curve to what a figure can show: the time span
// is cut into equal columns (a small multiple of the axes' width in pixels)
// and each column keeps only the samples that decide its picture, so a figure
// of millions of samples draws a few thousand points and every extreme stays
// visible.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvane/core/types.hpp"

namespace orvane::core {

// Most samples one column keeps.
inline constexpr std::size_t kKeptPerColumn = 7;

// Room the positions need: never more than the samples themselves.
constexpr std::size_t reduced_capacity(std::size_t n, std::size_t columns) noexcept {
    return columns != 0 && n / columns < kKeptPerColumn ? n : kKeptPerColumn * columns;
}

// Positions of the samples of a line that keep its picture. The span from the
// first to the last stamp is cut into `columns` equal columns; a column holds
// the samples whose stamps fall into it (the last stamp belongs to the last
// column) and a column without samples keeps nothing. Each column keeps its
// first and its last sample (NaN or not, so the line breaks where the curve
// does), its smallest and its largest value (NaN skipped; the first of equal
// ones), and, when a NaN follows or precedes values inside it, its first NaN
// with the values right before and after that NaN. Writes the positions in
// ascending order, each once, to `keep` (room for reduced_capacity()) and
// returns their count; or kNotCounted when the time stamps are not in
// ascending order, when an integer stamp is the smallest of its type (a
// missing time of a time index), or when floating-point stamps are not all
// numbers or not finite at the ends: such a curve is drawn as it is. Throws
// std::invalid_argument for zero columns.
template <class Time>
std::size_t reduce_line(const Time* t, const double* y, std::size_t n, std::size_t columns,
                        std::size_t* keep);

// The same for a filled band between `upper` and `lower`: each column keeps
// its first and last sample, the sample of its largest upper and of its
// smallest lower bound, and the first gap as above; a sample is missing
// (a gap in the fill) when either bound is NaN.
template <class Time>
std::size_t reduce_band(const Time* t, const double* upper, const double* lower, std::size_t n,
                        std::size_t columns, std::size_t* keep);

}  // namespace orvane::core
