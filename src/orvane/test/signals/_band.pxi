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
    cdef bint finished       # laid out in full (filled, widened): judged as it is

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
    band.finished = False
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


cdef _Band _joined_band(object signal, object ref_signal, double tol, object time_tol):
    """The reference +/- `tol` on the union of both grids, the signal taken
    by time at the reference's own rows. In one pass where it can, the join
    also fills the rows between the reference's samples, widens the band by
    `time_tol` seconds (the band is then `finished`) and counts the samples
    inside."""
    cdef _Band band = _band_of(signal, False)
    cdef const int64_t[::1] bt = _ns_stamps(ref_signal.index)
    cdef const double[::1] bv = _doubles(ref_signal)
    cdef int64_t[::1] rt_out
    cdef size_t m = bt.shape[0], rows, window = 1
    cdef bint finished
    with nogil:
        rows = union_size(band.t, band.n, cptr(bt), m)
    if time_tol:
        # The widening's rows, from the first two rows of the join.
        window = _time_tol_window(np.union1d(band.stamps[:2], bt[:2])[:2], rows, time_tol)
    joined = np.empty(rows, dtype=np.int64)
    rt_out = joined
    band._allocate(rows)
    with nogil:
        finished = join_widen_band(band.t, band.n, cptr(bt), cptr(bv), m, tol, rows, window,
                                   ptr(rt_out), band.up, band.lo, band.sv, &band.inside)
    band.finished = finished
    band.rows = pd.TimedeltaIndex(joined.view("m8[ns]"), copy=False)
    return band


# ---------------------------------------------------------------------------
# Judging a band

cdef size_t _time_tol_window(const int64_t[::1] rt, size_t rows, object time_tol) except 0:
    """Rows of the widening by `time_tol` seconds on the rows `rt`: it counts
    rows of the first step's size, and holds at least the row itself."""
    if rows < 2:
        return 1
    step = (int(rt[1]) - int(rt[0])) / 1e9
    if step == 0:
        raise ZeroDivisionError(
            "The first two rows share a time stamp: there is no step to count "
            "the time tolerance in."
        )
    rows_wide = 2 * time_tol / step
    # 2 * rows rows already reach every row from every row.
    return 2 * rows if rows_wide >= 2 * rows else max(1, int(rows_wide))


cdef _keep_band(_Band band, object result):
    result.refsig = {
        "upper_ref": pd.Series(band.upper, index=band.rows, name="upper_ref", copy=False),
        "lower_ref": pd.Series(band.lower, index=band.rows, name="lower_ref", copy=False),
        "name": "Reference",
    }


cdef size_t _count_inside(_Band band):
    """The rows of the band as it stands whose signal value lies inside."""
    cdef const int64_t[::1] st = band.stamps
    cdef const double[::1] sv = _doubles(band.signal)
    cdef const int64_t[::1] rt = band.rows.asi8
    cdef const double[::1] up = band.upper
    cdef const double[::1] lo = band.lower
    cdef size_t n = st.shape[0], rows = rt.shape[0], inside
    with nogil:
        inside = count_inside(cptr(rt), rows, cptr(up), cptr(lo), cptr(st), cptr(sv), n)
    return inside


cdef object _judge_finished_band(_Band band, object strictness, object result):
    """The verdict on a band the join laid out in full: joined, filled,
    widened and, unless a sample is NaN, counted."""
    _keep_band(band, result)
    if band.inside == kNotCounted:
        band.inside = _count_inside(band)
    return _verdict(result, band.inside, len(band.rows), strictness)


cdef object _judge_band(_Band band, bint band_has_nan, object strictness, object result,
                        object time_tol):
    """The band judge's last steps, on a band already laid out on its rows:
    gaps filled by time, widening by `time_tol`, the count of rows inside,
    the verdict. The count a kernel took on the band as written stands when
    neither changed it."""
    cdef const int64_t[::1] rt = band.rows.asi8
    cdef double[::1] up = band.upper
    cdef double[::1] lo = band.lower
    cdef size_t rows = rt.shape[0], window = 1, inside
    if band_has_nan:
        with nogil:
            interpolate_by_time(cptr(rt), rows, ptr(up))
            interpolate_by_time(cptr(rt), rows, ptr(lo))
    if time_tol:
        window = _time_tol_window(rt, rows, time_tol)
        with nogil:
            rolling_max_centred(ptr(up), rows, window)
            rolling_min_centred(ptr(lo), rows, window)
    _keep_band(band, result)
    if band.inside != kNotCounted and not band_has_nan and not time_tol:
        inside = band.inside
    else:
        inside = _count_inside(band)
    return _verdict(result, inside, rows, strictness)
