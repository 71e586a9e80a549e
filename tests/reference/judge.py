"""Plain pandas statement of the band judge, the band predicates' references,
the step-response metrics and the ramp and first-order references.

Written from the rules' own words, whole-column pandas operations only, with
the corrections the compiled functions make: the band lives in columns of its
own, gaps are interpolated by time, a time tolerance widens over at least one
row, a constant band is compared with its bounds as given, a ramp follows the
time stamps, and a metric that cannot be found is NaN / NaT rather than a
number that passes limits. The compiled functions are compared with it.
"""

import logging

import numpy as np
import pandas as pd

from orvane import utils
from orvane.types.timedelta import Timedelta as td

FALLBACK = 999999999


def _ns(series):
    """The series on a nanosecond time index, values as floats."""
    return pd.Series(
        np.asarray(series, dtype=np.float64),
        index=series.index.as_unit("ns"),
        name=series.name,
    )


def band_judge(signal, ref_signal, tol, strictness, time_tol=0, bounds=None, method="index"):
    """Returns (inside_ratio, result, msg, upper, lower).

    `ref_signal` is a Series (joined by time stamp) or values paired with the
    signal's samples by position; `bounds` (low, high) replaces the band
    around the reference by those bounds (the constant predicate). `method`
    "linear" interpolates by row position instead of by time.
    """
    signal = _ns(signal)
    # Fixed column keys: the signal's name plays no part in the table.
    if isinstance(ref_signal, pd.Series):
        reference = _ns(ref_signal)
    else:
        reference = np.asarray(ref_signal, dtype=np.float64)
    table = pd.DataFrame({"signal": signal, "reference": reference})
    if bounds is None:
        table["upper"] = table["reference"] + tol
        table["lower"] = table["reference"] - tol
    else:
        table["upper"] = float(max(bounds))
        table["lower"] = float(min(bounds))
    table = table.interpolate(method=method, limit_direction="both")
    if time_tol:
        if len(table) < 2:
            window = 1
        else:
            step = (table.index[1] - table.index[0]).total_seconds()
            window = max(1, int(2 * time_tol / step))
        rolling = dict(window=window, center=True, min_periods=1)
        table["upper"] = table["upper"].rolling(**rolling).max()
        table["lower"] = table["lower"].rolling(**rolling).min()
    in_range = (table["lower"] <= table["signal"]) & (table["upper"] >= table["signal"])
    inside_ratio = in_range.sum() / len(table)
    if inside_ratio < strictness:
        msg = (
            "The signal is not within required boundaries. It stays inside region for "
            "{:3.4f}% of the time. Required {:3.4f}%".format(inside_ratio * 100, strictness * 100)
        )
        result = False
    else:
        msg = "Signal conforms to specified requirement."
        result = True
    return inside_ratio, result, msg, table["upper"], table["lower"]


def ramp_reference(signal, slope, initial_value=None):
    """The ramp at the signal's time stamps."""
    index = signal.index.as_unit("ns")
    v0 = initial_value if initial_value is not None else signal.iloc[0]
    seconds = (index - index[0]) / td("1s")
    return pd.Series(v0 + np.asarray(seconds) * slope, index=signal.index)


def first_order_reference(signal, time_constant, init_value, final_value):
    """The first-order response at the signal's samples, by position."""
    seconds = np.asarray(signal.index.as_unit("ns").total_seconds())
    return final_value + (init_value - final_value) * np.exp(-(seconds - seconds[0]) / time_constant)


def _first_in(signal_eval, region, value):
    """Time of the first sample strictly beyond `value`, or AssertionError."""
    low, high = utils.validate_range(value)
    mask = signal_eval > high if region == "above" else signal_eval < low
    times = signal_eval.index[mask.to_numpy()]
    if times.empty:
        raise AssertionError(
            "Signal '{}' doesn't reach specified region ({} {}) as required.".format(
                signal_eval.name, region, value
            )
        )
    return td(times[0], alias=None)


