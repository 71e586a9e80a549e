"""Band judge, constant and reference predicates."""

import datetime

import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given, settings, strategies as st

import orvane.test.signals as signals
from orvane.test.signals import impl
from orvane.test.signals.impl import AnalysisResult
from orvane.types.timedelta import Timedelta as td
from reference import judge as reference
from reference.judge_data import GRID_VALUES, TOLS, capture, captures

NOT_CONSIDERED = "Not considered for analysis"
FAIL_75 = (
    "The signal is not within required boundaries. It stays inside region for "
    "75.0000% of the time. Required 100.0000%"
)
OK = "Signal conforms to specified requirement."


def judge(signal, ref_signal, tol, strictness=1, time_tol=0):
    return impl._follows_reference(
        signal, ref_signal, tol, strictness, AnalysisResult(signal, "t"), time_tol
    )


# --- is_constant ------------------------------------------------------------


def test_is_constant_counts_rows_inside_bounds():
    sig = capture([0.5, 1.0, 2.0, 3.0], name="Vout")
    r = signals.is_constant(sig, (1.0, 3.0))
    assert r.result is False and r.msg == FAIL_75
    assert r.title == "is_constant signal=Vout at_value=(1.0, 3.0) during=None strictness=1"
    assert r.duringspans == {NOT_CONSIDERED: (0.0, 3e9)}
    assert list(r.refsig) == ["upper_ref", "lower_ref", "name"] and r.refsig["name"] == "Reference"
    assert (r.refsig["upper_ref"] == 3.0).all() and (r.refsig["lower_ref"] == 1.0).all()
    assert r.refsig["upper_ref"].index.equals(sig.index)
    # Equal to the required share passes; strictness 0 passes anything.
    assert signals.is_constant(sig, (1.0, 3.0), strictness=0.75).result is True
    assert signals.is_constant(sig, (10, 11), strictness=0).result is True
    assert not r.spans and not r.vlines and not r.hlines


def test_is_constant_single_value_is_a_band_of_width_zero():
    sig = capture([5.0, 5.0000001, 5.0, 4.9999999])
    r = signals.is_constant(sig, 5)
    assert r.title.endswith("at_value=(5, 5) during=None strictness=1")
    assert r.msg.startswith("The signal is not within") and "50.0000%" in r.msg


@pytest.mark.parametrize("low, high", [(0.1, 0.3), (0.7, 2.9), (-0.3, -0.1), (1e-300, 3e-300)])
def test_is_constant_samples_exactly_on_bounds_are_inside(low, high):
    # A band rebuilt as mid-point +/- half width rounds some of these edges out.
    sig = capture([low, high, low, high, (low + high) / 2])
    assert signals.is_constant(sig, (low, high)).result is True


def test_is_constant_during_cuts_and_marks_the_window():
    sig = capture([9.0, 1.0, 1.0, 9.0], times=[0, 1, 2, 3])
    r = signals.is_constant(sig, 1, during=(1, 2))
    assert r.result is True
    assert r.duringspans[NOT_CONSIDERED] == (1e9, 2e9)
    assert list(r.series) == [1.0, 1.0]
    assert "during=(Timedelta(" in r.title
    with pytest.raises(IndexError):
        signals.is_constant(sig, 1, during=(1.2, 1.4))


def test_nan_samples_are_judged_by_their_neighbours_in_time():
    # The NaN at 1 s lies a quarter of the way from 0 (at 0 s) to 4 (at 4 s).
    sig = capture([0.0, np.nan, 4.0], times=[0, 1, 4])
    assert signals.is_constant(sig, (0.0, 1.0), strictness=2 / 3).result is True
    assert signals.is_constant(sig, (1.5, 4.0), strictness=2 / 3).result is False


# --- follows_reference ------------------------------------------------------


def test_follows_reference_joins_both_time_grids():
    sig = capture([1.0, 1.0, 1.0], times=[0, 0.1, 0.2], name="Vout")
    ref = capture([1.0, 1.0, 5.0], times=[0, 0.2, 0.4], name="Vref")
    r = signals.follows_reference(sig, ref, 0.5)
    assert r.result is False and r.msg == FAIL_75
    assert r.title == (
        "follows_reference signal=Vout ref_signal=Vref tol=0.5 during=None strictness=1 time_tol=0"
    )
    upper = r.refsig["upper_ref"]
    assert list(upper.index.total_seconds()) == [0, 0.1, 0.2, 0.4]
    assert list(upper) == [1.5, 1.5, 1.5, 5.5]
    assert list(r.refsig["lower_ref"]) == [0.5, 0.5, 0.5, 4.5]
    assert r.duringspans == {NOT_CONSIDERED: (0.0, 0.2e9)}
    cut = signals.follows_reference(sig, ref, 0.5, during=(0, 0.2))
    assert cut.result is True and cut.msg == OK
    assert len(cut.refsig["upper_ref"]) == 3


