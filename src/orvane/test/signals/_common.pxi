# What every search and predicate shares: the call title, the window step,
# the number checks, the samples and stamps as the core takes them, and the
# verdict on a count of samples inside.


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
        # A plain Exception with this very text: callers match it.
        raise Exception(
            "'During' argument should be two-value iterable that represents valid time interval."
        )
    during = utils.validate_range(during, signal.index, type_cast=td, limit=True)
    if isinstance(signal, pd.Series):
        return during, signal.loc[during[0]:during[1]]
    return during, signal[during[0]:during[1]]


# ---------------------------------------------------------------------------
# A stretch without samples

class _NoSamplesError(IndexError, ValueError):
    """The stretch to judge or measure holds no samples. An IndexError, as a
    missing first sample has always been reported; a ValueError too, as
    is_step has reported it."""


cdef str _time_text(object t):
    try:
        return str(td(t))
    except Exception:
        # Not a time: the index of whatever the capture check let through.
        return str(t)


cdef str _window_text(object window):
    """The window as the caller asked for it, its ends as times (a plain
    number is seconds), before any clipping to the capture."""
    if isinstance(window, (list, tuple)) and len(window) == 2:
        return "({}, {})".format(_time_text(window[0]), _time_text(window[1]))
    return _time_text(window)


cdef object _no_samples(str func, object signal, str where):
    """The error for a stretch of ``signal`` (the whole capture) without
    samples: the signal, the stretch asked for (``where``) and the span of
    the capture, so the window or the capture at fault shows at once."""
    name = getattr(signal, "name", None)
    who = "the unnamed signal" if name is None else "signal '{}'".format(name)
    index = signal.index
    if len(index) == 0:
        span = "the capture is empty"
    else:
        span = "the capture spans {} to {}".format(_time_text(index[0]), _time_text(index[-1]))
    return _NoSamplesError("{}: {} has no samples{}; {}.".format(func, who, where, span))


cdef tuple _analysed_stretch(str func, object during, object signal):
    """The window step of a predicate, which needs samples to judge: a
    stretch without any is refused here, with the window asked for and the
    capture's span. Returns (during, signal) as the window step does."""
    validated, stretch = _window_step(during, signal)
    if len(stretch) == 0:
        where = "" if during is None else " in the window during=" + _window_text(during)
        raise _no_samples(func, signal, where)
    return validated, stretch


cdef bint _is_number(object x):
    """A number as the argument checks take it: built-in and NumPy integers
    and floats (bool included), but no NumPy time span."""
    return isinstance(x, (int, float, np.integer, np.floating)) and not isinstance(
        x, np.timedelta64
    )


cdef _refuse_nan_strictness(object strictness):
    # Every share compares false with NaN, so a NaN strictness would pass
    # every signal.
    if strictness != strictness:
        raise ValueError(
            "'strictness' should be the share of samples required inside, between 0.0 and "
            "1.0; got {}.".format(strictness)
        )


# ---------------------------------------------------------------------------
# Samples and stamps as the core takes them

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


cdef object _ns_stamps(object index):
    """Nanosecond stamps of a time index; no copy when it is in nanoseconds.
    Raises TypeError for any other index."""
    return _ns_index(index).asi8


# Integers up to 2**53 convert to doubles exactly.
cdef object _EXACT_DOUBLE_MAX = 2 ** 53


cdef object _doubles(object values):
    """Sample values as contiguous doubles; no copy when they already are.
    uint64 samples above 2**53, which would round, are refused: NumPy
    compares them with integer bounds exactly."""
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


# ---------------------------------------------------------------------------
# The verdict of is_constant and the band predicates

cdef _set_duringspan(object result, object signal):
    # The analysed stretch; the figure greys the time outside it.
    index = signal.index
    result.duringspans["Not considered for analysis"] = (_float(index[0]), _float(index[-1]))


cdef object _verdict(object result, size_t inside, size_t rows, object strictness):
    """Fills ``result`` with the verdict on ``inside`` of ``rows`` rows against
    the share ``strictness``, and returns it."""
    if rows == 0:
        raise ValueError("There is nothing to judge: the signal holds no samples.")
    _refuse_nan_strictness(strictness)
    inside_ratio = inside / rows
    if inside_ratio < strictness:
        result.msg = (
            "The signal is not within required boundaries. It stays inside region for "
            "{:3.4f}% of the time. Required {:3.4f}%".format(inside_ratio * 100, strictness * 100)
        )
        result.result = False
    else:
        result.result = True
        result.msg = "Signal conforms to specified requirement."
    return result
