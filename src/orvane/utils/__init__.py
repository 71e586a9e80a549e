"""Stand-in of the platform's general helper package."""

import numbers

import numpy as np
import pandas as pd

PY2 = False

# Smallest step of a time label.
_NEAREST = pd.Timedelta(1, unit="ns")


def _is_real_number(x):
    return isinstance(x, (numbers.Real, np.integer, np.floating)) and not isinstance(
        x, (bool, np.bool_)
    )


def _as_pair(value, what):
    if isinstance(value, (tuple, list)) or (
        isinstance(value, np.ndarray) and value.ndim == 1
    ):
        if len(value) != 2:
            raise ValueError(
                "A {} should be a single value or a (low, high) pair; got {} values.".format(
                    what, len(value)
                )
            )
        return value[0], value[1]
    return None


def validate_range(value, index=None, type_cast=None, limit=False):
    """Normalise a value range or, given a time index, a time window.

    Value form, ``validate_range(value)``: a number v gives ``(v, v)``; a
    (low, high) pair of numbers is returned as a tuple (a tuple, aliased ones
    included, is returned as it is so that it keeps its display text).

    Window form, ``validate_range(window, index, type_cast=td, limit=True)``:
    each end of the window (a (start, end) pair, or one time for both ends) is
    converted with ``type_cast``; with ``limit`` the ends are pulled onto the
    first and last label of the ascending ``index``, so open ends such as
    ``td.min`` become valid, finite bounds. Pulling an end in never changes
    which samples lie in the window: a window wholly before (after) the
    samples becomes the empty window one nanosecond before the first (after
    the last) sample.
    """
    if index is None:
        return _validate_values(value)
    return _validate_window(value, index, type_cast, limit)


def _validate_values(value):
    pair = _as_pair(value, "value range")
    if pair is None:
        if not _is_real_number(value):
            raise TypeError(
                "A value range should be a number or a (low, high) pair of numbers; got {!r}.".format(
                    value
                )
            )
        if value != value:
            raise ValueError("A value range cannot be NaN.")
        return (value, value)
    low, high = pair
    for end in (low, high):
        if not _is_real_number(end):
            raise TypeError(
                "A value range should be a number or a (low, high) pair of numbers; got {!r}.".format(
                    value
                )
            )
        if end != end:
            raise ValueError("A value range cannot have a NaN bound: {!r}.".format(value))
    if low > high:
        raise ValueError(
            "A value range should be (low, high) with low <= high; got {!r}.".format(value)
        )
    if isinstance(value, tuple):
        return value
    return (low, high)


def _validate_window(window, index, type_cast, limit):
    if not isinstance(index, pd.Index):
        raise TypeError("A time window is validated against a pandas index.")
    pair = _as_pair(window, "time window")
    start, end = (window, window) if pair is None else pair
    if type_cast is not None:
        start, end = type_cast(start), type_cast(end)
    if start > end:
        raise ValueError(
            "A time window should be (start, end) with start <= end; got ({}, {}).".format(
                start, end
            )
        )
    if limit and len(index):
        if not index.is_monotonic_increasing:
            raise ValueError("The time index of the signal is not in ascending order.")
        first, last = index[0], index[-1]
        if end < first:
            # Wholly before the samples: an empty window just before them.
            start = end = first - _NEAREST
        elif start > last:
            start = end = last + _NEAREST
        else:
            start, end = max(start, first), min(end, last)
        if type_cast is not None:
            start, end = type_cast(start), type_cast(end)
    return (start, end)


def generic_op(obj, other, op, format_alias):
    """Apply ``op`` (an operation bound to the aliased value ``obj``) to ``other``.

    The result has ``obj``'s type; when either operand has a custom alias, the
    result's alias is ``format_alias`` filled with ``obj``'s alias ({0}) and the
    other operand's ({1}). An operand that ``obj``'s type cannot take gives
    NotImplemented, so Python tries the other operand or raises TypeError.
    """
    cls = type(obj)
    if isinstance(other, cls):
        operand = other
    elif isinstance(other, str):
        # Text that reads as a number must not take part in arithmetic, as
        # with the built-in number types.
        return NotImplemented
    else:
        try:
            operand = cls(other)
        except (TypeError, ValueError):
            return NotImplemented
    result = op(operand)
    if result is NotImplemented:
        return result
    result = cls(result)
    # An aliased operand of another type (an aliased number) keeps its alias.
    named = other if hasattr(other, "has_custom_alias") else operand
    if obj.has_custom_alias() or named.has_custom_alias():
        result.alias = format_alias.format(obj.alias, named.alias)
    return result
