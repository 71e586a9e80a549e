# Region and edge search (find, find_all, find_all_slow, find_edges; stepinfo's
# settling search): the samples handed to the search kernels in one of their
# sample types, so that every comparison gives what NumPy gives for the same
# samples and bound, and the one switch over those types.

cdef list _ALLOWED_REGIONS = ["at", "above", "below", "outside"]
cdef dict _REGION_BITS = {"at": kAt, "above": kAbove, "below": kBelow, "outside": kOutside}
cdef tuple _REAL_NUMBER = (__import__("numbers").Real, np.number)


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


# ---------------------------------------------------------------------------
# Samples in the kernels' sample types

cdef enum SampleKind:
    KIND_DOUBLE
    KIND_FLOAT
    KIND_INT


cdef object _INT64_MIN = int(np.iinfo(np.int64).min)
cdef object _INT64_MAX = int(np.iinfo(np.int64).max)


cdef bint _is_int_bound(object b):
    return isinstance(b, (int, np.integer)) and _INT64_MIN <= b <= _INT64_MAX


cdef object _exact_uint64(object arr, object signal):
    """uint64 samples as int64 (the same bits, no copy), which every kernel
    compares exactly, as NumPy compares them; samples above the int64 range
    are refused rather than compared as rounded doubles."""
    if len(arr) and arr.max() > _INT64_MAX:
        raise ValueError(
            "Signal '{}' holds uint64 samples above 2**63 - 1 (up to {}), which cannot be "
            "compared exactly.".format(signal.name, arr.max())
        )
    return arr.view(np.int64)


cdef object _walked_low(object b):
    """The smallest double that a walked Python float must reach to compare
    >= ``b``. A NumPy float bound narrower than a double meets a Python float
    in its own type (NumPy rounds the Python float), so the edge is where
    that rounding reaches ``b``; any other bound is compared as a double."""
    if not isinstance(b, (np.float16, np.float32)):
        return float(b)
    t = type(b)
    top = float(np.finfo(t).max)
    # From here on a double rounds to infinity in the bound's type.
    overflow = top + (top - float(np.nextafter(t(top), t(0)))) / 2
    if b == np.inf:
        return overflow
    if b == -top:
        return math.nextafter(-overflow, math.inf)
    if b == -np.inf:
        return -math.inf
    mid = (float(np.nextafter(b, t(-np.inf))) + float(b)) / 2  # exact in double
    return mid if t(mid) >= b else math.nextafter(mid, math.inf)


cdef tuple _walked_bounds(tuple bounds):
    """(low, high) as doubles that a walked Python float compares with as it
    compares with the bounds themselves: x < low, low <= x, x <= high and
    x > high."""
    low, high = bounds
    if isinstance(high, (np.float16, np.float32)):
        # The type rounds symmetrically about 0.
        return _walked_low(low), -_walked_low(-high)
    return _walked_low(low), float(high)


cdef tuple _kernel_samples(object signal, tuple bounds, bint as_python=False):
    """The samples of a Series as one of the kernels' sample types, with the
    bounds they are compared with, so that each comparison gives what NumPy
    gives for ``samples > bound`` (a Python float meets float32 samples as
    float32, an integer meets integer samples exactly). With ``as_python``,
    each comparison gives what it gives between the values that iterating
    the Series yields instead: Python floats for NumPy float samples (float32
    widened to double), NumPy scalars for nullable types. Copies only when the
    samples are of no kernel type. Returns (kind, array, bounds)."""
    dtype = signal.dtype
    if isinstance(dtype, np.dtype):
        arr = np.ascontiguousarray(signal.to_numpy())
        if as_python and dtype.kind == "f":
            return KIND_DOUBLE, arr.astype(np.float64, copy=False), _walked_bounds(bounds)
    else:
        # Nullable pandas types compare in their NumPy type; a missing value
        # is a NaN for the kernels.
        dtype = getattr(dtype, "numpy_dtype", None)
        if dtype is not None and dtype.kind == "f":
            arr = signal.to_numpy(dtype=dtype, na_value=np.nan)
        elif dtype is not None and dtype.kind in "biu" and not signal.hasnans:
            arr = signal.to_numpy(dtype=dtype)
        else:
            arr = signal.to_numpy(dtype=np.float64, na_value=np.nan)
            return KIND_DOUBLE, arr, tuple(float(b) for b in bounds)
    if dtype == np.float64:
        return KIND_DOUBLE, arr, tuple(float(b) for b in bounds)
    if dtype.kind == "f":
        # Each bound is rounded to the type NumPy compares it in (a Python
        # float meets float32 samples as float32); comparing the rounded
        # values as doubles then gives the same answer.
        common = [np.result_type(dtype, b) for b in bounds]
        if dtype == np.float32 and all(c == np.float32 for c in common):
            return KIND_FLOAT, arr, tuple(np.float32(b) for b in bounds)
        return KIND_DOUBLE, arr.astype(np.float64), tuple(
            float(c.type(b)) for b, c in zip(bounds, common)
        )
    if dtype == np.uint64:
        arr = _exact_uint64(arr, signal)
    if dtype.kind in "biu" and all(_is_int_bound(b) for b in bounds):
        return KIND_INT, arr.astype(np.int64, copy=False), tuple(int(b) for b in bounds)
    return KIND_DOUBLE, arr.astype(np.float64), tuple(float(b) for b in bounds)


