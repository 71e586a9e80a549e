# Declarations of the core's reduction of long curves for figures.

from libc.stdint cimport int64_t


cdef extern from "orvane/core/reduce.hpp" namespace "orvane::core" nogil:
    const size_t kNotReducible

    size_t reduced_capacity(size_t n, size_t columns)
    size_t reduce_line[T](const T* t, const double* y, size_t n, size_t columns,
                          size_t* keep) except +
    size_t reduce_band[T](const T* t, const double* upper, const double* lower, size_t n,
                          size_t columns, size_t* keep) except +
