"""Ramp and first-order predicates."""

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

import orvane.test.signals as signals
from orvane.types.timedelta import Timedelta as td
from reference import judge as reference
from reference.judge_data import TOLS, capture, captures

NOT_CONSIDERED = "Not considered for analysis"
T = np.round(np.arange(1001) * 0.001, 9)  # 0 s to 1 s every millisecond


def ramp(start=5.0, slope=10.0, times=T, name="Vramp"):
    times = np.asarray(times, dtype=float)
    return capture(start + slope * (times - times[0]), times=times, name=name)


def first_order(tau=0.01, init=0.0, final=1.0, times=T, name="Vc"):
    times = np.asarray(times, dtype=float)
    return capture(final + (init - final) * np.exp(-(times - times[0]) / tau), times=times, name=name)


# --- is_ramp ----------------------------------------------------------------


def test_ramp_from_first_sample_or_initial_value():
    sig = ramp(start=5.0, slope=10.0)
    r = signals.is_ramp(sig, 10, 1e-9)
    assert r.result is True and r.msg == "Signal conforms to specified requirement."
    assert r.title == (
        "is_ramp signal=Vramp slope=10 tol=1e-09 during=None strictness=1 time_tol=0 initial_value=None"
    )
    upper = r.refsig["upper_ref"]
    assert upper.iloc[0] == pytest.approx(5.0) and upper.iloc[-1] == pytest.approx(15.0)
    assert r.duringspans == {NOT_CONSIDERED: (0.0, 1e9)}
    assert not r.spans and not r.vlines and not r.hlines
    moved = signals.is_ramp(sig, 10, 1e-9, initial_value=2)
    assert moved.result is False and moved.refsig["upper_ref"].iloc[0] == pytest.approx(2.0)


@pytest.mark.parametrize("zero", [0, 0.0, np.float64(0)])
def test_initial_value_zero_is_a_value(zero):
    sig = ramp(start=5.0, slope=10.0)
    r = signals.is_ramp(sig, 10, 0.001, initial_value=zero)
    assert r.result is False
    assert r.refsig["lower_ref"].iloc[0] == pytest.approx(-0.001)
    assert r.title.endswith("initial_value={}".format(zero))
    assert signals.is_ramp(sig - 5, 10, 0.001, initial_value=zero).result is True


def test_ramp_follows_the_times_on_an_uneven_grid():
    times = [0.0, 0.1, 0.15, 0.9, 1.0]
    sig = ramp(start=0.0, slope=2.0, times=times)
    r = signals.is_ramp(sig, 2.0, 1e-12)
    assert r.result is True
    np.testing.assert_allclose(r.refsig["upper_ref"], [0.0, 0.2, 0.3, 1.8, 2.0], atol=1e-12)


def test_ramp_window_starts_at_its_first_sample():
    sig = ramp(start=5.0, slope=10.0)
    r = signals.is_ramp(sig, 10, 1e-9, during=(0.2, 0.5))
    assert r.result is True
    assert r.refsig["upper_ref"].index[0] == pd.Timedelta(seconds=0.2)
    assert r.refsig["upper_ref"].iloc[0] == pytest.approx(7.0)
    assert r.duringspans[NOT_CONSIDERED] == (0.2e9, 0.5e9)
    assert len(r.series) == 301


def test_ramp_edge_cases():
    one = capture([3.0], name="one")
    r = signals.is_ramp(one, 100, 0)
    assert r.result is True and list(r.refsig["upper_ref"]) == [3.0]
    with pytest.raises(IndexError):
        signals.is_ramp(ramp(), 10, 0.1, during=(1.5, 2.0))
    lagging = ramp(start=0.0, slope=10.0).shift(2).fillna(0.0)
    assert signals.is_ramp(lagging, 10, 0.001).result is False
    r = signals.is_ramp(lagging, 10, 0.001, time_tol=td("2ms"))
    assert r.result is True and r.title.endswith("time_tol=0.002 initial_value=None")


# --- is_first_order ---------------------------------------------------------


def test_first_order_response():
    sig = first_order(tau=0.01, init=0.0, final=1.0)
    r = signals.is_first_order(sig, 0.01, 0, 1, 1e-9, None, 1)
    assert r.result is True
    assert r.title == (
        "is_first_order signal=Vc time_constant=0.01 init_value=0 final_value=1 tol=1e-09 "
        "during=None strictness=1 time_tol=0"
    )
    upper = r.refsig["upper_ref"]
    assert upper.iloc[0] == pytest.approx(0.0, abs=1e-8)
    assert upper.loc[pd.Timedelta(seconds=0.01)] == pytest.approx(1 - np.exp(-1), abs=1e-8)
    assert r.duringspans == {} and not r.spans
    assert signals.is_first_order(sig, 0.02, 0, 1, 0.01, None, 1).result is False


def test_first_order_starts_at_the_window():
    # A first-order response started anywhere is the same curve from there.
    sig = first_order(tau=0.05, init=2.0, final=-1.0)
    init = float(sig.loc[pd.Timedelta(seconds=0.2)])
    r = signals.is_first_order(sig, 0.05, init, -1.0, 1e-9, (0.2, 0.5), 1)
    assert r.result is True
    assert r.refsig["upper_ref"].index[0] == pd.Timedelta(seconds=0.2)