# ---------------------------------------------------------------------------
# One search over the samples, whatever their kind

cdef enum SearchOp:
    SEARCH_REGIONS        # match_regions: region per sample, transitions split by a level
    SEARCH_WALK           # walk_regions: find_all_slow's walk over (time, value) pairs
    SEARCH_CROSSINGS      # find_crossings: the threshold crossed upwards or downwards
    SEARCH_LAST_OUTSIDE   # last_outside: the last sample strictly outside (low, high)


cdef struct Search:
    SearchOp op
    Split split
    unsigned region          # region bits; from_region 0 for no transition
    unsigned from_region
    bint rising
    bint falling
    uint8_t* mask            # a flag per sample, or NULL to stop at the first match


cdef Search _search_of(SearchOp op):
    cdef Search s
    s.op = op
    s.split = Split.none
    s.region = s.from_region = 0
    s.rising = s.falling = False
    s.mask = NULL
    return s


cdef Matches _run_search(const sample_t[::1] values, sample_t low, sample_t high,
                         Search s):
    # A crossing compares with `low` alone; the last sample outside is
    # returned in `first` (n when there is none).
    cdef size_t n = values.shape[0]
    cdef const sample_t* v = cptr(values)
    cdef Matches m
    with nogil:
        if s.op == SEARCH_REGIONS:
            m = match_regions(v, n, low, high, s.split, s.region, s.from_region, s.mask)
        elif s.op == SEARCH_WALK:
            m = walk_regions(v, n, low, high, s.region, s.from_region, s.mask)
        elif s.op == SEARCH_CROSSINGS:
            m = find_crossings(v, n, low, s.rising, s.falling, s.mask)
        else:
            m.count = 0
            m.first = last_outside(v, n, low, high)
    return m


cdef Matches _search(object signal, tuple bounds, Search s, bint as_python=False):
    """Runs ``s`` over the samples of a Series compared with ``bounds``
    (low, high; or one threshold), as ``_kernel_samples`` takes them."""
    kind, arr, kbounds = _kernel_samples(signal, bounds, as_python)
    low, high = kbounds[0], kbounds[-1]
    if kind == KIND_DOUBLE:
        return _run_search[double](arr, low, high, s)
    if kind == KIND_FLOAT:
        return _run_search[float](arr, low, high, s)
    return _run_search[int64_t](arr, low, high, s)


cdef object _search_regions(object signal, object value, object region, object from_region,
                            Split split, bint walk, bint first_only):
    """Region search over a Series' samples in the value range ``value`` (any
    pair). Returns a boolean mask of the matches, or with ``first_only`` the
    position of the first one (-1 when there is none). The walk compares the
    samples as the Python numbers it would walk over."""
    cdef Search s = _search_of(SEARCH_WALK if walk else SEARCH_REGIONS)
    cdef uint8_t[::1] mview
    s.split = split
    s.region = _REGION_BITS[region]
    s.from_region = 0 if from_region is None else _REGION_BITS[from_region]
    mask = None
    if not first_only:
        mask = np.empty(len(signal), dtype=np.bool_)
        mview = mask.view(np.uint8)
        s.mask = ptr(mview)
    cdef Matches m = _search(signal, (value[0], value[1]), s, walk)
    if first_only:
        return <Py_ssize_t>m.first if m.count else -1
    return mask


cdef object _search_crossings(object signal, object threshold, bint rising, bint falling):
    cdef Search s = _search_of(SEARCH_CROSSINGS)
    cdef uint8_t[::1] mview
    s.rising = rising
    s.falling = falling
    mask = np.empty(len(signal), dtype=np.bool_)
    mview = mask.view(np.uint8)
    s.mask = ptr(mview)
    _search(signal, (threshold,), s)
    return mask


# ---------------------------------------------------------------------------
# Search results as times

cdef object _times_where(object index, object mask):
    """The labels of ``index`` where ``mask`` is true: what ``index[mask]``
    gives, without its second pass over the mask."""
    return index.take(np.flatnonzero(mask))


cdef object _found_times(object index, object found, bint first_only):
    """The labels of what ``_search_regions`` found: a mask, or with
    ``first_only`` a position (-1 for none)."""
    if first_only:
        return index[found:found + 1] if found >= 0 else index[:0]
    return _times_where(index, found)


cdef object _walk_series(object signal, object value, object region, object from_region,
                         bint only_first):
    found = _search_regions(signal, value, region, from_region, Split.none, True, only_first)
    times = _found_times(signal.index, found, only_first)
    if len(times) == 0:
        return pd.to_timedelta([])
    # What converting the list of found labels gives: their own unit, no name.
    return pd.TimedeltaIndex(times.to_numpy())
