#include "orvane/core/curves.hpp"

#include <cmath>
#include <stdexcept>

namespace orvane::core {

namespace {
constexpr double kNsPerSecond = 1e9;
}

void ramp_curve(const std::int64_t* t, std::size_t n, double v0, double slope,
                double* out) noexcept {
    if (n == 0) {
        return;
    }
    const std::int64_t t0 = t[0];
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = v0 + static_cast<double>(t[k] - t0) / kNsPerSecond * slope;
    }
}

void first_order_curve(const std::int64_t* t, std::size_t n, double init,
                       double final_value, double tau, double* out) {
    if (tau == 0.0) {
        throw std::invalid_argument("a first-order response needs a time constant other than 0");
    }
    if (n == 0) {
        return;
    }
    // The operations in this order keep the curve equal to the whole-array
    // form: the times are turned into seconds before t0 is taken off.
    const double span = init - final_value;
    const double t0 = static_cast<double>(t[0]) / kNsPerSecond;
    for (std::size_t k = 0; k < n; ++k) {
        const double elapsed = static_cast<double>(t[k]) / kNsPerSecond - t0;
        out[k] = final_value + span * std::exp(-elapsed / tau);
    }
}

}  // namespace orvane::core
