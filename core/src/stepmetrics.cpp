/*
 * Reduces sample arrays to single figures: the last position outside a band, the first positions
 * of the extremes, and the mean. The functions are independent and differ in how NaN is left out:
 * last_outside passes over it as if inside, extremes never picks it, and mean_skipna drops it from
 * both sum and count. Where there is no position to report, the array length n stands in for it.
 */
#include "orvane/core/stepmetrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::core {

// Scans from the back, so the first hit is the answer. The bounds themselves count as inside, and
// n is returned when nothing lies outside, also for an empty array.
template <class T>
std::size_t last_outside(const T* v, std::size_t n, T low, T high) noexcept {
    for (std::size_t i = n; i > 0; --i) {
        if (v[i - 1] < low || v[i - 1] > high) {
            return i - 1;
        }
    }
    return n;
}

// The template body is visible in this source file only, so another element type needs its own
// instantiation here before other files can link to it.
template std::size_t last_outside<double>(const double*, std::size_t, double, double) noexcept;
template std::size_t last_outside<float>(const float*, std::size_t, float, float) noexcept;
template std::size_t last_outside<std::int64_t>(const std::int64_t*, std::size_t, std::int64_t,
                                                std::int64_t) noexcept;

namespace {

// Sum with NumPy's pairwise scheme (blocks of 128 in eight lanes, halves
// above that): as accurate, and NaN counted as 0. Counts the numbers on the
// way into `count`, so that the mean takes one pass.
double pairwise_sum(const double* v, std::size_t n, double& count) {
    // Only NaN differs from itself, so these tests rely on the compiler honouring NaN comparisons.
    auto at = [v](std::size_t i) { return v[i] == v[i] ? v[i] : 0.0; };
    auto is_number = [v](std::size_t i) { return v[i] == v[i] ? 1.0 : 0.0; };
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            res += at(i);
            count += is_number(i);
        }
        return res;
    }
    if (n <= 128) {
        double r[8], c[8];
        for (std::size_t k = 0; k < 8; ++k) {
            r[k] = at(k);
            c[k] = is_number(k);
        }
        std::size_t i = 8;
        for (; i < n - (n % 8); i += 8) {
            for (std::size_t k = 0; k < 8; ++k) {
                r[k] += at(i + k);
                c[k] += is_number(i + k);
            }
        }
        // The grouping of these additions affects the rounding, so reordering them can change the
        // last bits of the result.
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        count += ((c[0] + c[1]) + (c[2] + c[3])) + ((c[4] + c[5]) + (c[6] + c[7]));
        for (; i < n; ++i) {
            res += at(i);
            count += is_number(i);
        }
        return res;
    }
    // The left half is cut to a multiple of eight, which leaves any odd remainder to the right:
    // 300 splits into 144 and 156, and 156 into 72 and 84.
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    const double left = pairwise_sum(v, n2, count);
    return left + pairwise_sum(v + n2, n - n2, count);
}

}  // namespace

Extremes extremes(const double* v, std::size_t n) noexcept {
    // Largest and smallest number in eight independent lanes (a NaN fails
    // every comparison and never enters), then their first positions.
    constexpr std::size_t lanes = 8;
    // Starting from the infinities is harmless even for data that is all -inf: hi stays at -inf,
    // lo drops to it, and the two still meet.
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
    // The up to seven values left over join lane 0.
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
    // These loops need no bound: past the check above, top and bottom are values that occur in v.
    while (!(v[argmax] == top)) {
        ++argmax;
    }
    while (!(v[argmin] == bottom)) {
        ++argmin;
    }
    return {argmax, argmin};
}

double mean_skipna(const double* v, std::size_t n) noexcept {
    double count = 0.0;  // exact below 2^53
    const double sum = pairwise_sum(v, n, count);
    // Empty or all-NaN input has no mean; an infinity still counts as a number.
    if (count == 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return sum / count;
}

}  // namespace orvane::core
