"""Step-response metrics and their record."""

import logging

import attr
import numpy as np
import pandas as pd
import pytest
from hypothesis import event, given, settings, strategies as st

import orvane.test.signals as signals
from orvane.test.signals import impl
from orvane.test.signals.impl import StepInfo
from orvane.types.timedelta import Timedelta as td
from orvane.utils import plotting
from reference import judge as reference
from reference.judge_data import captures

FIELDS = [
    "signal", "evaluate_from_time", "initial_value", "final_value", "rise_start", "rise_end",
    "rise_time", "rise_time_thresholds", "rise_time_thresholds_abs", "settling_time",
    "settling_time_threshold", "settling_time_thresholds_abs", "overshoot", "overshoot_abs",
    "undershoot", "undershoot_abs", "peak", "peak_time", "low_peak", "low_peak_time",
    "ss_duration", "ss_average", "ss_ripple_abs", "ss_ripple_high", "ss_ripple_high_time",
    "ss_ripple_low", "ss_ripple_low_time",
]  # fmt: skip
RISING = [0, 0, 0.2, 0.6, 1.1, 1.05, 0.98, 1.01, 1.0, 1.0, 1.0]
FALLING = [1, 1, 0.8, 0.4, -0.1, -0.05, 0.02, -0.01, 0, 0, 0]
STEADY_WARNING = (
    "Steady state is configured to start before the settling time. Consider changing 'ss_during'"
)


def ms(x):
    return pd.Timedelta(milliseconds=x)


def response(values=RISING, name="Vout"):
    return pd.Series(values, index=pd.to_timedelta(np.arange(len(values)), unit="ms"), name=name)


def measure(signal=None, threshold=5, threshold_abs=None, rise=(0.1, 0.9), ss_during=None,
            initial=None, final=None, start=None):
    signal = response() if signal is None else signal
    return signals.stepinfo(signal, threshold, threshold_abs, rise, ss_during, initial, final, start)


@pytest.fixture
def warnings_logged(caplog):
    caplog.set_level(logging.WARNING, logger="orvane.test.signals.impl")

    def messages():
        return [r.getMessage() for r in caplog.records if r.name == "orvane.test.signals.impl"]

    return messages


def test_record_has_27_required_fields_in_order():
    assert [f.name for f in attr.fields(StepInfo)] == FIELDS
    assert all(f.default is attr.NOTHING for f in attr.fields(StepInfo))
    assert StepInfo.__bases__ == (object,)
    record = StepInfo(*range(27))
    assert record.ss_ripple_low_time == 26 and record == StepInfo(*range(27))
    with pytest.raises(TypeError):
        StepInfo(*range(26))
    assert repr(record).startswith("StepInfo(signal=0, evaluate_from_time=1,")


def test_rising_step(warnings_logged):
    sig = response()
    r = measure(sig)
    assert r.signal is sig
    assert r.evaluate_from_time == ms(0)
    assert (r.initial_value, r.final_value) == (0, 1.0)
    assert r.settling_time_thresholds_abs == (0.95, 1.05)
    assert r.rise_time_thresholds == (0.1, 0.9) and r.rise_time_thresholds_abs == (0.1, 0.9)
    assert (r.rise_start, r.rise_end, r.rise_time) == (ms(2), ms(4), ms(2))
    assert isinstance(r.rise_start, td)
    assert r.settling_time == ms(5) and r.settling_time_threshold == 5
    assert (r.peak, r.peak_time, r.low_peak, r.low_peak_time) == (1.1, ms(4), 0, ms(0))
    assert r.overshoot == pytest.approx(10) and r.overshoot_abs == pytest.approx(0.1)
    assert r.undershoot == 0 and r.undershoot_abs == 0
    assert r.ss_duration == (ms(5), ms(10))
    assert r.ss_average == pytest.approx(6.04 / 6)
    assert (r.ss_ripple_high, r.ss_ripple_high_time) == (1.05, ms(5))
    assert (r.ss_ripple_low, r.ss_ripple_low_time) == (0.98, ms(6))
    assert r.ss_ripple_abs == pytest.approx(0.07)
    assert warnings_logged() == []


def test_evaluation_start_and_steady_state_window(warnings_logged):
    r = measure(start=0.002)
    assert r.evaluate_from_time == td(0.002) and isinstance(r.evaluate_from_time, td)
    assert len(r.signal) == 11
    assert r.initial_value == 0.2 and r.settling_time_thresholds_abs == pytest.approx((0.96, 1.04))
    assert (r.rise_start, r.rise_end) == (ms(3), ms(4))
    assert r.settling_time == ms(4) and r.ss_duration[0] == ms(6)
    assert warnings_logged() == []
    r = measure(start=0.002, ss_during=(0.005, 0.010))
    assert r.ss_duration == (ms(5), ms(10))
    assert warnings_logged() == [STEADY_WARNING]
    # A start between two samples evaluates from the next one.
    assert measure(start=0.0025).initial_value == 0.6


