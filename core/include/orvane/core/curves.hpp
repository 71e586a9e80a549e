// Tolerance bands around the reference curves of the ramp and first-order
// predicates, sampled at the signal's own time stamps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvane/core/types.hpp"

namespace orvane::core {

// Band of half width `tol` around the straight ramp through (t[0], v0)
// rising by `slope` per second: with r = v0 + (t[k] - t[0]) / 1 s * slope,
// upper[k] = r + tol and lower[k] = r - tol. Following the stamps, not the
// sample positions, it stays straight on an uneven grid. Returns true when
// some edge may be NaN (a parameter is not finite).
//
// With `sv` and `inside`, it also counts, in the same pass, the samples sv
// (n of them, on the stamps t) that lie in [lower, upper], both ends
// included, into *inside, as count_inside() would count them on this band;
// or sets *inside to kNotCounted when a sample is NaN (its value comes from its
// neighbours: count_inside()'s job). The count stands for the band as
// written; a band with NaN edges still has to be filled before it is judged.
bool ramp_band(const std::int64_t* t, std::size_t n, double v0, double slope, double tol,
               double* upper, double* lower, const double* sv = nullptr,
               std::size_t* inside = nullptr) noexcept;

// The same around the response of a first-order system from `init` towards
// `final_value` with time constant `tau` seconds, started at t[0]:
// r = final + (init - final) * exp(-(t[k] s - t[0] s) / tau).
// exp is computed within 1 ulp. Returns true when some edge may be NaN, and
// counts as ramp_band() does. Throws std::invalid_argument for a tau of 0,
// which has no response.
bool first_order_band(const std::int64_t* t, std::size_t n, double init, double final_value,
                      double tau, double tol, double* upper, double* lower,
                      const double* sv = nullptr, std::size_t* inside = nullptr);

}  // namespace orvane::core
