#include "orvane/core/curves.hpp"

#include <cmath>
#include <stdexcept>

#include "dispatch.hpp"

namespace orvane::core {

namespace {

constexpr double kNsPerSecond = 1e9;

bool any_not_finite(double a, double b, double c) {
    return !(std::isfinite(a) && std::isfinite(b) && std::isfinite(c));
}

// The count of a band pass as the caller gets it: a NaN sample takes its
// neighbours' value, which only the full count can give.
void report_inside(const BandPass& pass, const double* sv, std::size_t* inside) {
    if (sv == nullptr || inside == nullptr) {
        return;
    }
    *inside = pass.nan_samples == 0.0 ? static_cast<std::size_t>(pass.inside) : kNotCounted;
}

}  // namespace

bool ramp_band(const std::int64_t* t, std::size_t n, double v0, double slope, double tol,
               double* upper, double* lower, const double* sv, std::size_t* inside) noexcept {
    if (n == 0) {
        report_inside(BandPass{false, false, 0.0, 0.0}, sv, inside);
        return false;
    }
    const double* counted = inside != nullptr ? sv : nullptr;
    // Distances within 2^52 ns (52 days) of the first stamp take the fast
    // conversion; any other sends the whole column through the plain one.
    BandPass pass = ORVANE_DISPATCH(ramp_edges(t, n, v0, slope, tol, upper, lower, counted, false));
    if (pass.far) {
        pass = ORVANE_DISPATCH(ramp_edges(t, n, v0, slope, tol, upper, lower, counted, true));
    }
    report_inside(pass, counted, inside);
    // Finite parameters give finite edges.
    return any_not_finite(v0, slope, tol);
}

bool first_order_band(const std::int64_t* t, std::size_t n, double init, double final_value,
                      double tau, double tol, double* upper, double* lower, const double* sv,
                      std::size_t* inside) {
    if (tau == 0.0) {
        throw std::invalid_argument("a first-order response needs a time constant other than 0");
    }
    if (n == 0) {
        report_inside(BandPass{false, false, 0.0, 0.0}, sv, inside);
        return false;
    }
    const double* counted = inside != nullptr ? sv : nullptr;
    // The operations in this order keep the curve equal to the whole-array
    // form: the times are turned into seconds before t0 is taken off.
    const double t0 = static_cast<double>(t[0]) / kNsPerSecond;
    const double span = init - final_value;
    // Stamps within 2^52 ns (52 days) of 0 take the fast conversion; any
    // other sends the whole column through the plain one.
    BandPass pass = ORVANE_DISPATCH(
        first_order_edges(t, n, t0, span, final_value, tau, tol, upper, lower, counted, false));
    if (pass.far) {
        pass = ORVANE_DISPATCH(
            first_order_edges(t, n, t0, span, final_value, tau, tol, upper, lower, counted, true));
    }
    report_inside(pass, counted, inside);
    return pass.nan || !std::isfinite(tol);
}

}  // namespace orvane::core