def test_falling_step():
    r = measure(response(FALLING))
    assert r.settling_time_thresholds_abs == pytest.approx((-0.05, 0.05))
    assert (r.rise_start, r.rise_end) == (ms(2), ms(4))
    assert (r.peak, r.peak_time) == (-0.1, ms(4))
    assert r.overshoot_abs == pytest.approx(-0.1) and r.overshoot == pytest.approx(10)
    assert (r.low_peak, r.low_peak_time) == (1, ms(0))
    assert r.settling_time == ms(5)
    # An absolute band is not reordered.
    assert measure(response(FALLING), threshold_abs=0.02).settling_time_thresholds_abs == (-0.02, 0.02)


def test_absolute_band_and_overrides():
    r = measure(threshold_abs=0.02)
    assert r.settling_time_thresholds_abs == (0.98, 1.02)
    assert r.settling_time == ms(6) and r.settling_time_threshold is None
    assert measure(start=0.002, initial=0).initial_value == 0
    r = measure(initial=-1)
    assert r.rise_time_thresholds_abs == (0.2, 1.8)
    assert (r.rise_start, r.rise_end) == (ms(0), ms(4))


def test_never_reached_rise_threshold_has_no_rise_time(warnings_logged):
    r = measure(final=2)
    assert r.rise_time_thresholds_abs == (0.2, 1.8)
    assert (r.rise_start, r.rise_end) == (ms(10), ms(10))
    assert r.rise_time is pd.NaT
    assert warnings_logged() == [
        "Problem finding rise time: Signal 'Vout' doesn't reach specified region "
        "(above 1.8) as required."
    ]


def test_signal_never_outside_settling_band(warnings_logged):
    r = measure(threshold_abs=2)
    assert r.settling_time == td(0) and r.ss_duration == (ms(0), ms(10))
    assert warnings_logged() == [
        "Signal was never outside the settling time band: "
        "index -1 is out of bounds for axis 0 with size 0"
    ]


def test_last_sample_outside_settles_at_the_end():
    r = measure(response([0, 0.5, 1.0, 1.0, 0.5]), final=1.0)
    assert r.settling_time == ms(4) and r.ss_duration == (ms(4), ms(4))


def test_repeated_stamps_settle_after_the_last_sample_outside():
    sig = pd.Series([0.0, 1.0, 2.0, 1.0, 1.0], index=pd.to_timedelta([0, 1, 1, 2, 3], unit="ms"))
    assert measure(sig, threshold_abs=0.5).settling_time == ms(2)


def test_single_precision_capture_is_compared_in_its_own_precision():
    # 0.1f, 0.9f and 0.95f lie just off the doubles 0.1, 0.9 and 0.95, but on
    # them in single precision, where the search compares: the rise passes
    # neither threshold there, and 0.95f lies on the band's edge, inside.
    sig = response(np.array([0, 0.1, 0.5, 0.9, 0.95, 1.0, 1.0], dtype=np.float32))
    r = measure(sig, initial=0.0, final=1.0)
    assert (r.rise_start, r.rise_end) == (impl.find(sig, "above", 0.1), ms(4))
    assert r.rise_start == ms(2)
    assert r.settling_time_thresholds_abs == (0.95, 1.05) and r.settling_time == ms(4)
    assert type(r.ss_average) is np.float32 and type(r.peak) is np.float32


# Lengths at and around every size where NumPy's pairwise sum changes its
# order: eight running sums, blocks of 128, halving above that.
SUMMATION_LENGTHS = sorted(
    {*range(1, 34)}
    | {e + d for e in (64, 128, 256, 512, 1024, 2048, 4096) for d in (-9, -8, -7, -1, 0, 1, 7, 8, 9)}
    | {383, 385, 5000, 65543, 1_000_003}
)


def long_fractions(n):
    k = np.arange(n)
    return k * 0.1 + 1 / (k + 3)


def mixed_magnitudes(n):
    return np.random.default_rng(n).uniform(-1, 1, n) * 2.0 ** (np.arange(n) % 23)


