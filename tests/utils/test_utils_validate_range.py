"""The range stand-in: value ranges and time windows."""

import numpy as np
import pandas as pd
import pytest

from orvane.types.timedelta import Timedelta as td
from orvane.utils import PY2, validate_range


def test_py2_flag_kept():
    assert PY2 is False


@pytest.mark.parametrize("value, expected", [
    (5, (5, 5)),
    (2.5, (2.5, 2.5)),
    (np.float64(1.0), (1.0, 1.0)),
    ((1, 2), (1, 2)),
    ([1, 2], (1, 2)),
    (np.array([-1.0, 3.0]), (-1.0, 3.0)),
    ((3, 3), (3, 3)),
])
def test_value_form(value, expected):
    result = validate_range(value)
    assert type(result) is tuple and result == expected


def test_value_form_keeps_tuple_subclass():
    class Named(tuple):
        pass

    value = Named((1, 2))
    assert validate_range(value) is value
    assert validate_range(value) + validate_range(3) == (1, 2, 3, 3)


@pytest.mark.parametrize("value, error, text", [
    ((2, 1), ValueError, "low <= high"),
    ((1, 2, 3), ValueError, "got 3 values"),
    (float("nan"), ValueError, "NaN"),
    ((0, float("nan")), ValueError, "NaN"),
    ("5", TypeError, "number"),
    ((1, "2"), TypeError, "number"),
    (True, TypeError, "number"),
    (None, TypeError, "number"),
])
def test_value_form_rejects(value, error, text):
    with pytest.raises(error, match=text):
        validate_range(value)


@pytest.fixture
def index():
    return pd.to_timedelta([1, 2, 3, 4], unit="s")


@pytest.mark.parametrize("window, expected", [
    ((1.5, 3), (1.5, 3)),
    (["2s", "3s"], (2, 3)),
    ((td.min, 2), (1, 2)),
    ((2.5, td.max), (2.5, 4)),
    ((td.min, td.max), (1, 4)),
    ((0, 9), (1, 4)),
    (2, (2, 2)),
    # Windows that hold no sample stay empty after clipping.
    ((6, 9), ("4000000001ns", "4000000001ns")),
    ((td.max, td.max), ("4000000001ns", "4000000001ns")),
    ((td.min, 0.5), ("999999999ns", "999999999ns")),
    ((-3, -2), ("999999999ns", "999999999ns")),
])
def test_window_form(index, window, expected):
    start, end = validate_range(window, index, type_cast=td, limit=True)
    assert type(start) is td and type(end) is td
    assert (start, end) == (td(expected[0]), td(expected[1]))
    # Clipping never changes which samples the window holds.
    lo, hi = (window, window) if not isinstance(window, (tuple, list)) else window
    s = pd.Series(range(4), index=index)
    assert s.loc[start:end].index.equals(index[(index >= td(lo)) & (index <= td(hi))])


def test_window_form_without_limit_keeps_ends(index):
    assert validate_range((td.min, 2), index, type_cast=td, limit=False) == (td.min, td(2))
    empty = pd.to_timedelta([], unit="s")
    assert validate_range((td.min, 2), empty, type_cast=td, limit=True) == (td.min, td(2))


@pytest.mark.parametrize("window, error, text", [
    ((3, 2), ValueError, "start <= end"),
    ((1, 2, 3), ValueError, "got 3 values"),
    ((1, "x"), ValueError, "unit"),
    ((1, None), ValueError, "NaT"),
])
def test_window_form_rejects(index, window, error, text):
    with pytest.raises(error, match=text):
        validate_range(window, index, type_cast=td, limit=True)


def test_window_form_needs_ascending_index():
    index = pd.to_timedelta([2, 1], unit="s")
    with pytest.raises(ValueError, match="ascending"):
        validate_range((0, 3), index, type_cast=td, limit=True)
