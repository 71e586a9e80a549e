#include "orvane/core/curves.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dispatch.hpp"

namespace orvane::core {

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr std::int64_t kTwo52 = std::int64_t{1} << 52;

// Exact conversion of 0 <= x < 2^52 through the bits of 2^52 + x, which
// the compiler vectorises where a plain 64-bit conversion would not be.
inline double small_to_double(std::int64_t x) {
    const std::uint64_t bits = static_cast<std::uint64_t>(x) | 0x4330000000000000ULL;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d - 4503599627370496.0;
}

bool any_not_finite(double a, double b, double c) {
    return !(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
}

}  // namespace

bool ramp_band(const std::int64_t* t, std::size_t n, double v0, double slope,
               double tol, double* upper, double* lower) noexcept {
    if (n == 0) {
        return false;
    }
    const std::int64_t t0 = t[0];
    // Stamps within 2^52 ns (52 days) after the first take the fast form;
    // any other stamp sends the whole column to the plain one.
    std::uint64_t far = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t d = static_cast<std::uint64_t>(t[k]) - static_cast<std::uint64_t>(t0);
        far |= d >> 52;
        const double r = v0 + small_to_double(static_cast<std::int64_t>(d & (kTwo52 - 1))) /
                                  kNsPerSecond * slope;
        upper[k] = r + tol;
        lower[k] = r - tol;
    }
    if (far != 0) {
        for (std::size_t k = 0; k < n; ++k) {
            const double r = v0 + static_cast<double>(t[k] - t0) / kNsPerSecond * slope;
            upper[k] = r + tol;
            lower[k] = r - tol;
        }
    }
    // Finite parameters give finite edges.
    return any_not_finite(v0, slope, tol);
}

bool first_order_band(const std::int64_t* t, std::size_t n, double init,
                      double final_value, double tau, double tol,
                      double* upper, double* lower) {
    if (tau == 0.0) {
        throw std::invalid_argument(
            "a first-order response needs a time constant other than 0");
    }
    if (n == 0) {
        return false;
    }
    // The operations in this order keep the curve equal to the whole-array
    // form: the times are turned into seconds before t0 is taken off.
    const double t0 = static_cast<double>(t[0]) / kNsPerSecond;
    const double span = init - final_value;
    bool nan = false;
    // Stamps within 2^52 ns (52 days) of 0 take the fast conversion; any
    // other stamp sends the whole column through the plain one.
    if (ORVANE_DISPATCH(first_order_edges(t, n, t0, span, final_value, tau, tol, upper, lower,
                                          false, nan))) {
        ORVANE_DISPATCH(first_order_edges(t, n, t0, span, final_value, tau, tol, upper, lower,
                                          true, nan));
    }
    return nan || !std::isfinite(tol);
}

}  // namespace orvane::core