@pytest.mark.parametrize("nan", [False, True], ids=["numbers", "with-nan"])
@pytest.mark.parametrize("make", [long_fractions, mixed_magnitudes])
def test_steady_state_average_is_pandas_mean_to_the_last_bit(make, nan):
    # Numbers that round differently in any other summation order than
    # pandas' own; samples before and after the window.
    for n in SUMMATION_LENGTHS:
        values = np.concatenate([np.zeros(10), make(n), np.ones(3)])
        if nan:
            k = np.arange(n)
            values[10 + k[(k % 13 == 5) | (k == 0) | (k == n - 1)]] = np.nan
        sig = response(values)
        window = (ms(10), ms(9 + n))
        r = measure(sig, ss_during=window)
        want = sig.loc[window[0]:window[1]].mean()
        if np.isnan(want):  # a window of NaN only
            assert np.isnan(r.ss_average), n
        else:
            assert r.ss_average == want and type(r.ss_average) is type(want), n


def test_steady_state_average_of_the_block_example():
    # 128 numbers after ten zeros: one block of NumPy's sum.
    k = np.arange(128)
    sig = response(np.concatenate([np.zeros(10), k * 0.1 + 1 / (k + 3)]))
    r = measure(sig, ss_during=(0.010, 0.137))
    assert r.ss_average == sig.iloc[10:].mean() == 6.380848369830203


def metrics(record):
    """Every field but the signal, NaN and NaT comparing equal to themselves."""
    return [repr(getattr(record, name)) if name != "signal" else None for name in FIELDS]


@pytest.mark.parametrize("dtype, values", [
    # 0 -> 100 with a peak of 120, and 200 -> 0: their differences and
    # percentages do not fit the samples' own type.
    ("int8", [0, 0, 30, 90, 120, 105, 98, 100, 100]),
    ("uint8", [200, 200, 150, 20, 0, 0, 0]),
    ("uint8", [0, 0, 30, 90, 120, 105, 98, 100, 100]),
    ("int16", [0, 0, 30, 90, 120, 105, 98, 100, 100]),
    ("uint16", [200, 200, 150, 20, 0, 0, 0]),
    ("int32", [100, 100, 40, -20, 0, 0]),
    ("uint32", [200, 200, 150, 20, 0, 0, 0]),
    ("int64", [0, 0, 30, 90, 120, 105, 98, 100, 100]),
    ("uint64", [200, 200, 150, 20, 0, 0, 0]),
    ("Int8", [0, 0, 30, 90, 120, 105, 98, 100, 100]),
    ("UInt8", [200, 200, 150, 20, 0, 0, 0]),
])  # fmt: skip
def test_integer_captures_measure_as_their_float64_copy(dtype, values):
    sig = response(pd.array(values, dtype=dtype))
    as_float = sig.astype(np.float64)
    record = measure(sig)
    assert record.signal is sig
    assert metrics(record) == metrics(measure(as_float))
    if values[0] == 0:
        assert record.overshoot == pytest.approx(20)
    else:
        assert record.final_value < record.initial_value


@pytest.mark.parametrize("dtype", ["bool", "boolean"])
def test_boolean_capture_is_refused(dtype):
    with pytest.raises(TypeError, match="holds booleans"):
        measure(response(pd.array([False, True, True], dtype=dtype)))


@pytest.mark.parametrize("values, threshold_abs, message", [
    ([np.nan, 0.5, 1.0], None,
     "stepinfo: the first evaluated sample of signal 'Vout' (at 0 days 00:00:00) is NaN"),
    ([0.0, 0.5, np.nan], None,
     "stepinfo: the last sample of signal 'Vout' (at 0 days 00:00:00.002000) is NaN"),
    ([0.0, 0.5, np.nan], 0.1,
     "stepinfo: the last sample of signal 'Vout' (at 0 days 00:00:00.002000) is NaN"),
    ([np.nan, np.nan], None,
     "stepinfo: every evaluated sample of signal 'Vout' (from 0 days 00:00:00 on) is NaN"),
])  # fmt: skip
def test_nan_end_samples_are_named(values, threshold_abs, message):
    with pytest.raises(ValueError) as info:
        measure(response(values), threshold_abs=threshold_abs)
    assert str(info.value).startswith(message)
    # An absolute band does not depend on the first sample.
    if values[0] != values[0] and values[-1] == values[-1]:
        assert measure(response(values), threshold_abs=0.1).final_value == 1.0


def test_ripple_without_numbers_is_unknown(warnings_logged):
    sig = response([0.0, 1.0, np.nan, np.nan])
    r = measure(sig, final=1.0, ss_during=(0.0025, 0.003))
    assert (r.ss_ripple_high, r.ss_ripple_low) == (999999999, 999999999)
    assert r.ss_ripple_high_time == r.ss_ripple_low_time == ms(3)
    assert np.isnan(r.ss_ripple_abs) and np.isnan(r.ss_average)
    assert warnings_logged()[-1] == "Problem finding ripple: Encountered all NA values"


