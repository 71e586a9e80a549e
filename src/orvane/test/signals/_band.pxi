# The band predicates (is_ramp, is_first_order, follows_reference): each
# checks its arguments, lays out its band in one kernel pass, and judges it.
# A band is an upper and a lower bound per row; its rows are the signal's own
# stamps, or the union of the signal's and the reference's.

cdef double _INFINITY = float("inf")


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


# ---------------------------------------------------------------------------
# Laying out a band

@cython.auto_pickle(False)  # a band lives for one call
cdef class _Band:
    """A band for the kernels to write: the judged signal's stamps and
    samples, and the bounds on the band's rows, each as an array and as the
    pointer a kernel takes."""
    cdef object signal       # the judged samples
    cdef object stamps       # their nanosecond stamps, in one piece
    cdef object rows         # nanosecond TimedeltaIndex holding every stamp of the signal
    cdef object upper        # float64 bounds, one per row
    cdef object lower
    cdef object counted      # the samples a kernel counts as it writes the band, or None
    cdef const int64_t* t
    cdef size_t n
    cdef double* up
    cdef double* lo
    cdef const double* sv    # NULL: the judge counts
    cdef size_t inside       # what a kernel counted; kNotCounted when none did

    cdef _allocate(self, size_t rows):
        cdef double[::1] up, lo
        self.upper = np.empty(rows, dtype=np.float64)
        self.lower = np.empty(rows, dtype=np.float64)
        up, lo = self.upper, self.lower
        self.up, self.lo = ptr(up), ptr(lo)


cdef _Band _band_of(object signal, bint own_rows=True):
    """A band for the signal, on its own rows unless ``own_rows`` is false
    (then rows and bounds are the caller's to set); its bounds still to be
    written."""
    cdef _Band band = _Band.__new__(_Band)
    cdef const int64_t[::1] st
    cdef const double[::1] sv
    band.signal = signal
    band.rows = _ns_index(signal.index)
    band.stamps = band.rows.asi8
    st = band.stamps
    band.t, band.n = cptr(st), st.shape[0]
    band.counted = _samples_to_count(signal)
    band.sv = NULL
    if band.counted is not None:
        sv = band.counted
        band.sv = cptr(sv)
    band.inside = kNotCounted
    if own_rows:
        band._allocate(band.n)
    return band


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


# follows_reference's rows: the reference's values row by row, or joined by
# time stamp when the reference has stamps of its own.

cdef _Band _offset_band(object signal, object ref_signal, double tol):
    """The reference +/- `tol` on the signal's rows, paired by position."""
    cdef _Band band = _band_of(signal)
    cdef const double[::1] bv = _doubles(ref_signal)
    if <size_t>bv.shape[0] != band.n:
        raise ValueError(
            "The reference holds {} values for a signal of {} samples.".format(
                bv.shape[0], band.n
            )
        )
    with nogil:
        offset_band(cptr(bv), band.n, tol, band.up, band.lo)
    return band


cdef _Band _joined_band(object signal, object ref_signal, double tol):
    """The reference +/- `tol` on the union of both grids, the signal taken
    by time at the reference's own rows; the join counts the samples inside
    when it can."""
    cdef _Band band = _band_of(signal, False)
    cdef const int64_t[::1] bt = _ns_stamps(ref_signal.index)
    cdef const double[::1] bv = _doubles(ref_signal)
    cdef int64_t[::1] rt_out
    cdef size_t m = bt.shape[0], rows
    with nogil:
        rows = union_size(band.t, band.n, cptr(bt), m)
    joined = np.empty(rows, dtype=np.int64)
    rt_out = joined
    band._allocate(rows)
    with nogil:
        join_band(band.t, band.n, cptr(bt), cptr(bv), m, tol, ptr(rt_out), band.up, band.lo,
                  band.sv, &band.inside)
    band.rows = pd.TimedeltaIndex(joined.view("m8[ns]"), copy=False)
    return band


# ---------------------------------------------------------------------------
# Judging a band

cdef object _judge_band(_Band band, bint band_has_nan, object strictness, object result,
                        object time_tol):
    """The band judge's last steps, on a band already laid out on its rows:
    gaps filled by time, widening by `time_tol`, the count of rows inside,
    the verdict. The count a kernel took on the band as written stands when
    neither changed it."""
    cdef const int64_t[::1] st = band.stamps
    cdef const double[::1] sv = _doubles(band.signal)
    cdef const int64_t[::1] rt = band.rows.asi8
    cdef double[::1] up = band.upper
    cdef double[::1] lo = band.lower
    cdef size_t n = st.shape[0], rows = rt.shape[0], window = 1, inside
    if band_has_nan:
        with nogil:
            interpolate_by_time(cptr(rt), rows, ptr(up))
            interpolate_by_time(cptr(rt), rows, ptr(lo))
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
            rolling_max_centred(ptr(up), rows, window)
            rolling_min_centred(ptr(lo), rows, window)
    result.refsig = {
        "upper_ref": pd.Series(band.upper, index=band.rows, name="upper_ref", copy=False),
        "lower_ref": pd.Series(band.lower, index=band.rows, name="lower_ref", copy=False),
        "name": "Reference",
    }
    if band.inside != kNotCounted and not band_has_nan and not time_tol:
        inside = band.inside
    else:
        with nogil:
            inside = count_inside(cptr(rt), rows, cptr(up), cptr(lo), cptr(st), cptr(sv), n)
    return _verdict(result, inside, rows, strictness)
