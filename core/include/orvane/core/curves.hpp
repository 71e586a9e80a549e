// Reference curves of the ramp and first-order predicates, sampled at the
// signal's own time stamps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::core {

// Straight ramp through (t[0], v0) rising by `slope` per second:
// out[k] = v0 + (t[k] - t[0]) / 1 s * slope. Following the stamps, not the
// sample positions, it stays straight on an uneven grid.
void ramp_curve(const std::int64_t* t, std::size_t n, double v0, double slope,
                double* out) noexcept;

// Response of a first-order system from `init` towards `final_value` with
// time constant `tau` seconds, started at t[0]:
// out[k] = final + (init - final) * exp(-(t[k] s - t[0] s) / tau).
// Throws std::invalid_argument for a tau of 0, which has no response.
void first_order_curve(const std::int64_t* t, std::size_t n, double init,
                       double final_value, double tau, double* out);

}  // namespace orvane::core
