#include "orvane/core/stepmetrics.hpp"

#include <cmath>
#include <limits>

namespace orvane::core {

std::size_t first_beyond(const double* v, std::size_t n, double threshold,
                         bool below) noexcept {
    if (below) {
        for (std::size_t i = 0; i < n; ++i) {
            if (v[i] < threshold) {
                return i;
            }
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (v[i] > threshold) {
                return i;
            }
        }
    }
    return n;
}

std::size_t last_outside(const double* v, std::size_t n, double low,
                         double high) noexcept {
    for (std::size_t i = n; i > 0; --i) {
        if (v[i - 1] < low || v[i - 1] > high) {
            return i - 1;
        }
    }
    return n;
}

Extremes extremes(const double* v, std::size_t n) noexcept {
    std::size_t i = 0;
    while (i < n && std::isnan(v[i])) {
        ++i;
    }
    if (i == n) {
        return {n, n};
    }
    std::size_t hi = i, lo = i;
    for (++i; i < n; ++i) {
        // NaN fails both comparisons and is skipped.
        if (v[i] > v[hi]) {
            hi = i;
        } else if (v[i] < v[lo]) {
            lo = i;
        }
    }
    return {hi, lo};
}

double mean_skipna(const double* v, std::size_t n) noexcept {
    // Neumaier's compensated sum.
    double sum = 0.0, comp = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = v[i];
        if (std::isnan(x)) {
            continue;
        }
        const double t = sum + x;
        if (std::fabs(sum) >= std::fabs(x)) {
            comp += (sum - t) + x;
        } else {
            comp += (x - t) + sum;
        }
        sum = t;
        ++count;
    }
    if (count == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // An infinite sum makes the compensation meaningless (inf - inf).
    const double total = std::isfinite(sum) ? sum + comp : sum;
    return total / static_cast<double>(count);
}

}  // namespace orvane::core
