// The instruction-set copies of the kernel loops (kernels.hpp) and the choice
// between them at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orvane/core/region.hpp"

namespace orvane::core {

// What one pass over a band found: a stamp outside the fast conversion's
// range, a NaN edge, the samples inside and the NaN samples.
struct BandPass {
    bool far;
    bool nan;
    double inside;
    double nan_samples;
};

// The join of a signal's and a reference's axes into the band's rows
// (join_band()), walked a stretch of rows at a time by join_walk(): with or
// without filling the rows between the reference's samples; with `sv`
// (n > 0 samples), the signal's value on every row (the signal interpolated
// by time at the reference's own rows, as count_inside() takes it), which
// the walk counts inside the band as written, or, with `ring`, keeps in that
// ring of ring_mask + 1 values for the rows to be counted later.
struct JoinWalk {
    const std::int64_t* a;
    std::size_t n;
    const std::int64_t* b;
    const double* bv;
    std::size_t m;
    double tol;
    std::int64_t* out_t;
    double* upper;
    double* lower;
    bool fill;
    const double* sv;
    double* ring = nullptr;
    std::size_t ring_mask = 0;
    bool plain = false;  // stamps outside small_to_double()'s range
    // The band's edges at the reference rows around the signal's rows to
    // come, and their slopes.
    double x0 = 0.0, x1 = 0.0, u0 = 0.0, u1 = 0.0, l0 = 0.0, l1 = 0.0, su = 0.0, sl = 0.0;
    std::size_t i = 0, j = 0, r = 0;  // next signal sample, reference sample, row
    std::size_t inside = 0, nan_samples = 0;
};

// exp_values: e^x of each value, under 0.52 ulp from the exact result
// (within 1 ulp of the C library's), out may be x; every copy gives the same
// bits.
#define ORVANE_DECLARE_KERNELS(NS)                                                                \
    namespace NS {                                                                                \
    template <class T>                                                                            \
    Matches match_regions(const T*, std::size_t, T, T, Split, unsigned, unsigned, std::uint8_t*); \
    template <class T>                                                                            \
    Matches find_crossings(const T*, std::size_t, T, bool, bool, std::uint8_t*);                  \
    std::size_t count_in_band(const double*, std::size_t, std::size_t, double, double);           \
    std::size_t first_in_band(const double*, std::size_t, double, double);                        \
    void exp_values(const double*, double*, std::size_t) noexcept;                                \
    BandPass first_order_edges(const std::int64_t*, std::size_t, double, double, double, double,  \
                               double, double*, double*, const double*, bool) noexcept;           \
    BandPass ramp_edges(const std::int64_t*, std::size_t, double, double, double, double*,        \
                        double*, const double*, bool) noexcept;                                   \
    void join_walk(JoinWalk&, std::size_t) noexcept;                                              \
    }

ORVANE_DECLARE_KERNELS(baseline)
#if ORVANE_AVX2_KERNELS
ORVANE_DECLARE_KERNELS(avx2)
#endif

#undef ORVANE_DECLARE_KERNELS

// Whether the processor runs the AVX2 copy.
inline bool cpu_has_avx2() noexcept {
#if ORVANE_AVX2_KERNELS
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
#else
    return false;
#endif
}

// Whether the AVX2 copy is used: where the processor runs it, unless the
// environment variable ORVANE_KERNELS is "baseline" when the first kernel
// runs, which forces the baseline copy (so that its loops are tested on
// processors that would never use them).
inline bool use_avx2() noexcept {
    static const bool use = [] {
        const char* forced = std::getenv("ORVANE_KERNELS");
        return cpu_has_avx2() && !(forced != nullptr && std::strcmp(forced, "baseline") == 0);
    }();
    return use;
}

// Calls NS::name(args) in the fastest copy the processor runs.
#if ORVANE_AVX2_KERNELS
#define ORVANE_DISPATCH(call) (use_avx2() ? avx2::call : baseline::call)
#else
#define ORVANE_DISPATCH(call) (baseline::call)
#endif

}  // namespace orvane::core
