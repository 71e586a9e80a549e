# Samples handed to the search kernels in one of their sample types, so that
# every comparison gives what NumPy gives for the same samples and bound.

ctypedef fused sample_t:
    double
    float
    int64_t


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


cdef Matches _regions_kernel(const sample_t[::1] values, sample_t low, sample_t high,
                             Split split, unsigned region, unsigned from_region,
                             uint8_t* mask, bint walk):
    cdef size_t n = values.shape[0]
    cdef const sample_t* ptr = _cptr(values)
    cdef Matches m
    with nogil:
        if walk:
            m = walk_regions(ptr, n, low, high, region, from_region, mask)
        else:
            m = match_regions(ptr, n, low, high, split, region, from_region, mask)
    return m


cdef Matches _crossings_kernel(const sample_t[::1] values, sample_t threshold, bint rising,
                               bint falling, uint8_t* mask):
    cdef size_t n = values.shape[0]
    cdef const sample_t* ptr = _cptr(values)
    cdef Matches m
    with nogil:
        m = find_crossings(ptr, n, threshold, rising, falling, mask)
    return m


cdef dict _REGION_BITS = {"at": kAt, "above": kAbove, "below": kBelow, "outside": kOutside}


cdef object _search_regions(object signal, object value, object region, object from_region,
                            Split split, bint walk, bint first_only):
    """Region search over a Series' samples in the value range ``value`` (any
    pair). Returns a boolean mask of the matches, or with ``first_only`` the
    position of the first one (-1 when there is none). The walk compares the
    samples as the Python numbers it would walk over."""
    cdef unsigned rbits = _REGION_BITS[region]
    cdef unsigned fbits = 0 if from_region is None else _REGION_BITS[from_region]
    kind, arr, (low, high) = _kernel_samples(signal, (value[0], value[1]), walk)
    mask = None
    cdef uint8_t* mptr = NULL
    cdef uint8_t[::1] mview
    if not first_only:
        mask = np.empty(len(arr), dtype=np.bool_)
        mview = mask.view(np.uint8)
        mptr = _ptr(mview)
    cdef Matches m
    if kind == KIND_DOUBLE:
        m = _regions_kernel[double](arr, low, high, split, rbits, fbits, mptr, walk)
    elif kind == KIND_FLOAT:
        m = _regions_kernel[float](arr, low, high, split, rbits, fbits, mptr, walk)
    else:
        m = _regions_kernel[int64_t](arr, low, high, split, rbits, fbits, mptr, walk)
    if first_only:
        return <Py_ssize_t>m.first if m.count else -1
    return mask


cdef object _search_crossings(object signal, object threshold, bint rising, bint falling):
    kind, arr, (v,) = _kernel_samples(signal, (threshold,))
    mask = np.empty(len(arr), dtype=np.bool_)
    cdef uint8_t[::1] mview = mask.view(np.uint8)
    cdef uint8_t* mptr = _ptr(mview)
    if kind == KIND_DOUBLE:
        _crossings_kernel[double](arr, v, rising, falling, mptr)
    elif kind == KIND_FLOAT:
        _crossings_kernel[float](arr, v, rising, falling, mptr)
    else:
        _crossings_kernel[int64_t](arr, v, rising, falling, mptr)
    return mask


cdef object _find_all(object signal, object region, object value, object from_region,
                      object during, bint first_only):
    """find_all; with ``first_only`` the search stops at the first match."""
    signal = check_if_internal_capture(signal)
    value = utils.validate_range(value)
    during, signal = _window_step(during, signal)
    _check_regions(region, from_region)
    bel_abo = region == "above" and from_region == "below"
    abo_bel = region == "below" and from_region == "above"
    cdef Split split = Split.none
    if bel_abo or abo_bel:
        if value[0] != value[1]:
            raise ValueError(
                "If checking from transitions from 'above' to 'below' or vice-versa, the value "
                "range should be a single number or tuple with same values."
            )
        split = Split.rising if bel_abo else Split.falling
        # The threshold is the high end, as pandas compares it: ends equal
        # as given may round apart in the samples' type.
        value = (value[1], value[1])
    _require_series(signal, "find_all")
    found = _search_regions(signal, value, region, from_region, split, False, first_only)
    return _found_times(signal.index, found, first_only)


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


cdef size_t _last_outside_kernel(const sample_t[::1] values, sample_t low, sample_t high):
    cdef size_t n = values.shape[0], pos
    cdef const sample_t* ptr = _cptr(values)
    with nogil:
        pos = last_outside(ptr, n, low, high)
    return pos


cdef size_t _last_outside(object signal, tuple band):
    """Position of the last sample strictly outside `band`, compared as the
    region search compares it; the number of samples when none is."""
    kind, arr, (low, high) = _kernel_samples(signal, band)
    if kind == KIND_DOUBLE:
        return _last_outside_kernel[double](arr, low, high)
    if kind == KIND_FLOAT:
        return _last_outside_kernel[float](arr, low, high)
    return _last_outside_kernel[int64_t](arr, low, high)
