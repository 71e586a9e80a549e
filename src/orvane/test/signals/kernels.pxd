# Declarations of the C++ kernels that walk the samples of a signal.

from libc.stdint cimport int64_t, uint8_t
from libcpp cimport bool as cbool


cdef extern from "orvane/core/region.hpp" namespace "orvane::core" nogil:
    const unsigned kAt
    const unsigned kAbove
    const unsigned kBelow
    const unsigned kOutside

    cdef enum class Split(int):
        none
        rising
        falling

    cdef cppclass Matches:
        size_t count
        size_t first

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