@pytest.mark.parametrize("name", ["Reference", "upper_ref", "lower_ref", "in_range", None])
def test_signal_name_never_replaces_the_band(name):
    sig = capture([10.0, 10.0, 10.0], name=name)
    ref = capture([0.0, 0.0, 0.0], name="Vref")
    r = signals.follows_reference(sig, ref, 1)
    assert r.result is False
    assert list(r.refsig["upper_ref"]) == [1.0, 1.0, 1.0]


def test_reference_is_interpolated_by_time_on_an_uneven_grid():
    # Reference ramp 0 -> 4 over 4 s; the signal follows it exactly at 1 s.
    # By row position the reference would be 2 there.
    sig = capture([0.0, 1.0, 4.0], times=[0, 1, 4])
    ref = capture([0.0, 4.0], times=[0, 4])
    r = signals.follows_reference(sig, ref, 0)
    assert r.result is True
    assert list(r.refsig["upper_ref"]) == [0.0, 1.0, 4.0]


def test_reference_outside_the_signal_span_meets_its_held_ends():
    sig = capture([1.0, 3.0], times=[1, 2])
    ref = capture([1.0, 3.0, 3.0], times=[0, 2, 3])
    r = signals.follows_reference(sig, ref, 0)
    # Rows 0, 1, 2, 3 s: the signal holds 1 at 0 s and 3 at 3 s; the reference
    # at 1 s lies half way from 1 to 3.
    assert list(r.refsig["upper_ref"]) == [1.0, 2.0, 3.0, 3.0]
    assert r.msg.endswith("for 75.0000% of the time. Required 100.0000%")


def test_time_tolerance_widens_over_rows_of_the_first_step():
    t = np.round(np.arange(20) * 0.1, 10)
    ref = capture(np.where(np.arange(20) < 10, 0.0, 1.0), times=t, name="Vref")
    sig = ref.rename("Vout")
    r = judge(sig, ref, 0.1, time_tol=0.35)  # 2 * 0.35 / 0.1 just under 7: 6 rows
    upper = r.refsig["upper_ref"].to_numpy()
    lower = r.refsig["lower_ref"].to_numpy()
    # Row i covers rows i - 3 .. i + 2.
    assert list(upper[6:10]) == [0.1, 0.1, 1.1, 1.1]
    assert list(lower[10:14]) == [-0.1, -0.1, -0.1, 0.9]
    same = judge(sig, ref, 0.1, time_tol=pd.Timedelta(0))
    assert list(same.refsig["upper_ref"]) == list(ref + 0.1)


def test_time_tolerance_shorter_than_a_step_keeps_one_row():
    ref = capture([0.0, 1.0, 0.0], times=[0, 0.1, 0.2], name="Vref")
    sig = capture([0.0, 1.0, 0.0], times=[0, 0.1, 0.2])
    for time_tol in (0.04, 1e-12):
        r = signals.follows_reference(sig, ref, 0, time_tol=time_tol)
        assert r.result is True
        assert list(r.refsig["upper_ref"]) == [0.0, 1.0, 0.0]
    one = capture([2.0])
    assert signals.follows_reference(one, one.rename("r"), 0, time_tol=1).result is True


def test_time_tolerance_as_pandas_time_span():
    ref = capture([0.0, 1.0, 0.0, 0.0, 0.0], times=np.arange(5) * 0.1)
    sig = capture([0.0, 0.0, 1.0, 0.0, 0.0], times=np.arange(5) * 0.1)
    assert signals.follows_reference(sig, ref, 0).result is False
    span = signals.follows_reference(sig, ref, 0, time_tol=pd.Timedelta(milliseconds=100))
    number = signals.follows_reference(sig, ref, 0, time_tol=0.1)
    assert span.title == number.title and span.title.endswith("time_tol=0.1")
    assert span.result is number.result is True
    assert signals.follows_reference(sig, ref, 0, time_tol=td("100ms")).result is True


def test_a_large_time_tolerance_takes_the_whole_band():
    ref = capture([0.0, 1.0, 2.0])
    r = judge(ref, ref, 0, time_tol=1e300)
    assert list(r.refsig["upper_ref"]) == [2.0] * 3 and list(r.refsig["lower_ref"]) == [0.0] * 3


def test_reference_without_index_is_paired_by_position():
    sig = capture([1.0, 2.0, 3.0], times=[0, 1, 5])
    r = judge(sig, np.array([1.0, 2.0, 3.5]), 0.25)
    assert r.result is False and "66.6667%" in r.msg
    assert r.refsig["upper_ref"].index.equals(sig.index)
    assert judge(sig, pd.Index([1.0, 2.0, 3.0]), 0).result is True
    with pytest.raises(ValueError, match="holds 2 values for a signal of 3"):
        judge(sig, np.array([1.0, 2.0]), 0)


