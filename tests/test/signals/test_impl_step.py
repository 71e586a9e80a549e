"""The step predicate."""

import logging

import numpy as np
import pandas as pd
import pytest

from orvane.test.signals.impl import AnalysisResult, is_step
from orvane.types.timedelta import Timedelta as td

NEVER = "The signal never reaches 'from_value' region"
PASS = "Signal is a step with desired characteristics."


def step_signal(n=200, at=100, low=0.0, high=5.0, name="V"):
    values = np.where(np.arange(n) < at, low, high)
    return pd.Series(values, index=pd.to_timedelta(np.arange(n), unit="ms"), name=name)


def ns(text):
    return float(td(text).value)


def test_clean_step_passes_with_spans():
    s = step_signal()
    r = is_step(s, (-0.1, 0.1), (4.9, 5.1), ("99ms", "101ms"))
    assert isinstance(r, AnalysisResult)
    assert r.result is True and r.msg == PASS
    assert r.series is not None and r.series.equals(s)
    assert list(r.spans) == ["From", "Allowed transition region", "To"]
    assert r.spans["From"] == (0.0, ns("99ms"), -0.1, 0.1)
    assert r.spans["Allowed transition region"] == (ns("99ms"), ns("101ms"), -0.1, 5.1)
    assert r.spans["To"] == (ns("101ms"), ns("199ms"), 4.9, 5.1)
    assert all(type(x) is float for x in r.spans["From"][:2])
    assert r.refsig is None and r.duringspans == {} and r.vlines == {} and r.hlines == {}
    assert r.title == ("is_step signal=V from_value=(-0.1, 0.1) to_value=(4.9, 5.1) "
                       "at_t=({!r}, {!r}) during=None strictness=1 find_start=True".format(
                           td("99ms"), td("101ms")))


def test_one_sample_out_of_200():
    s = step_signal().copy()
    s.iloc[150] = 9.0
    r = is_step(s, 0, 5, ("99ms", "100ms"))
    assert r.result is False
    assert r.msg == ("The signal V does not conform to required step characteristics for given "
                     "strictness. It stays inside the tolerance for 99.50% of the time. "
                     "Required 100.00%")
    assert is_step(s, 0, 5, ("99ms", "100ms"), strictness=0.995).result is True
    assert is_step(s, 0, 5, ("99ms", "100ms"), strictness=0).result is True
    unnamed = s.rename(None)
    assert is_step(unnamed, 0, 5, ("99ms", "100ms")).msg.startswith("The signal None does not")


def test_verdict_is_a_plain_bool():
    r = is_step(step_signal(), 0, 5, ("99ms", "100ms"))
    assert type(r.result) is bool and bool(r) is True


@pytest.mark.parametrize("value_at_start, value_at_end, expected", [
    (5.0, 5.0, True),    # at the window start an upward step may reach the to band's top
    (0.0, 5.0, True),
    (5.0, 0.0, False),   # at the window end it has to be in the to band
    (5.5, 5.0, False),
])
def test_bounds_switch_at_the_window_edges(value_at_start, value_at_end, expected):
    values = [0.0] * 5 + [value_at_start, 3.0, value_at_end] + [5.0] * 3
    s = pd.Series(values, index=pd.to_timedelta(np.arange(11), unit="ms"))
    assert is_step(s, 0, 5, ("5ms", "7ms")).result is expected


def test_downward_step_and_equal_means():
    values = [5.0] * 5 + [0.1, 4.0, 0.0] + [0.0] * 3
    s = pd.Series(values, index=pd.to_timedelta(np.arange(11), unit="ms"))
    assert is_step(s, 5, 0, ("5ms", "7ms")).result is True
    s2 = s.copy()
    s2.iloc[6] = 5.5  # above the from band between the edges
    assert is_step(s2, 5, 0, ("5ms", "7ms")).result is False
    # Equal means count as upwards: the band between is [from low, to high].
    flat = pd.Series([1.0, 2.0, 1.0], index=pd.to_timedelta([0, 1, 2], unit="ms"))
    assert is_step(flat, (0, 2), (0, 2), ("1ms", "1ms")).result is True