def test_first_order_edge_cases():
    with pytest.raises(IndexError):
        signals.is_first_order(first_order(), 0.01, 0, 1, 0.1, (2, 3), 1)
    with pytest.raises(TypeError):
        signals.is_first_order(first_order(), 0.01, 0, 1, 0.1)
    r = signals.is_first_order(first_order(), 0.01, 0, 1, 0, None, 0)
    assert r.result is True


# --- long time spans --------------------------------------------------------

TWO52 = 2**52  # nanoseconds: 52 days


@pytest.mark.parametrize("stamps", [
    [0, TWO52, TWO52 + 10**9, 2 * TWO52 + 7],  # 2**52 ns and more after the first
    [TWO52 + 5, TWO52 + 10**9 + 5, TWO52 + 3 * 10**9 + 5],  # far from zero, 1 s apart
    [-2 * TWO52, -(10**9), 0, 2 * TWO52],
])  # fmt: skip
def test_bands_over_long_time_spans_agree_with_reference(stamps):
    index = pd.to_timedelta(np.asarray(stamps, dtype=np.int64), unit="ns")
    sig = pd.Series(np.linspace(0.0, 1.0, len(stamps)), index=index, name="V")
    expected = reference.band_judge(sig, reference.ramp_reference(sig, 1e-6), 0.5, 1)
    r = signals.is_ramp(sig, 1e-6, 0.5)
    np.testing.assert_array_equal(r.refsig["upper_ref"].to_numpy(), expected[3].to_numpy())
    tau = (stamps[-1] - stamps[0]) / 1e9 / 3
    expected = reference.band_judge(
        sig, reference.first_order_reference(sig, tau, 2.0, -1.0), 0.25, 1)
    r = signals.is_first_order(sig, tau, 2.0, -1.0, 0.25, None, 1)
    np.testing.assert_allclose(r.refsig["upper_ref"].to_numpy(), expected[3].to_numpy(),
                               rtol=1e-14, atol=1e-15)