def stepinfo(
    signal,
    settling_time_threshold,
    settling_time_threshold_abs,
    rise_time_thresholds,
    ss_during,
    initial_value_override,
    final_value_override,
    evaluate_from_time,
    logger=logging.getLogger("reference.judge"),
):
    """The 27 step-response metrics, in the record's field order, as a tuple."""
    if evaluate_from_time is None:
        evaluate_from_time = signal.index[0]
    else:
        evaluate_from_time = td(evaluate_from_time)
    signal_eval = signal[td(evaluate_from_time):]
    initial_value = (
        initial_value_override if initial_value_override is not None else signal_eval.iloc[0]
    )
    final_value = final_value_override if final_value_override is not None else signal_eval.iloc[-1]
    init_final_range = final_value - initial_value
    is_negative = init_final_range < 0
    if settling_time_threshold_abs is not None:
        band = (final_value - settling_time_threshold_abs, final_value + settling_time_threshold_abs)
        settling_time_threshold = None
    else:
        p = settling_time_threshold / 100.0
        band = (
            initial_value + init_final_range * (1 - p),
            initial_value + init_final_range * (1 + p),
        )
        if is_negative:
            band = (band[1], band[0])
    rise_abs = (rise_time_thresholds[0] * init_final_range, rise_time_thresholds[1] * init_final_range)

    try:
        region = "below" if is_negative else "above"
        rise_start = _first_in(signal_eval, region, initial_value + rise_abs[0])
        rise_end = _first_in(signal_eval, region, initial_value + rise_abs[1])
        rise_time = rise_end - rise_start
    except Exception as e:
        logger.warning("Problem finding rise time: " + format(e))
        rise_start = rise_end = signal_eval.index[-1]
        rise_time = pd.NaT

    try:
        low, high = utils.validate_range(band)
        outside = signal_eval.index[((signal_eval < low) | (signal_eval > high)).to_numpy()]
        last_outside_time_index = signal_eval.index.get_loc(outside[-1])
        st_index = min(last_outside_time_index + 1, len(signal_eval) - 1)
        settling_time = signal_eval.index[st_index] - signal_eval.index[0]
    except IndexError as e:
        logger.warning("Signal was never outside the settling time band: " + format(e))
        settling_time = td(0)

    try:
        if is_negative:
            peak, peak_time = signal_eval.min(), signal_eval.idxmin()
            low_peak, low_peak_time = signal_eval.max(), signal_eval.idxmax()
        else:
            peak, peak_time = signal_eval.max(), signal_eval.idxmax()
            low_peak, low_peak_time = signal_eval.min(), signal_eval.idxmin()
        overshoot_abs = peak - final_value
        overshoot = 100 * overshoot_abs / init_final_range
        undershoot_abs = initial_value - low_peak
        undershoot = 100 * undershoot_abs / init_final_range
    except Exception as e:
        peak = FALLBACK
        peak_time = signal_eval.index[-1]
        low_peak = -peak
        low_peak_time = peak_time
        overshoot_abs = overshoot = undershoot_abs = undershoot = peak
        logger.warning("Problem finding peak and overshoot: " + format(e))

    if ss_during is not None:
        if not isinstance(ss_during, (list, tuple)):
            raise Exception(
                "'During' argument should be two-value iterable that represents valid time interval."
            )
        ss_duration = utils.validate_range(ss_during, signal_eval.index, type_cast=td, limit=True)
    else:
        ss_duration = (settling_time + signal_eval.index[0], signal_eval.index[-1])
    if ss_duration[0] < signal_eval.index[0] + settling_time:
        logger.warning(
            "Steady state is configured to start before the settling time. Consider changing 'ss_during'"
        )
    window = signal_eval[ss_duration[0] : ss_duration[1]]
    ss_average = window.mean()

    try:
        ss_ripple_high, ss_ripple_high_time = window.max(), window.idxmax()
        ss_ripple_low, ss_ripple_low_time = window.min(), window.idxmin()
        ss_ripple_abs = abs(ss_ripple_high - ss_ripple_low)
    except Exception as e:
        ss_ripple_high = FALLBACK
        ss_ripple_high_time = window.index[-1]
        ss_ripple_low = ss_ripple_high
        ss_ripple_low_time = ss_ripple_high_time
        ss_ripple_abs = float("nan")
        logger.warning("Problem finding ripple: " + format(e))

    return (
        signal, evaluate_from_time, initial_value, final_value, rise_start, rise_end, rise_time,
        rise_time_thresholds, rise_abs, settling_time, settling_time_threshold, band,
        overshoot, overshoot_abs, undershoot, undershoot_abs, peak, peak_time, low_peak,
        low_peak_time, ss_duration, ss_average, ss_ripple_abs, ss_ripple_high,
        ss_ripple_high_time, ss_ripple_low, ss_ripple_low_time,
    )  # fmt: skip
