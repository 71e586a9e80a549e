"""The capture-check stand-in."""

import numpy as np
import pandas as pd
import pytest

from orvane.test import check_if_internal_capture


def test_series_passes_unchanged():
    s = pd.Series([1.0, 2.0, 2.0], index=pd.to_timedelta([0, 1, 1], unit="s"))
    assert check_if_internal_capture(s) is s
    ints = pd.Series([1, 2], index=pd.to_timedelta([0, 1], unit="ms"), dtype=np.int32)
    assert check_if_internal_capture(ints) is ints
    empty = pd.Series([], index=pd.to_timedelta([], unit="s"))
    assert check_if_internal_capture(empty) is empty


def test_mapping_passes_unchanged():
    d = {pd.Timedelta(0): 1.0}
    assert check_if_internal_capture(d) is d


@pytest.mark.parametrize("signal, error, text", [
    (pd.Series([1.0, 2.0]), TypeError, "time-span index"),
    (pd.Series(["a"], index=pd.to_timedelta([0], unit="s")), TypeError, "real numbers"),
    (pd.Series([], index=pd.to_timedelta([], unit="s"), dtype="string"), TypeError,
     "real numbers"),
    (pd.Series([1j], index=pd.to_timedelta([0], unit="s")), TypeError, "real numbers"),
    (pd.Series([1.0, 2.0], index=pd.to_timedelta([1, 0], unit="s"), name="V"), ValueError,
     "'V' is not in ascending order"),
    (pd.Series([1.0, 2.0], index=pd.to_timedelta([pd.NaT, 0])), ValueError, "ascending"),
    (pd.DataFrame({"a": [1.0]}), TypeError, "DataFrame"),
    ([1.0, 2.0], TypeError, "list"),
])
def test_rejects(signal, error, text):
    with pytest.raises(error, match=text):
        check_if_internal_capture(signal)