def test_unordered_or_repeated_reference_stamps_are_refused():
    sig = capture([1.0, 2.0])
    with pytest.raises(ValueError, match="unique and in ascending order"):
        signals.follows_reference(sig, capture([1.0, 2.0, 3.0], times=[0, 2, 1]), 0)
    with pytest.raises(ValueError, match="unique and in ascending order"):
        signals.follows_reference(sig, capture([1.0, 2.0, 3.0], times=[0, 2, 2]), 0)


def test_repeated_first_stamps_leave_no_step_for_a_time_tolerance():
    sig = capture([1.0, 1.0, 1.0], times=[0, 0, 1])
    with pytest.raises(ZeroDivisionError):
        judge(sig, sig, 0, time_tol=0.5)


@pytest.mark.parametrize("predicate", [
    lambda s: signals.is_constant(s, (0.0, 0.35)),
    lambda s: signals.follows_reference(s, s.iloc[::3], 0.01, time_tol=0.002),
    lambda s: signals.follows_reference(s, s, 0.01),
    lambda s: signals.is_ramp(s, 10.0, 0.05),
    lambda s: signals.is_first_order(s, 0.01, 0.0, 0.4, 0.05, None, 0.5),
])  # fmt: skip
def test_strided_slice_of_a_capture_is_judged_like_its_copy(predicate):
    # Every other sample of a nanosecond capture: its stamps are a strided view.
    t = np.arange(40) * 1_000_000
    full = capture(np.arange(40) * 0.01, times=t, unit="ns")
    strided = full.iloc[::2]
    assert not strided.index.asi8.flags.c_contiguous
    got, want = predicate(strided), predicate(strided.copy())
    assert (got.result, got.msg) == (want.result, want.msg)
    np.testing.assert_array_equal(got.refsig["upper_ref"], want.refsig["upper_ref"])
    assert got.refsig["upper_ref"].index.equals(want.refsig["upper_ref"].index)


def test_judge_returns_the_result_it_was_given():
    sig = capture([1.0])
    result = AnalysisResult(sig, "title")
    assert impl._follows_reference(sig, sig, 0, 1, result) is result
    assert result.result is True and result.title == "title"


# --- argument checks --------------------------------------------------------

SIG = capture([1.0, 1.0])

CONSTANT_ERRORS = [
    (dict(signal=[1.0], strictness=2), "signal should be pandas Series object."),
    (dict(signal=SIG.to_frame()), "signal should be pandas Series object."),
    (dict(strictness=1.5), "strictness argument should be number between 0.0 and 1.0"),
    (dict(strictness=-0.1), "strictness argument should be number between 0.0 and 1.0"),
    (dict(strictness="1"), "strictness argument should be number between 0.0 and 1.0"),
    (dict(strictness=None), "strictness argument should be number between 0.0 and 1.0"),
]


@pytest.mark.parametrize("kwargs, message", CONSTANT_ERRORS)
def test_is_constant_argument_errors(kwargs, message):
    args = dict(signal=SIG, at_value=1) | kwargs
    with pytest.raises(ValueError) as info:
        signals.is_constant(**args)
    assert str(info.value) == message


FOLLOWS_ERRORS = [
    (dict(signal=[1.0], ref_signal=None, tol=-1), "'signal' argument should be pandas Series object."),
    (dict(ref_signal=[1.0], tol=-1), "'ref_signal' argument should be pandas Series object."),
    (dict(strictness=2, tol=-1), "'strictness' argument should be number between 0.0 and 1.0"),
    (dict(tol=-0.5), "'tol' argument should be positive number."),
    (dict(tol="0.5"), "'tol' argument should be positive number."),
    (dict(time_tol=-0.1), "'time_tol' argument should be positive number."),
    (dict(time_tol=pd.Timedelta(-1)), "'time_tol' argument should be positive number."),
    (dict(time_tol=datetime.timedelta(seconds=1)), "'time_tol' argument should be positive number."),
    (dict(time_tol=np.timedelta64(1, "s")), "'time_tol' argument should be positive number."),
    (dict(time_tol=None), "'time_tol' argument should be positive number."),
]


@pytest.mark.parametrize("kwargs, message", FOLLOWS_ERRORS)
def test_follows_reference_argument_errors(kwargs, message):
    args = dict(signal=SIG, ref_signal=SIG, tol=0) | kwargs
    with pytest.raises(ValueError) as info:
        signals.follows_reference(**args)
    assert str(info.value) == message


@pytest.mark.parametrize("number", [np.int64(1), np.float32(0.5), np.float64(1.0), True, 1])
def test_numpy_and_builtin_numbers_are_accepted(number):
    assert signals.is_constant(SIG, 1, strictness=number).result is True
    r = signals.follows_reference(SIG, SIG, number, strictness=number, time_tol=number)
    assert r.result is True