def around_the_fast_range():
    """Stamps whose distances from the first, or which themselves, lie at and
    on either side of every power of two from 2**51 to 2**54 ns (26 to 208
    days), where the exact fast conversion of the stamps ends."""
    for p in range(51, 55):
        two_p = 2**p
        for origin in (0, 5, two_p // 2, -two_p):
            offsets = [0, 10**9, two_p // 2 + 12_345, two_p - 10**9 - 7, two_p - 1, two_p,
                       two_p + 1, two_p + 999_999_937, two_p + two_p // 2 + 3]
            yield pytest.param([origin + d for d in offsets], id=f"2**{p}-from-{origin}")


@pytest.mark.parametrize("stamps", list(around_the_fast_range()))
def test_bands_around_every_power_of_two_of_the_span_agree_with_reference(stamps):
    index = pd.to_timedelta(np.asarray(stamps, dtype=np.int64), unit="ns")
    span = (stamps[-1] - stamps[0]) / 1e9
    # The ramp rises by 10 over the span: a stamp off by a power of two of
    # nanoseconds moves it by more than 1.
    slope = 10 / span
    on_ramp = pd.Series(reference.ramp_reference(pd.Series(0.0, index=index), slope, 1.0),
                        name="V")
    expected = reference.band_judge(on_ramp, reference.ramp_reference(on_ramp, slope), 1e-3, 1)
    r = signals.is_ramp(on_ramp, slope, 1e-3)
    np.testing.assert_array_equal(r.refsig["upper_ref"].to_numpy(), expected[3].to_numpy())
    np.testing.assert_array_equal(r.refsig["lower_ref"].to_numpy(), expected[4].to_numpy())
    assert r.result is True
    tau = span / 3
    curve = reference.first_order_reference(on_ramp, tau, 2.0, -1.0)
    on_curve = pd.Series(curve, index=index, name="V")
    expected = reference.band_judge(on_curve, curve, 1e-3, 1)
    r = signals.is_first_order(on_curve, tau, 2.0, -1.0, 1e-3, None, 1)
    np.testing.assert_allclose(r.refsig["upper_ref"].to_numpy(), expected[3].to_numpy(),
                               rtol=1e-14, atol=1e-15)
    assert r.result is True


def test_hourly_log_of_sixty_days_is_a_ramp():
    # 60 days lie between 2**52 and 2**53 ns.
    hours = np.arange(60 * 24 + 1)
    sig = capture(1 + hours * 3600 * 1e-6, times=hours, unit="h", name="drift")
    r = signals.is_ramp(sig, 1e-6, 1e-3)
    assert r.result is True and r.msg == "Signal conforms to specified requirement."


# --- argument checks --------------------------------------------------------

SIG = capture([1.0, 1.0])
DURING_ERROR = "'During' argument should be two-value iterable that represents valid time interval."

RAMP_ERRORS = [
    (dict(signal=[1.0], strictness=9), ValueError, "'signal' argument should be pandas Series object."),
    (dict(signal=SIG.to_frame()), ValueError, "'signal' argument should be pandas Series object."),
    (dict(strictness=1.5, tol=-1), ValueError, "'strictness' argument should be number between 0.0 and 1.0"),
    (dict(strictness="1"), ValueError, "'strictness' argument should be number between 0.0 and 1.0"),
    (dict(tol=-0.1, time_tol=-1), ValueError, "'tol' argument should be positive number."),
    (dict(time_tol=-1), ValueError, "'time_tol' argument should be positive number."),
    (dict(time_tol=pd.Timedelta(-2, unit="ms")), ValueError, "'time_tol' argument should be positive number."),
    (dict(during={0, 1}), Exception, DURING_ERROR),
    (dict(during="0, 1"), Exception, DURING_ERROR),
]  # fmt: skip


@pytest.mark.parametrize("kwargs, error, message", RAMP_ERRORS)
def test_is_ramp_argument_errors(kwargs, error, message):
    args = dict(signal=SIG, slope=1, tol=0) | kwargs
    with pytest.raises(error) as info:
        signals.is_ramp(**args)
    assert type(info.value) is error and str(info.value) == message


FIRST_ORDER_ERRORS = [
    (dict(signal=[1.0], time_constant=-1), "Argument 'signal' should be pandas Series object."),
    (dict(time_constant=-1, tol=-1), "Argument 'time_constant' should be positive number."),
    (dict(time_constant="1"), "Argument 'time_constant' should be positive number."),
    (dict(time_constant=0, tol=-1), "Argument 'time_constant' should be greater than 0: "
                                    "a first-order response needs a time constant."),
    (dict(time_constant=-0.0), "Argument 'time_constant' should be greater than 0: "
                               "a first-order response needs a time constant."),
    (dict(tol=-0.1, strictness=2), "Argument 'tol' should be positive number."),
    (dict(strictness=1.5), "'strictness' argument should be number between 0.0 and 1.0"),
    (dict(time_tol=-1), "time_tol should be positive number."),
    (dict(time_tol=pd.Timedelta(-2, unit="ms")), "time_tol should be positive number."),
]  # fmt: skip


@pytest.mark.parametrize("kwargs, message", FIRST_ORDER_ERRORS)
def test_is_first_order_argument_errors(kwargs, message):
    args = dict(signal=SIG, time_constant=1, init_value=0, final_value=1, tol=0, during=None,
                strictness=1) | kwargs
    with pytest.raises(ValueError) as info:
        signals.is_first_order(**args)
    assert str(info.value) == message


@pytest.mark.parametrize("number", [np.int32(0), np.float64(0.5), 1, True])
def test_numpy_numbers_are_accepted(number):
    sig = ramp()
    assert signals.is_ramp(sig, 10, number, None, number, number).msg
    assert signals.is_first_order(sig, 1 + number, 0, 1, number, None, number, number).msg


# --- agreement with the reference -------------------------------------------


@settings(max_examples=150, deadline=None)
@given(
    sig=captures(min_size=1, max_size=30),
    slope=st.sampled_from([0, 1e4, -2.5e5, 1e6]),
    tol=st.sampled_from(TOLS),
    initial_value=st.sampled_from([None, 0, 0.5]),
    time_tol=st.sampled_from([0, 3e-5]),
)
def test_is_ramp_agrees_with_reference(sig, slope, tol, initial_value, time_tol):
    ref = reference.ramp_reference(sig, slope, initial_value)
    expected = reference.band_judge(sig, ref, tol, 1, time_tol)
    r = signals.is_ramp(sig, slope, tol, None, 1, time_tol, initial_value)
    assert r.result is expected[1] and r.msg == expected[2]
    np.testing.assert_array_equal(r.refsig["upper_ref"].to_numpy(), expected[3].to_numpy())


@settings(max_examples=150, deadline=None)
@given(
    sig=captures(min_size=1, max_size=30),
    tau=st.sampled_from([1e-6, 1e-4, 0.01]),
    ends=st.sampled_from([(0, 1), (2.5, -1.0), (1, 1)]),
    tol=st.sampled_from([0.01, 0.5]),
    time_tol=st.sampled_from([0, 3e-5]),
)
def test_is_first_order_agrees_with_reference(sig, tau, ends, tol, time_tol):
    ref = reference.first_order_reference(sig, tau, *ends)
    expected = reference.band_judge(sig, ref, tol, 1, time_tol)
    r = signals.is_first_order(sig, tau, ends[0], ends[1], tol, None, 1, time_tol)
    got, want = r.refsig["upper_ref"].to_numpy(), expected[3].to_numpy()
    # The C library's exponential may differ from NumPy's in the last bit,
    # which can move a sample across an edge; otherwise the verdicts agree.
    np.testing.assert_allclose(got, want, rtol=1e-14, atol=1e-15)
    if np.array_equal(got, want, equal_nan=True):
        assert r.result is expected[1] and r.msg == expected[2]
