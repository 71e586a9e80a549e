# Argument checks shared by the searches and predicates, and the call title.


cdef str _call_title(object name, object params):
    """Call title from a function name and its (parameter, value) pairs in
    declaration order, as they stand when the verdict is made."""
    text = "{}".format(name)
    for pname, value in params:
        if pname == "self":
            continue
        if isinstance(value, pd.Series):
            vtext = "{}".format(value.name)
        else:
            vtext = str(value)
        text = "{} {}={}".format(text, pname, vtext)
    return text


cdef tuple _window_step(object during, object signal):
    """The window step: ``during`` validated against the signal's index and
    the signal cut to it, both ends included. Returns (during, signal)."""
    if during is None:
        return during, signal
    if not isinstance(during, (list, tuple)):
        raise Exception(
            "'During' argument should be two-value iterable that represents valid time interval."
        )
    during = utils.validate_range(during, signal.index, type_cast=td, limit=True)
    if isinstance(signal, pd.Series):
        return during, signal.loc[during[0]:during[1]]
    return during, signal[during[0]:during[1]]


cdef list _ALLOWED_REGIONS = ["at", "above", "below", "outside"]


cdef _check_regions(object region, object from_region):
    if region not in _ALLOWED_REGIONS or (
        from_region is not None and from_region not in _ALLOWED_REGIONS
    ):
        raise ValueError(
            "Allowed regions are {}. Used {} {} instead.".format(
                _ALLOWED_REGIONS, region, from_region
            )
        )


cdef object _require_series(object signal, str func):
    if not isinstance(signal, pd.Series):
        raise TypeError(
            "{} searches a pandas Series; got {}.".format(func, type(signal).__name__)
        )


cdef double _INFINITY = float("inf")


cdef _refuse_nan_strictness(object strictness):
    # Every share compares false with NaN, so a NaN strictness would pass
    # every signal.
    if strictness != strictness:
        raise ValueError(
            "'strictness' should be the share of samples required inside, between 0.0 and "
            "1.0; got {}.".format(strictness)
        )


cdef tuple _REAL_NUMBER = (__import__("numbers").Real, np.number)


cdef bint _is_number(object x):
    """A number as the argument checks take it: built-in and NumPy integers
    and floats (bool included), but no NumPy time span."""
    return isinstance(x, (int, float, np.integer, np.floating)) and not isinstance(
        x, np.timedelta64
    )


cdef object _check_time_tol(object time_tol, str message):
    if isinstance(time_tol, pd.Timedelta):
        time_tol = time_tol.total_seconds()
    # NaN and infinity are refused here, not later in the row arithmetic.
    if not _is_number(time_tol) or not (0 <= time_tol < _INFINITY):
        raise ValueError(message)
    return time_tol


cdef object _check_band_arguments(object strictness, object tol, object time_tol):
    """The checks `follows_reference` and `is_ramp` share, in their order and
    with their texts. Returns `time_tol` in seconds."""
    if not _is_number(strictness) or not (0 <= strictness <= 1):
        raise ValueError("'strictness' argument should be number between 0.0 and 1.0")
    if not _is_number(tol) or tol < 0:
        raise ValueError("'tol' argument should be positive number.")
    return _check_time_tol(time_tol, "'time_tol' argument should be positive number.")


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
    return pd.Series(_floats(signal), index=signal.index, name=signal.name, copy=False)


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
