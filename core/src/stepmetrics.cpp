#include "orvane/core/stepmetrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::core {

template <class T>
std::size_t last_outside(const T* v, std::size_t n, T low, T high) noexcept {
    for (std::size_t i = n; i > 0; --i) {
        if (v[i - 1] < low || v[i - 1] > high) {
            return i - 1;
        }
    }
    return n;
}

template std::size_t last_outside<double>(const double*, std::size_t, double, double) noexcept;
template std::size_t last_outside<float>(const float*, std::size_t, float, float) noexcept;
template std::size_t last_outside<std::int64_t>(const std::int64_t*, std::size_t, std::int64_t,
                                                std::int64_t) noexcept;

namespace {

// Sum with NumPy's pairwise scheme (blocks of 128 in eight lanes, halves
// above that): as accurate, and NaN counted as 0.
double pairwise_sum(const double* v, std::size_t n) {
    auto at = [v](std::size_t i) { return v[i] == v[i] ? v[i] : 0.0; };
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            res += at(i);
        }
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t k = 0; k < 8; ++k) {
            r[k] = at(k);
        }
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8) {
            for (std::size_t k = 0; k < 8; ++k) {
                r[k] += at(i + k);
            }
        }
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) {
            res += at(i);
        }
        return res;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(v, n2) + pairwise_sum(v + n2, n - n2);
}

}  // namespace

Extremes extremes(const double* v, std::size_t n) noexcept {
    // Largest and smallest number in eight independent lanes (a NaN fails
    // every comparison and never enters), then their first positions.
    constexpr std::size_t lanes = 8;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double hi[lanes], lo[lanes];
    for (std::size_t k = 0; k < lanes; ++k) {
        hi[k] = -inf;
        lo[k] = inf;
    }
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        for (std::size_t k = 0; k < lanes; ++k) {
            const double x = v[i + k];
            hi[k] = x > hi[k] ? x : hi[k];
            lo[k] = x < lo[k] ? x : lo[k];
        }
    }
    for (; i < n; ++i) {
        const double x = v[i];
        hi[0] = x > hi[0] ? x : hi[0];
        lo[0] = x < lo[0] ? x : lo[0];
    }
    double top = hi[0], bottom = lo[0];
    for (std::size_t k = 1; k < lanes; ++k) {
        top = std::max(top, hi[k]);
        bottom = std::min(bottom, lo[k]);
    }
    // Only NaN leaves the starting values crossed.
    if (!(top >= bottom)) {
        return {n, n};
    }
    std::size_t argmax = 0, argmin = 0;
    while (!(v[argmax] == top)) {
        ++argmax;
    }
    while (!(v[argmin] == bottom)) {
        ++argmin;
    }
    return {argmax, argmin};
}

double mean_skipna(const double* v, std::size_t n) noexcept {
    // Counted in eight lanes of doubles, which the compiler vectorises.
    constexpr std::size_t lanes = 8;
    double numbers[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        for (std::size_t k = 0; k < lanes; ++k) {
            numbers[k] += v[i + k] == v[i + k] ? 1.0 : 0.0;
        }
    }
    for (; i < n; ++i) {
        numbers[0] += v[i] == v[i] ? 1.0 : 0.0;
    }
    double count = 0.0;
    for (std::size_t k = 0; k < lanes; ++k) {
        count += numbers[k];
    }
    if (count == 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return pairwise_sum(v, n) / count;
}

}  // namespace orvane::core
