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
    if not _is_number(time_tol) or time_tol < 0:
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