def test_peaks_without_numbers_take_fallbacks(warnings_logged):
    r = measure(response([np.nan, np.nan]), initial=0.0, final=1.0, threshold_abs=0.1)
    assert (r.peak, r.peak_time, r.low_peak, r.low_peak_time) == (
        999999999, ms(1), -999999999, ms(1))
    assert r.overshoot == r.overshoot_abs == r.undershoot == r.undershoot_abs == 999999999
    assert "Problem finding peak and overshoot: Encountered all NA values" in warnings_logged()


def test_zero_amplitude_keeps_quotients_of_the_numeric_library():
    with np.errstate(divide="ignore", invalid="ignore"):
        r = measure(response([1.0, 1.0, 2.0, 1.0]))
    assert r.settling_time_thresholds_abs == (1.0, 1.0)
    assert r.overshoot == np.inf and np.isnan(r.undershoot)
    assert (r.rise_start, r.rise_time) == (ms(2), ms(0))


def test_record_with_unknown_metrics_can_be_drawn():
    r = measure(response([0.0, 1.0, np.nan, np.nan]), final=2.0, ss_during=(0.0025, 0.003))
    assert r.rise_time is pd.NaT and np.isnan(r.ss_ripple_abs)
    buffer = plotting.stepinfo_plot(r, dest="memory")
    assert buffer.getvalue().startswith(b"\x89PNG")


@pytest.mark.parametrize("ss_during, error", [
    ({0.001, 0.002}, Exception),
    ("0.001", Exception),
    ((0.0031, 0.0039), IndexError),  # a window without samples
])  # fmt: skip
def test_steady_state_window_errors(ss_during, error, warnings_logged):
    with pytest.raises(error) as info:
        measure(ss_during=ss_during)
    if error is Exception:
        assert str(info.value) == (
            "'During' argument should be two-value iterable that represents valid time interval."
        )
    assert not any(m.startswith("Problem finding ripple") for m in warnings_logged())


def test_unguarded_failures():
    with pytest.raises(TypeError):
        measure(threshold=None)
    with pytest.raises(IndexError):
        measure(start=0.5)
    with pytest.raises(IndexError):
        measure(start=0.5, initial=0, final=1)
    with pytest.raises(TypeError):
        signals.stepinfo(response(), 5, None, (0.1, 0.9), None, None, None)


def test_microsecond_index_gives_the_same_record():
    sig = response()
    coarse = sig.set_axis(sig.index.as_unit("us"))
    a, b = measure(sig, start=0.002), measure(coarse, start=0.002)
    for name in FIELDS[1:]:
        assert getattr(a, name) == getattr(b, name), name


@settings(max_examples=200, deadline=None)
@given(
    sig=captures(min_size=1, max_size=30),
    threshold=st.sampled_from([2, 5, 50]),
    threshold_abs=st.sampled_from([None, None, 0.5, 1.0]),
    rise=st.sampled_from([(0.1, 0.9), (0.0, 1.0), (0.5, 0.5)]),
    override=st.sampled_from([(None, None), (0.0, None), (None, 2.0), (0.5, 1.5)]),
    start_fraction=st.sampled_from([None, 0.0, 0.3]),
)
def test_stepinfo_agrees_with_reference(sig, threshold, threshold_abs, rise, override, start_fraction):
    start = None
    if start_fraction is not None:
        start = sig.index[0] + (sig.index[-1] - sig.index[0]) * start_fraction
    args = (sig, threshold, threshold_abs, rise, None, override[0], override[1], start)
    silent = logging.getLogger("reference.judge.silent")
    silent.disabled = True
    outcome = []
    for function in (impl.stepinfo, lambda *a: reference.stepinfo(*a, logger=silent)):
        try:
            with np.errstate(divide="ignore", invalid="ignore"):
                outcome.append(("ok", function(*args)))
        except Exception as e:
            outcome.append(("error", type(e)))
    assert outcome[0][0] == outcome[1][0]
    event(str(outcome[0]) if outcome[0][0] == "error" else "record")
    if outcome[0][0] == "error":
        assert outcome[0][1] is outcome[1][1]
        return
    got, expected = attr.astuple(outcome[0][1], recurse=False), outcome[1][1]
    assert got[0] is sig
    for name, a, b in zip(FIELDS[1:], got[1:], expected[1:]):
        assert same(a, b), name


def same(a, b):
    """Equal, NaN matching NaN and NaT matching NaT, element by element."""
    if isinstance(b, tuple):
        return isinstance(a, tuple) and len(a) == len(b) and all(map(same, a, b))
    if b is pd.NaT or a is pd.NaT:
        return a is b
    if isinstance(b, float) and np.isnan(b):
        return isinstance(a, float) and np.isnan(a)
    return a == b and type(a) is type(b) or (isinstance(b, pd.Timedelta) and a == b)
