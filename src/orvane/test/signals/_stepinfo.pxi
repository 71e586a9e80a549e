# Step-response metrics (stepinfo): the samples it measures, its refusals and
# the fallbacks of what it cannot find.

# What taking the last of no times raises.
cdef str _NO_LAST_TIME = "index -1 is out of bounds for axis 0 with size 0"
cdef long _FALLBACK = 999999999


cdef object _measured_samples(object signal):
    """The samples `stepinfo` measures: integers (and nullable types) as
    their float64 copy, so that the differences and ratios of small integer
    types cannot wrap; booleans are refused."""
    dtype = signal.dtype
    if pd.api.types.is_bool_dtype(dtype):
        raise TypeError(
            "stepinfo measures a signal of numbers; signal '{}' holds booleans ({}).".format(
                signal.name, dtype
            )
        )
    if isinstance(dtype, np.dtype) and dtype.kind == "f":
        return signal
    return pd.Series(_doubles(signal), index=signal.index, name=signal.name, copy=False)


cdef _refuse_nan_end(object signal_eval, bint first):
    """Raises the error for an initial (``first``) or final value taken from
    an evaluated sample that is NaN."""
    name = signal_eval.name
    if signal_eval.isna().all():
        raise ValueError(
            "stepinfo: every evaluated sample of signal '{}' (from {} on) is NaN; there is "
            "no step to measure.".format(name, signal_eval.index[0])
        )
    if first:
        raise ValueError(
            "stepinfo: the first evaluated sample of signal '{}' (at {}) is NaN and cannot be "
            "the initial value; give initial_value_override or evaluate from a later "
            "time.".format(name, signal_eval.index[0])
        )
    raise ValueError(
        "stepinfo: the last sample of signal '{}' (at {}) is NaN and cannot be the final "
        "value; give final_value_override.".format(name, signal_eval.index[-1])
    )


cdef size_t _last_outside(object signal, tuple band):
    """Position of the last sample strictly outside `band`, compared as the
    region search compares it; the number of samples when none is."""
    return _search(signal, band, _search_of(SEARCH_LAST_OUTSIDE)).first
