# Arrays as the C++ core takes them: contiguous nanosecond stamps, samples as
# doubles, and pointers to their first element.

ctypedef fused element_t:
    double
    float
    int64_t
    uint8_t


# The one way to hand an array to the core: a pointer to its first element,
# NULL for an empty array (indexing element 0 of an empty view would fail).
cdef inline const element_t* _cptr(const element_t[::1] a) noexcept nogil:
    return &a[0] if a.shape[0] else NULL


cdef inline element_t* _ptr(element_t[::1] a) noexcept nogil:
    return &a[0] if a.shape[0] else NULL


cdef dict _NS_PER_TICK = {"ns": 1, "us": 1000, "ms": 1000000, "s": 1000000000}


cdef int64_t _ns_per_tick(object index) except -1:
    unit, count = np.datetime_data(index.dtype)
    return _NS_PER_TICK[unit] * count


cdef object _ns_index(object index):
    """The time index in nanoseconds on contiguous stamps, as the kernels
    take them; itself when it already is (a strided slice such as
    ``capture.iloc[::10]`` is not)."""
    if not isinstance(index, pd.TimedeltaIndex):
        raise TypeError(
            "A signal compared by time needs a time-span index; got {}.".format(
                type(index).__name__
            )
        )
    if index.unit != "ns":
        return index.as_unit("ns")
    if index.asi8.flags.c_contiguous:
        return index
    return pd.TimedeltaIndex(np.ascontiguousarray(index.asi8).view("m8[ns]"), name=index.name)


cdef object _stamps(object index):
    """Nanosecond stamps of a time index; no copy when it is in nanoseconds."""
    return _ns_index(index).asi8


# Integers up to 2**53 convert to doubles exactly.
cdef object _EXACT_DOUBLE_MAX = 2 ** 53


cdef object _floats(object values):
    """Sample values as doubles; no copy when they already are. uint64
    samples above 2**53, which would round, are refused: NumPy compares them
    with integer bounds exactly."""
    if isinstance(values, (pd.Series, pd.Index)):
        if values.dtype == np.float64:
            values = values.to_numpy()
        else:
            if values.dtype == np.uint64 and len(values) and values.max() > _EXACT_DOUBLE_MAX:
                raise ValueError(
                    "Signal '{}' holds uint64 samples above 2**53 (up to {}), which cannot be "
                    "judged as doubles without rounding.".format(values.name, values.max())
                )
            values = values.to_numpy(dtype=np.float64, na_value=np.nan)
    return np.ascontiguousarray(values, dtype=np.float64)
