// The one-pass verdict of the step predicate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::core {

// Value bands of a step: the signal leaves [from_low, from_high] and
// settles in [to_low, to_high].
struct StepBands {
    double from_low;
    double from_high;
    double to_low;
    double to_high;
};

struct StepVerdict {
    bool reached;        // a start sample was found (always true without the search)
    std::size_t start;   // first judged sample
    std::size_t inside;  // judged samples inside the allowed band
    std::size_t total;   // judged samples
};

// Positions on an ascending time axis whose stamps count ticks of
// ns_per_tick nanoseconds, for a time t given in nanoseconds; exact whatever
// the tick.
std::size_t first_at_or_after(const std::int64_t* times, std::size_t n, std::int64_t ns_per_tick,
                              std::int64_t t_ns);
std::size_t first_after(const std::int64_t* times, std::size_t n, std::int64_t ns_per_tick,
                        std::int64_t t_ns);

// Judges samples against the band of a step in the window
// [window_start_ns, window_end_ns]: before the window start the from band,
// from the window end on the to band, in between the from band widened to
// the to band's far bound (upwards: [from_low, to_high], downwards:
// [to_low, from_high]). A sample exactly at a switch time gets the to bound.
// With find_start, judging begins at the time of the first sample at or
// before the window start that lies in the from band (with every sample of
// that time); when there is none, `reached` is false and nothing is counted.
// A NaN sample is never inside.
// Throws std::invalid_argument when there are no samples, the window is
// reversed, a band is NaN, or ns_per_tick is not positive.
StepVerdict judge_step(const std::int64_t* times, const double* values, std::size_t n,
                       std::int64_t ns_per_tick, const StepBands& bands, bool upwards,
                       std::int64_t window_start_ns, std::int64_t window_end_ns, bool find_start);

}  // namespace orvane::core
