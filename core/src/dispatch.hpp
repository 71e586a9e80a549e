// The instruction-set copies of the kernel loops (kernels.hpp) and the choice
// between them at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "join_walk.hpp"
#include "orvane/core/types.hpp"

namespace orvane::core {

// exp_values: e^x of each value over the whole range, under 0.52 ulp from
// the exact result (within 1 ulp of the C library's), out may be x; every
// copy gives the same bits. count_band, count_band_between: the samples
// inside a band (both ends included) and the NaN samples.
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
    BandPass count_band(const double*, std::size_t, const double*, const double*) noexcept;       \
    BandPass count_band_between(const double*, std::size_t, double, double) noexcept;             \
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