def test_start_search():
    values = [9.0, 9.0, 0.0, 0.0, 5.0, 5.0]
    s = pd.Series(values, index=pd.to_timedelta(np.arange(6), unit="ms"), name="V")
    r = is_step(s, 0, 5, ("3ms", "4ms"))
    assert r.result is True
    assert r.spans["From"][0] == ns("2ms")
    assert r.series.equals(s)
    r = is_step(s, 0, 5, ("3ms", "4ms"), find_start=False)
    assert r.result is False and "66.67%" in r.msg
    assert r.spans["From"][0] == 0.0


def test_never_reaches_from_band(caplog):
    values = [9.0, 9.0, 9.0, 0.0, 5.0]
    s = pd.Series(values, index=pd.to_timedelta(np.arange(5), unit="ms"), name="V")
    with caplog.at_level(logging.DEBUG, logger="orvane.test.signals.impl"):
        r = is_step(s, 0, 5, ("2ms", "4ms"))
    assert r.result is False and r.msg == NEVER
    assert r.spans["From"] == (0.0, ns("2ms"), 0, 0)
    assert list(r.spans) == ["From", "Allowed transition region", "To"]
    assert [rec.getMessage() for rec in caplog.records] == [
        "from_value (0, 0) to_value (5, 5) at_t ({!r}, {!r}) transition (0, 5)".format(
            td("2ms"), td("4ms"))
    ]
    assert caplog.records[0].levelno == logging.DEBUG
    assert caplog.records[0].name == "orvane.test.signals.impl"


def test_window_start_before_the_judged_part():
    s = step_signal(n=10, at=5)
    r = is_step(s, 0, 5, ("1ms", "5ms"), during=("3ms", "9ms"))
    assert r.result is False and r.msg == NEVER
    assert r.spans["From"][0] == ns("3ms")


def test_missing_sample_is_outside():
    s = step_signal(n=10, at=5).copy()
    s.iloc[7] = np.nan
    r = is_step(s, 0, 5, ("4ms", "5ms"))
    assert r.result is False and "90.00%" in r.msg
    # A missing sample is never the start either.
    s.iloc[0] = np.nan
    r = is_step(s, 0, 5, ("4ms", "5ms"))
    assert r.spans["From"][0] == ns("1ms")


def test_during_cut_and_title():
    s = step_signal(n=10, at=5)
    r = is_step(s, 0, 5, ("4ms", "5ms"), during=["2ms", "8ms"])
    assert list(r.series.index) == list(s.index[2:9])
    assert r.spans["To"][1] == ns("8ms")
    assert " during=({!r}, {!r}) ".format(td("2ms"), td("8ms")) in r.title


def test_open_window_ends_are_clipped():
    s = step_signal(n=10, at=5)
    r = is_step(s, 0, 5, (td.min, "5ms"), find_start=False)
    assert r.spans["From"][:2] == (0.0, 0.0)
    assert r.spans["Allowed transition region"][:2] == (0.0, ns("5ms"))


def test_empty_judged_part():
    s = step_signal(n=10, at=5)
    # The window as asked for, not as clipped to the capture.
    with pytest.raises(ValueError, match=r"no samples in the window during=\(20ms, 30ms\); "
                                         r"the capture spans 0s to 9ms\.$"):
        is_step(s, 0, 5, ("4ms", "5ms"), during=("20ms", "30ms"))
    with pytest.raises(IndexError, match="'V' has no samples; the capture is empty"):
        is_step(s.iloc[:0], 0, 5, (0, 0))


def test_other_errors_propagate():
    s = step_signal(n=10, at=5)
    with pytest.raises(ValueError, match="start <= end"):
        is_step(s, 0, 5, ("5ms", "4ms"))
    with pytest.raises(Exception, match="'During'"):
        is_step(s, 0, 5, ("4ms", "5ms"), during="bad")
    with pytest.raises(TypeError):
        is_step(s, 0, 5, ("4ms", "5ms"), strictness="all")


def test_coarse_index_unit_and_other_sample_types():
    s = step_signal(n=10, at=5)
    us = s.copy()
    us.index = us.index.as_unit("us")
    for signal in (us, s.astype(np.float32), s.astype(np.int32)):
        r = is_step(signal, 0, 5, ("4.5ms", "5ms"))
        assert r.result is True
        assert r.spans["To"] == (ns("5ms"), ns("9ms"), 5, 5)
