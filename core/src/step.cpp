/*
 * Locates nanosecond times among ascending tick stamps and counts how many samples of a step lie
 * within their bands. A time is turned into a bound in whole ticks, rounded so that the integer
 * comparison stays exact, and then bisected for. judge_step uses these searches to cut the samples
 * into runs before, within and after the step window, and counts each run against its own band.
 */
#include "orvane/core/step.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dispatch.hpp"

namespace orvane::core {

namespace {

// Integer division truncates towards zero, so only an inexact negative quotient is lowered: -7 / 2
// gives -3 and becomes -4. Holds for b > 0 only, which check_tick ensures in the callers.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The mirror case: 7 / 2 gives 3 and becomes 4, while -7 / 2 is already rounded up to -3.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

void check_tick(std::int64_t ns_per_tick) {
    if (ns_per_tick <= 0) {
        throw std::invalid_argument("tick length must be positive");
    }
}

}  // namespace

// Dividing the time instead of multiplying the stamps cannot overflow. With ticks of 1000 ns, 1500
// ns gives the bound 2; n means that no stamp is late enough.
std::size_t first_at_or_after(const std::int64_t* times, std::size_t n, std::int64_t ns_per_tick,
                              std::int64_t t_ns) {
    check_tick(ns_per_tick);
    // stamp * tick >= t  <=>  stamp >= ceil(t / tick)
    const std::int64_t bound = ceil_div(t_ns, ns_per_tick);
    return static_cast<std::size_t>(std::lower_bound(times, times + n, bound) - times);
}

std::size_t first_after(const std::int64_t* times, std::size_t n, std::int64_t ns_per_tick,
                        std::int64_t t_ns) {
    check_tick(ns_per_tick);
    // stamp * tick > t  <=>  stamp > floor(t / tick)
    const std::int64_t bound = floor_div(t_ns, ns_per_tick);
    return static_cast<std::size_t>(std::upper_bound(times, times + n, bound) - times);
}

StepVerdict judge_step(const std::int64_t* times, const double* values, std::size_t n,
                       std::int64_t ns_per_tick, const StepBands& b, bool upwards,
                       std::int64_t window_start_ns, std::int64_t window_end_ns, bool find_start) {
    if (n == 0) {
        throw std::invalid_argument("no samples to judge");
    }
    if (window_start_ns > window_end_ns) {
        throw std::invalid_argument("step window starts after it ends");
    }
    if (std::isnan(b.from_low) || std::isnan(b.from_high) || std::isnan(b.to_low) ||
        std::isnan(b.to_high)) {
        throw std::invalid_argument("step band bound is NaN");
    }
    std::size_t start = 0;
    if (find_start) {
        // A start is sought only among samples stamped up to and including the window start.
        const std::size_t search_end = first_after(times, n, ns_per_tick, window_start_ns);
        const std::size_t found =
            ORVANE_DISPATCH(first_in_band(values, search_end, b.from_low, b.from_high));
        if (found == search_end) {
            return {false, 0, 0, 0};
        }
        // Judging starts at the first sample's time: a label cut keeps
        // every sample stamped with it.
        start =
            static_cast<std::size_t>(std::lower_bound(times, times + found, times[found]) - times);
    }
    const std::size_t p0 =
        std::max(start, first_at_or_after(times, n, ns_per_tick, window_start_ns));
    // A sample stamped exactly at the window end already belongs to the run after it.
    const std::size_t p1 = std::max(start, first_at_or_after(times, n, ns_per_tick, window_end_ns));
    // Within the window the band spans both levels: from 0..1 up to 4..5 allows 0..5.
    const double mid_low = upwards ? b.from_low : b.to_low;
    const double mid_high = upwards ? b.to_high : b.from_high;
    const std::size_t inside =
        ORVANE_DISPATCH(count_in_band(values, start, p0, b.from_low, b.from_high)) +
        ORVANE_DISPATCH(count_in_band(values, p0, p1, mid_low, mid_high)) +
        ORVANE_DISPATCH(count_in_band(values, p1, n, b.to_low, b.to_high));
    return {true, start, inside, n - start};
}

}  // namespace orvane::core
