# Declarations of the C++ core that walks the samples of a signal: one block
# per header of core/include/orvane/core/. Every function that can throw is
# declared `except +`, so that its std::invalid_argument arrives as ValueError.

from libc.stdint cimport int64_t, uint8_t, uintptr_t
from libcpp cimport bool as cbool


cdef extern from "orvane/core/types.hpp" namespace "orvane::core" nogil:
    # Given instead of a count or a position where there is none.
    const size_t kNotCounted

    cdef enum class Split(int):
        none
        rising
        falling

    cdef cppclass Matches:
        size_t count
        size_t first


cdef extern from "orvane/core/window.hpp" namespace "orvane::core" nogil:
    cdef struct Bounds:
        size_t first
        size_t last

    Bounds window_bounds(const int64_t* times, size_t n, int64_t start,
                         int64_t end) except +


cdef extern from "orvane/core/region.hpp" namespace "orvane::core" nogil:
    const unsigned kAt
    const unsigned kAbove
    const unsigned kBelow
    const unsigned kOutside

    Matches match_regions[T](const T* values, size_t n, T low, T high, Split split,
                             unsigned region, unsigned from_region,
                             uint8_t* mask) except +
    Matches walk_regions[T](const T* values, size_t n, T low, T high, unsigned region,
                            unsigned from_region, uint8_t* mask) except +
    Matches find_crossings[T](const T* values, size_t n, T threshold, cbool rising,
                              cbool falling, uint8_t* mask) except +


cdef extern from "orvane/core/step.hpp" namespace "orvane::core" nogil:
    cdef cppclass StepBands:
        double from_low
        double from_high
        double to_low
        double to_high

    cdef cppclass StepVerdict:
        cbool reached
        size_t start
        size_t inside
        size_t total

    StepVerdict judge_step(const int64_t* times, const double* values, size_t n,
                           int64_t ns_per_tick, const StepBands& bands, cbool upwards,
                           int64_t window_start_ns, int64_t window_end_ns,
                           cbool find_start) except +


cdef extern from "orvane/core/band.hpp" namespace "orvane::core" nogil:
    size_t union_size(const int64_t* a, size_t n, const int64_t* b, size_t m) except +
    void join_band(const int64_t* a, size_t n, const int64_t* b, const double* bv,
                   size_t m, double tol, int64_t* out_t, double* upper,
                   double* lower, const double* sv, size_t* inside) except +
    cbool join_widen_band(const int64_t* a, size_t n, const int64_t* b, const double* bv,
                          size_t m, double tol, size_t rows, size_t window, int64_t* out_t,
                          double* upper, double* lower, const double* sv,
                          size_t* inside) except +
    void offset_band(const double* ref, size_t n, double tol, double* upper,
                     double* lower)
    void interpolate_by_time(const int64_t* t, size_t rows, double* y) except +
    size_t count_inside(const int64_t* t, size_t rows, const double* upper,
                        const double* lower, const int64_t* st, const double* sv,
                        size_t n) except +
    size_t count_between(const int64_t* st, const double* sv, size_t n, double low,
                         double high) except +


cdef extern from "orvane/core/rolling.hpp" namespace "orvane::core" nogil:
    void rolling_max_centred(double* y, size_t rows, size_t window) except +
    void rolling_min_centred(double* y, size_t rows, size_t window) except +


cdef extern from "orvane/core/curves.hpp" namespace "orvane::core" nogil:
    cbool ramp_band(const int64_t* t, size_t n, double v0, double slope, double tol,
                    double* upper, double* lower, const double* sv, size_t* inside)
    cbool first_order_band(const int64_t* t, size_t n, double init, double final_value,
                           double tau, double tol, double* upper, double* lower,
                           const double* sv, size_t* inside) except +


cdef extern from "orvane/core/stepmetrics.hpp" namespace "orvane::core" nogil:
    size_t last_outside[T](const T* v, size_t n, T low, T high)

    cdef struct Extremes:
        size_t argmax
        size_t argmin

    Extremes extremes(const double* v, size_t n)
    double mean_skipna(const double* v, size_t n)


cdef extern from "orvane/core/reduce.hpp" namespace "orvane::core" nogil:
    size_t reduced_capacity(size_t n, size_t columns)
    size_t reduce_line[T](const T* t, const double* y, size_t n, size_t columns,
                          size_t* keep) except +
    size_t reduce_band[T](const T* t, const double* upper, const double* lower, size_t n,
                          size_t columns, size_t* keep) except +


cdef extern from "orvane/core/proxy_loop.hpp" namespace "orvane::core::proxy" nogil:
    cdef cppclass ProxyApi "orvane::core::proxy::Api":
        pass

    const size_t kApiSize
    const char* const kApiNames[]
    ProxyApi make_api(const uintptr_t* addresses)

    const int kOldestLibzmq
    const int kFirstUncheckedLibzmq
    cbool checked_libzmq(int version)

    cdef cppclass ProxyBudget "orvane::core::proxy::Budget":
        ProxyBudget(long long limit)

    cdef struct ProxyBounds "orvane::core::proxy::Bounds":
        size_t frames
        size_t longest

    const size_t kTopicFrames
    const size_t kSubscriptionFrames

    cdef cppclass ProxyTopicSet "orvane::core::proxy::TopicSet":
        ProxyTopicSet(long long limit)

    cdef cppclass ProxySettings "orvane::core::proxy::Settings":
        int batch
        int wakeup_fd
        void (*idle)() noexcept nogil
        long idle_ms

    int forward(const ProxyApi& api, void* subscribers, void* publishers,
                const ProxyBounds& topics, ProxyBudget& topic_budget,
                const ProxyBounds& subscriptions, ProxyBudget& subscription_budget,
                ProxyTopicSet& subscribed, const ProxySettings& settings)


cdef extern from "orvane/core/proxy_memory.hpp" namespace "orvane::core::proxy" nogil:
    cbool can_give_back_memory() noexcept
    void limit_arenas(int count) noexcept
    void give_back_memory() noexcept
    size_t resident_bytes() noexcept
    void give_back_grown(size_t growth) noexcept