def test_capture_check_runs_after_own_checks():
    bad_index = pd.Series([1.0, 2.0])
    with pytest.raises(TypeError, match="time-span index"):
        signals.is_constant(bad_index, 1)
    with pytest.raises(ValueError, match="strictness"):
        signals.is_constant(bad_index, 1, strictness=3)


# --- agreement with the reference -------------------------------------------


def assert_same_judgement(result, expected):
    ratio, verdict, msg, upper, lower = expected
    assert result.result is verdict
    assert result.msg == msg
    got_upper, got_lower = result.refsig["upper_ref"], result.refsig["lower_ref"]
    assert got_upper.index.equals(upper.index)
    np.testing.assert_array_equal(got_upper.to_numpy(), upper.to_numpy())
    np.testing.assert_array_equal(got_lower.to_numpy(), lower.to_numpy())


# Two columns of one capture table with a duplicated row, NaN next to it:
# each gap takes the value at its own stamp.
TWICE = [0, 0, 1, 1, 2]
# 8189 rows widened over 5 rows (2 * 2.6 ms / 1 ms): the rolling extremes'
# one tile of blocks, the last block a row short. The signal lags a row.
LONG = capture(np.arange(8189) * 7919 % 101 / 10, times=np.arange(8189), unit="ms", name="Vref")
LAGGING = pd.Series(np.r_[LONG.iloc[0], LONG.to_numpy()[:-1]], index=LONG.index, name="Vout")


@settings(max_examples=250, deadline=None)
@example(sig=capture([1.0, np.nan, 4.0, np.nan, 8.0], times=TWICE),
         ref=capture([np.nan, 1.0, np.nan, 4.0, 8.0], times=TWICE, name="Vref"),
         tol=0.5, strictness=1, time_tol=0)
@example(sig=LAGGING, ref=LONG, tol=0, strictness=1, time_tol=0.0026)
@given(
    sig=captures(),
    ref=captures(name="Vref"),
    tol=st.sampled_from(TOLS),
    strictness=st.sampled_from([0, 0.5, 0.75, 1]),
    time_tol=st.sampled_from([0, 0, 1e-7, 5e-6, 3e-5, 1e-3]),
)
def test_follows_reference_agrees_with_reference(sig, ref, tol, strictness, time_tol):
    expected = reference.band_judge(sig, ref, tol, strictness, time_tol)
    assert_same_judgement(signals.follows_reference(sig, ref, tol, None, strictness, time_tol), expected)


@settings(max_examples=100, deadline=None)
@given(
    n=st.integers(1, 30),
    every=st.integers(1, 4),
    values=st.lists(st.sampled_from(GRID_VALUES + [np.nan]), min_size=30, max_size=30),
    ref_values=st.lists(st.sampled_from(GRID_VALUES + [np.nan]), min_size=30, max_size=30),
)
def test_on_an_even_grid_time_and_position_agree(n, every, values, ref_values):
    # A reference on every k-th stamp of an evenly sampled signal: the joined
    # rows stay evenly spaced, where interpolating by time is interpolating
    # by row position.
    sig = capture(values[:n], times=np.arange(n) * 0.1)
    ref = capture(ref_values[: len(range(0, n, every))], times=np.arange(0, n, every) * 0.1)
    r = signals.follows_reference(sig, ref, 0.5)
    by_position = reference.band_judge(sig, ref, 0.5, 1, method="linear")
    np.testing.assert_allclose(r.refsig["upper_ref"], by_position[3], rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(r.refsig["lower_ref"], by_position[4], rtol=1e-12, atol=1e-12)


@settings(max_examples=200, deadline=None)
@given(
    sig=captures(),
    time_tol=st.sampled_from([0, 1e-6, 3e-5]),
    tol=st.sampled_from(TOLS),
    data=st.data(),
)
def test_reference_by_position_agrees_with_reference(sig, time_tol, tol, data):
    values = data.draw(
        st.lists(st.sampled_from(GRID_VALUES + [np.nan]), min_size=len(sig), max_size=len(sig))
    )
    expected = reference.band_judge(sig, np.array(values), tol, 1, time_tol)
    assert_same_judgement(judge(sig, np.array(values), tol, 1, time_tol), expected)


@settings(max_examples=200, deadline=None)
@given(sig=captures(), low=st.sampled_from(GRID_VALUES), width=st.sampled_from([0, 0.5, 1.5]))
def test_is_constant_agrees_with_reference(sig, low, width):
    bounds = (low, low + width)
    expected = reference.band_judge(sig, np.zeros(len(sig)), 0, 1, bounds=bounds)
    assert_same_judgement(signals.is_constant(sig, bounds), expected)
