# File name and time axis of the verdict's figure.

# Characters that Windows or POSIX refuse in a file name, and control characters.
cdef dict _UNSAFE_IN_FILE_NAME = {
    ord(c): "_" for c in '<>:"/\\|?*' + "".join(map(chr, range(32))) + "\x7f"
}


cdef str _safe_file_name(str name):
    name = name.translate(_UNSAFE_IN_FILE_NAME)
    # Windows drops a trailing dot or blank from a file name.
    stripped = name.rstrip(". ")
    return stripped + "_" * (len(name) - len(stripped))


cdef object _axis_ns(object index):
    """Positions on the figure's time axis: nanosecond counts."""
    if isinstance(index, pd.TimedeltaIndex):
        return index.as_unit("ns").asi8.astype(np.float64)
    return np.asarray(index.values, dtype=np.float64)
