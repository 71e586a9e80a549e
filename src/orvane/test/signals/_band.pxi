# The band judge's last steps: the verdict on a band laid out on its rows.


cdef _set_duringspan(object result, object signal):
    # The analysed stretch; the figure greys the time outside it.
    index = signal.index
    result.duringspans["Not considered for analysis"] = (_float(index[0]), _float(index[-1]))


cdef object _verdict(object result, size_t inside, size_t rows, object strictness):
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


cdef object _judge_band(object signal, object stamps, object rows_index, object upper,
                        object lower, bint band_has_nan, object strictness, object result,
                        object time_tol, size_t counted=kNotCounted):
    """The band judge's last steps, on a band already laid out on its rows
    (`rows_index`, which holds every stamp of the signal; `stamps` are the
    signal's own): gaps filled by time, widening by `time_tol`, the count of
    rows inside, the verdict. `counted` is the count the band's kernel took
    on the band as written, if it could."""
    cdef const int64_t[::1] st = stamps
    cdef const double[::1] sv = _floats(signal)
    cdef const int64_t[::1] rt = rows_index.asi8
    cdef double[::1] up = upper
    cdef double[::1] lo = lower
    cdef size_t n = st.shape[0], rows = rt.shape[0], window = 1, inside
    if band_has_nan:
        with nogil:
            interpolate_by_time(_cptr(rt), rows, _ptr(up))
            interpolate_by_time(_cptr(rt), rows, _ptr(lo))
    if time_tol:
        # The window counts rows of the first step's size; it holds at least
        # the row itself.
        if rows > 1:
            step = (int(rt[1]) - int(rt[0])) / 1e9
            if step == 0:
                raise ZeroDivisionError(
                    "The first two rows share a time stamp: there is no step to count "
                    "the time tolerance in."
                )
            rows_wide = 2 * time_tol / step
            # 2 * rows rows already reach every row from every row.
            window = 2 * rows if rows_wide >= 2 * rows else max(1, int(rows_wide))
        with nogil:
            rolling_max_centred(_ptr(up), rows, window)
            rolling_min_centred(_ptr(lo), rows, window)
    result.refsig = {
        "upper_ref": pd.Series(upper, index=rows_index, name="upper_ref", copy=False),
        "lower_ref": pd.Series(lower, index=rows_index, name="lower_ref", copy=False),
        "name": "Reference",
    }
    if counted != kNotCounted and not band_has_nan and not time_tol:
        inside = counted
    else:
        with nogil:
            inside = count_inside(_cptr(rt), rows, _cptr(up), _cptr(lo), _cptr(st), _cptr(sv),
                                  n)
    return _verdict(result, inside, rows, strictness)


cdef object _samples_to_count(object signal):
    """The samples for a band kernel to count while it lays out the band:
    only doubles in one piece, which need no copy; None leaves the count to
    the judge."""
    if signal.dtype != np.float64:
        return None
    values = signal.to_numpy()
    if values.shape[0] == 0 or not values.flags.c_contiguous:
        return None
    return values
