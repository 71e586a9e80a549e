"""Searching and judging captured signals: regions, edges, shape predicates,
verdicts with their figures, assertions and step-response metrics."""

import pandas as pd
from orvane.types.timedelta import Timedelta as td
import orvane.test
from orvane.test import check_if_internal_capture
import orvane.utils as utils
import orvane.utils.plotting as plotting
import orvane.test.signals
# plt, textwrap, collections and itertools stay module attributes as they
# have always been; the verdict figure is drawn by the plotting module.
import matplotlib.pyplot as plt
import textwrap
import collections
import inspect
import itertools
import math
import numpy as np
import logging
import attr

logger = logging.getLogger(__name__)

cimport cython
from libc.stdint cimport int64_t, uint8_t
from orvane.arrays cimport cptr, ptr, sample_t
from orvane.core cimport (
    Bounds, Extremes, Matches, Split, StepBands, StepVerdict, count_between, count_inside,
    extremes, find_crossings, first_order_band, interpolate_by_time, join_widen_band, judge_step,
    kAbove, kAt, kBelow, kNotCounted, kOutside, last_outside, match_regions, mean_skipna,
    offset_band, ramp_band, rolling_max_centred, rolling_min_centred, union_size,
    walk_regions, window_bounds,
)

# Internal plumbing by feature; the module's public definitions follow in
# their order.
include "_common.pxi"    # call title, window step, samples for the core, the verdict
include "_search.pxi"    # region and edge search, one switch over sample types
include "_band.pxi"      # band predicates: lay out a band, judge it
include "_stepinfo.pxi"  # step-response metrics


def _float(td_val, /):
    """A time as a floating-point count of nanoseconds."""
    # pandas may hold a span in a coarser unit than nanoseconds.
    return float(np.timedelta64(td_val.to_timedelta64(), "ns"))


def _get_func_with_args_str(frame, /):
    """Call title of the function running in ``frame``: its name followed by
    ' name=value' for each of its parameters."""
    name = inspect.getframeinfo(frame)[2]
    args = inspect.getargvalues(frame)
    return _call_title(name, [(arg, args.locals[arg]) for arg in args.args])


def _calc_transition_region(from_range, to_range):
    """The band between two value ranges: (lowest bound, highest bound)."""
    joined = tuple(from_range) + tuple(to_range)
    return (min(joined), max(joined))


class AnalysisResult(object):
    """What the analysis functions return: the verdict with its explanation
    and the data of its figure. Instead of reading ``result``, a test may
    compare the object itself with True."""

    def __init__(self, series, title):
        self.series = series
        self.title = title
        self.refsig = None
        self.spans = {}
        self.duringspans = {}
        self.vlines = {}
        self.hlines = {}
        self.msg = None
        self.result = None

    def __bool__(self):
        return self.result

    def __nonzero__(self):
        return self.__bool__()

    def __eq__(self, other):
        return bool(self) == bool(other)

    def __repr__(self):
        return "{}: AnalysisResult({})".format(self.result, self.title)

    def _filename_from_title(self):
        """The title made usable as a file name."""
        name = (
            self.title.replace("(", "[")
            .replace(")", "]")
            .replace(" ", "_")
            .replace(",", "_and_")
            .replace("=", "_")
        )
        return plotting._safe_file_name(name)

    def plot(self, buffer=None, filename=None):
        """Plots the analysis result. If given a filename or in memory file (buffer), saves figure instead of showing it in a window.

        :param buffer: In memory file to store the plot to.
        :type buffer: io.BytesIO
        :param filename: File name with path and extension of the figure to be saved.
        :type filename: str
        """
        plotting._verdict_plot(self, buffer, filename)


# assert_analysis

def assert_analysis(result, expectation):
    """Fails with the verdict's explanation unless the verdict is the
    expected truth value."""
    if not isinstance(result, AnalysisResult):
        raise TypeError("Expected an AnalysisResult object.")
    # An explicit raise, so that the check holds under `python -O` too.
    if not result == expectation:
        raise AssertionError(result.msg)


def find(signal, region, value, from_region=None, during=None, alias=None):
    """Time at which the signal first lies in ``region`` of the value range
    ``value`` (entered from ``from_region`` when given), as a time value
    carrying ``alias``. Raises AssertionError when it never gets there."""
    if isinstance(signal, pd.Series):
        times = _find_all(signal, region, value, from_region, during, True)
    else:
        times = find_all_slow(signal, region, value, from_region, during, only_first_index=True)
    if times.empty:
        raise AssertionError(
            "Signal '{}' doesn't reach specified region ({} {}) as required.".format(
                getattr(signal, "name", None), region, value
            )
        )
    return td(times[0], alias=alias)


def find_all_slow(signal, region, value, from_region=None, during=None,
                  only_first_index=False):
    """This is mostly only used for real-time wait_until function"""

    def _below(value, region):
        return value < region[0]

    def _above(value, region):
        return value > region[1]

    signal = check_if_internal_capture(signal)
    value = utils.validate_range(value)
    during, signal = _window_step(during, signal)
    _check_regions(region, from_region)

    if isinstance(signal, pd.Series) and type(signal).items is pd.Series.items:
        # The kernel walks the same (time, value) pairs by the same rules.
        return _walk_series(signal, value, region, from_region, bool(only_first_index))

    return_values = []
    prev_region = [None]
    prev_prev_region = [None]
    for t, val in signal.items():
        if _above(val, value):
            curr_region = ["above", "outside"]
        elif _below(val, value):
            curr_region = ["below", "outside"]
        elif value[0] <= val <= value[1]:
            curr_region = ["at"]
        else:
            # A missing value lies in no region.
            curr_region = []
        if region in curr_region:
            if from_region is None or from_region in prev_region:
                matched = True
            else:
                matched = (
                    curr_region != ["at"]
                    and prev_region == ["at"]
                    and from_region in prev_prev_region
                )
            if matched:
                return_values.append(t)
                if only_first_index:
                    break
        if prev_region != curr_region:
            prev_prev_region = prev_region
            prev_region = curr_region
    return pd.to_timedelta(return_values)


def find_all(signal, region, value, from_region=None, during=None):
    """Times of the samples that lie in ``region`` of the value range
    ``value``; with ``from_region``, only those whose previous sample lay in
    that region."""
    return _find_all(signal, region, value, from_region, during, False)


cdef object _find_all(object signal, object region, object value, object from_region,
                      object during, bint first_only):
    """find_all; with ``first_only`` (for find) the search stops at the first
    match."""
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


def find_edges(signal, value, rising=False, falling=False, during=None):
    """Times of the samples at which the signal crosses the threshold
    ``value`` upwards (``rising``), downwards (``falling``) or both."""
    signal = check_if_internal_capture(signal)
    during, signal = _window_step(during, signal)
    if not rising and not falling:
        # A plain Exception with this very text: callers match it.
        raise Exception("At least one option (rising or falling) should be true.")
    _require_series(signal, "find_edges")
    if not isinstance(value, _REAL_NUMBER):
        raise TypeError("The threshold should be a number; got {!r}.".format(value))
    return _times_where(signal.index, _search_crossings(signal, value, bool(rising), bool(falling)))



def is_constant(signal, at_value, during=None, strictness=1):
    """Judges whether the signal stays at a value or inside a (low, high)
    range, both bounds included, for at least the share `strictness` of its
    samples."""
    cdef const int64_t[::1] st
    cdef const double[::1] sv
    cdef size_t n, inside
    cdef double dlow, dhigh
    if not isinstance(signal, pd.Series):
        raise ValueError("signal should be pandas Series object.")
    if not _is_number(strictness) or not (0.0 <= strictness <= 1.0):
        raise ValueError("strictness argument should be number between 0.0 and 1.0")
    signal = check_if_internal_capture(signal)
    at_value = utils.validate_range(at_value)
    during, signal = _analysed_stretch("is_constant", during, signal)
    result = AnalysisResult(signal, title=_call_title("is_constant", [
        ("signal", signal), ("at_value", at_value), ("during", during),
        ("strictness", strictness)]))
    _set_duringspan(result, signal)
    # The bounds as given: a band rebuilt from a mid-point and a half width
    # can round an edge sample out.
    low, high = min(at_value[0], at_value[1]), max(at_value[0], at_value[1])
    index = _ns_index(signal.index)
    st = index.asi8
    sv = _doubles(signal)
    n = st.shape[0]
    dlow, dhigh = low, high
    with nogil:
        inside = count_between(cptr(st), cptr(sv), n, dlow, dhigh)
    result.refsig = {
        "upper_ref": pd.Series(np.full(n, dhigh), index=index, name="upper_ref", copy=False),
        "lower_ref": pd.Series(np.full(n, dlow), index=index, name="lower_ref", copy=False),
        "name": "Reference",
    }
    return _verdict(result, inside, n, strictness)


def is_first_order(signal, time_constant, init_value, final_value, tol, during, strictness,
                   time_tol=0):
    """Judges whether the signal follows the response of a first-order system
    from `init_value` towards `final_value` with `time_constant` seconds,
    within +/- `tol`."""
    cdef double init, final, tau, dtol
    cdef _Band band
    cdef bint has_nan
    if not isinstance(signal, pd.Series):
        raise ValueError("Argument 'signal' should be pandas Series object.")
    if not _is_number(time_constant) or time_constant < 0:
        raise ValueError("Argument 'time_constant' should be positive number.")
    if time_constant == 0:
        raise ValueError("Argument 'time_constant' should be greater than 0: "
                         "a first-order response needs a time constant.")
    if not _is_number(tol) or tol < 0:
        raise ValueError("Argument 'tol' should be positive number.")
    if not _is_number(strictness) or not (0.0 <= strictness <= 1.0):
        raise ValueError("'strictness' argument should be number between 0.0 and 1.0")
    time_tol = _check_time_tol(time_tol, "time_tol should be positive number.")
    signal = check_if_internal_capture(signal)
    during, signal = _analysed_stretch("is_first_order", during, signal)
    result = AnalysisResult(signal, title=_call_title("is_first_order", [
        ("signal", signal), ("time_constant", time_constant), ("init_value", init_value),
        ("final_value", final_value), ("tol", tol), ("during", during),
        ("strictness", strictness), ("time_tol", time_tol)]))
    # The reference curve +/- tol in one pass, as the judge would lay it out
    # from the curve paired with the samples by position.
    band = _band_of(signal)
    init, final, tau, dtol = init_value, final_value, time_constant, tol
    with nogil:
        has_nan = first_order_band(band.t, band.n, init, final, tau, dtol, band.up, band.lo,
                                   band.sv, &band.inside)
    return _judge_band(band, has_nan, strictness, result, time_tol)


cdef dict _NS_PER_TICK = {"ns": 1, "us": 1000, "ms": 1000000, "s": 1000000000}


cdef int64_t _ns_per_tick(object index) except -1:
    # is_step hands the core the index's own ticks, with their length.
    unit, count = np.datetime_data(index.dtype)
    return _NS_PER_TICK[unit] * count


def is_step(signal, from_value, to_value, at_t, during=None, strictness=1, find_start=True):
    """Judges whether the signal steps from the band ``from_value`` to the
    band ``to_value`` within the time window ``at_t``: before the window it
    stays in the from band, from the window's end on in the to band, and in
    between within both. It passes when the share of samples inside reaches
    ``strictness``. With ``find_start``, judging begins where the signal first
    lies in the from band."""
    signal = check_if_internal_capture(signal)
    from_value = utils.validate_range(from_value)
    to_value = utils.validate_range(to_value)
    if at_t is None:
        raise TypeError(
            "is_step: 'at_t', the time window of the step, is required: a (start, end) pair "
            "or one time; got None."
        )
    at_t = utils.validate_range(at_t, signal.index, type_cast=td, limit=True)
    during, signal = _analysed_stretch("is_step", during, signal)
    funcstr = _call_title("is_step", [
        ("signal", signal), ("from_value", from_value), ("to_value", to_value),
        ("at_t", at_t), ("during", during), ("strictness", strictness),
        ("find_start", find_start),
    ])
    result = AnalysisResult(signal, title=funcstr)
    _refuse_nan_strictness(strictness)

    mean_from = (from_value[0] + from_value[1]) / 2
    mean_to = (to_value[0] + to_value[1]) / 2
    upwards = mean_to >= mean_from
    cdef StepBands bands
    bands.from_low = from_value[0]
    bands.from_high = from_value[1]
    bands.to_low = to_value[0]
    bands.to_high = to_value[1]
    index = signal.index
    cdef const int64_t[::1] times = np.ascontiguousarray(index.asi8)
    cdef const double[::1] values = _doubles(signal)
    cdef int64_t tick = _ns_per_tick(index)
    cdef int64_t start_ns = td(at_t[0]).value
    cdef int64_t end_ns = td(at_t[1]).value
    cdef bint search = bool(find_start)
    cdef bint up = bool(upwards)
    cdef StepVerdict verdict
    with nogil:
        verdict = judge_step(cptr(times), cptr(values), times.shape[0], tick, bands, up,
                             start_ns, end_ns, search)

    from_value_reached = verdict.reached
    if not from_value_reached:
        result.msg = "The signal never reaches 'from_value' region"
        result.result = False
    t0 = index[verdict.start]
    t_end = index[-1]
    transition = _calc_transition_region(from_value, to_value)
    result.spans["From"] = (_float(t0), _float(at_t[0]), from_value[0], from_value[1])
    result.spans["Allowed transition region"] = (
        _float(at_t[0]), _float(at_t[1]), transition[0], transition[1]
    )
    result.spans["To"] = (_float(at_t[1]), _float(t_end), to_value[0], to_value[1])
    logger.debug(
        "from_value {} to_value {} at_t {} transition {}".format(
            from_value, to_value, at_t, transition
        )
    )
    if not from_value_reached:
        return result

    inside_ratio = verdict.inside / verdict.total
    if inside_ratio < strictness:
        result.msg = (
            "The signal " + "{}".format(signal.name)
            + " does not conform to required step characteristics for given strictness."
            + " It stays inside the tolerance for " + "{:3.2f}".format(inside_ratio * 100)
            + "% of the time. Required " + "{:3.2f}".format(strictness * 100) + "%"
        )
        result.result = False
    else:
        result.msg = "Signal is a step with desired characteristics."
        result.result = True
    return result


def is_ramp(signal, slope, tol, during=None, strictness=1, time_tol=0, initial_value=None):
    """Judges whether the signal follows a ramp of `slope` value units per
    second, starting at `initial_value` (or at its first sample), within
    +/- `tol`."""
    cdef double v0, dslope, dtol
    cdef _Band band
    cdef bint has_nan
    if not isinstance(signal, pd.Series):
        raise ValueError("'signal' argument should be pandas Series object.")
    time_tol = _check_band_arguments(strictness, tol, time_tol)
    signal = check_if_internal_capture(signal)
    during, signal = _analysed_stretch("is_ramp", during, signal)
    result = AnalysisResult(signal, title=_call_title("is_ramp", [
        ("signal", signal), ("slope", slope), ("tol", tol), ("during", during),
        ("strictness", strictness), ("time_tol", time_tol),
        ("initial_value", initial_value)]))
    _set_duringspan(result, signal)
    # An initial value of 0 is a value like any other.
    v0 = initial_value if initial_value is not None else signal.iloc[0]
    dslope, dtol = slope, tol
    # The ramp +/- tol in one pass, as the judge would lay it out from the
    # ramp on the signal's own stamps.
    band = _band_of(signal)
    with nogil:
        has_nan = ramp_band(band.t, band.n, v0, dslope, dtol, band.up, band.lo, band.sv,
                            &band.inside)
    return _judge_band(band, has_nan, strictness, result, time_tol)


def follows_reference(signal, ref_signal, tol, during=None, strictness=1, time_tol=0):
    """Judges whether the signal stays within +/- `tol` of the reference
    signal, optionally allowing it to lead or lag by `time_tol` seconds."""
    if not isinstance(signal, pd.Series):
        raise ValueError("'signal' argument should be pandas Series object.")
    if not isinstance(ref_signal, pd.Series):
        raise ValueError("'ref_signal' argument should be pandas Series object.")
    time_tol = _check_band_arguments(strictness, tol, time_tol)
    signal = check_if_internal_capture(signal)
    during, signal = _analysed_stretch("follows_reference", during, signal)
    if during is not None:
        ref_signal = ref_signal.loc[during[0]:during[1]]
    result = AnalysisResult(signal, title=_call_title("follows_reference", [
        ("signal", signal), ("ref_signal", ref_signal), ("tol", tol), ("during", during),
        ("strictness", strictness), ("time_tol", time_tol)]))
    _set_duringspan(result, signal)
    return _follows_reference(signal, ref_signal, tol, strictness, result, time_tol)


def _follows_reference(signal, ref_signal, tol, strictness, result, time_tol=0):
    """The band judge: the share of rows of signal and reference, joined by
    time stamp, whose signal value lies within +/- `tol` of the reference
    (widened by `time_tol` seconds), against `strictness`. Fills `result`
    with the band, the message and the verdict, and returns it. A reference
    without stamps of its own is paired with the samples by position."""
    cdef double dtol = tol
    cdef _Band band
    if isinstance(ref_signal, pd.Series) and not (
        ref_signal.index is signal.index or ref_signal.index.equals(signal.index)
    ):
        band = _joined_band(signal, ref_signal, dtol, time_tol)
        if band.finished:
            # Joined, filled, widened and, unless a sample is NaN, counted.
            return _judge_finished_band(band, strictness, result)
    else:
        # Same stamps, or values without stamps of their own: row by row.
        band = _offset_band(signal, ref_signal, dtol)
    # The join leaves gaps unless it counted; a reference may hold NaN itself.
    return _judge_band(band, band.inside == kNotCounted, strictness, result, time_tol)


def assert_is_step(signal, from_value, to_value, at_t, during=None, strictness=1,
                   find_start=True):
    """Asserts `is_step` with these arguments, through the package."""
    assert_analysis(orvane.test.signals.is_step(
        signal, from_value, to_value, at_t, during, strictness, find_start), True)


def assert_is_constant(signal, at_value, during=None, strictness=1):
    """Asserts `is_constant` with these arguments, through the package."""
    assert_analysis(orvane.test.signals.is_constant(signal, at_value, during, strictness), True)


def assert_is_first_order(signal, time_constant, init_value, final_value, tol, during,
                          strictness, time_tol=0):
    """Asserts `is_first_order` with these arguments, through the package."""
    assert_analysis(orvane.test.signals.is_first_order(
        signal, time_constant, init_value, final_value, tol, during, strictness, time_tol),
        True)


def assert_follows_reference(signal, ref_signal, tol, during=None, strictness=1, time_tol=0):
    """Asserts `follows_reference` with these arguments, through the package."""
    assert_analysis(orvane.test.signals.follows_reference(
        signal, ref_signal, tol, during, strictness, time_tol), True)


def assert_is_ramp(signal, slope, tol, during=None, strictness=1, time_tol=0,
                   initial_value=None):
    """Asserts `is_ramp` with these arguments, through the package."""
    assert_analysis(orvane.test.signals.is_ramp(
        signal, slope, tol, during, strictness, time_tol, initial_value), True)


@attr.s
class StepInfo:
    """Step-response metrics, as `stepinfo` measures them."""

    signal = attr.ib()
    evaluate_from_time = attr.ib()
    initial_value = attr.ib()
    final_value = attr.ib()
    rise_start = attr.ib()
    rise_end = attr.ib()
    rise_time = attr.ib()
    rise_time_thresholds = attr.ib()
    rise_time_thresholds_abs = attr.ib()
    settling_time = attr.ib()
    settling_time_threshold = attr.ib()
    settling_time_thresholds_abs = attr.ib()
    overshoot = attr.ib()
    overshoot_abs = attr.ib()
    undershoot = attr.ib()
    undershoot_abs = attr.ib()
    peak = attr.ib()
    peak_time = attr.ib()
    low_peak = attr.ib()
    low_peak_time = attr.ib()
    ss_duration = attr.ib()
    ss_average = attr.ib()
    ss_ripple_abs = attr.ib()
    ss_ripple_high = attr.ib()
    ss_ripple_high_time = attr.ib()
    ss_ripple_low = attr.ib()
    ss_ripple_low_time = attr.ib()


def stepinfo(signal, settling_time_threshold, settling_time_threshold_abs,
             rise_time_thresholds, ss_during, initial_value_override,
             final_value_override, evaluate_from_time):
    """Measures the step response in the signal from `evaluate_from_time` on
    and returns its `StepInfo`. A metric that cannot be found is logged as a
    warning and given its fallback value."""
    cdef const int64_t[::1] t
    cdef const double[::1] v
    cdef size_t n, pos, first
    cdef int64_t start_ns, end_ns
    cdef Extremes ext
    cdef Bounds win

    signal = check_if_internal_capture(signal)
    samples = _measured_samples(signal)
    if evaluate_from_time is None:
        if len(signal) == 0:
            raise _no_samples("stepinfo", signal, "")
        evaluate_from_time = signal.index[0]
    else:
        evaluate_from_time = td(evaluate_from_time)
    t_all = _ns_stamps(signal.index)
    first = np.searchsorted(t_all, td(evaluate_from_time).value, side="left")
    signal_eval = samples.iloc[first:]
    eval_index = signal_eval.index
    t = t_all[first:]
    v = _doubles(signal_eval)
    n = t.shape[0]
    if n == 0:
        raise _no_samples(
            "stepinfo", signal, " from evaluate_from_time={} on".format(evaluate_from_time)
        )

    initial_value = (initial_value_override if initial_value_override is not None
                     else signal_eval.iloc[0])
    final_value = (final_value_override if final_value_override is not None
                   else signal_eval.iloc[-1])
    init_final_range = final_value - initial_value
    is_negative = init_final_range < 0
    if settling_time_threshold_abs is not None:
        settling_time_thresholds_abs = (final_value - settling_time_threshold_abs,
                                        final_value + settling_time_threshold_abs)
        settling_time_threshold = None
    else:
        p = settling_time_threshold / 100.0
        settling_time_thresholds_abs = (initial_value + init_final_range * (1 - p),
                                        initial_value + init_final_range * (1 + p))
        if is_negative:
            settling_time_thresholds_abs = (settling_time_thresholds_abs[1],
                                            settling_time_thresholds_abs[0])
    rise_time_thresholds_abs = (rise_time_thresholds[0] * init_final_range,
                                rise_time_thresholds[1] * init_final_range)

    try:
        region = "below" if is_negative else "above"
        rise_start_value = initial_value + rise_time_thresholds_abs[0]
        rise_end_value = initial_value + rise_time_thresholds_abs[1]
        rise_start = find(signal_eval, region, rise_start_value)
        rise_end = find(signal_eval, region, rise_end_value)
        rise_time = rise_end - rise_start
    except Exception as e:
        logger.warning("Problem finding rise time: " + format(e))
        rise_start = rise_end = eval_index[-1]
        # Not a duration: a last time label here could pass a rise-time limit.
        rise_time = pd.NaT

    low, high = settling_time_thresholds_abs
    if low != low or high != high:
        # A NaN end sample would otherwise be reported as a NaN bound of a
        # range the caller never gave.
        first_nan = initial_value_override is None and initial_value != initial_value
        last_nan = final_value_override is None and final_value != final_value
        if last_nan or (first_nan and settling_time_threshold_abs is None):
            _refuse_nan_end(signal_eval, not last_nan)
    band = utils.validate_range(settling_time_thresholds_abs)
    pos = _last_outside(signal_eval, (band[0], band[1]))
    if pos == n:
        logger.warning("Signal was never outside the settling time band: " + _NO_LAST_TIME)
        settling_time = td(0)
    else:
        # The position itself: the sample after the last one outside.
        settling_time = eval_index[min(pos + 1, n - 1)] - eval_index[0]

    try:
        with nogil:
            ext = extremes(cptr(v), n)
        if ext.argmax == n:
            raise ValueError("Encountered all NA values")
        if is_negative:
            peak, peak_time = signal_eval.iloc[ext.argmin], eval_index[ext.argmin]
            low_peak, low_peak_time = signal_eval.iloc[ext.argmax], eval_index[ext.argmax]
        else:
            peak, peak_time = signal_eval.iloc[ext.argmax], eval_index[ext.argmax]
            low_peak, low_peak_time = signal_eval.iloc[ext.argmin], eval_index[ext.argmin]
        overshoot_abs = peak - final_value
        overshoot = 100 * overshoot_abs / init_final_range
        undershoot_abs = initial_value - low_peak
        undershoot = 100 * undershoot_abs / init_final_range
    except Exception as e:
        peak = _FALLBACK
        peak_time = eval_index[-1]
        low_peak = -peak
        low_peak_time = peak_time
        overshoot_abs = overshoot = undershoot_abs = undershoot = peak
        logger.warning("Problem finding peak and overshoot: " + format(e))

    if ss_during is not None:
        if not isinstance(ss_during, (list, tuple)):
            # A plain Exception with this very text: callers match it.
            raise Exception(
                "'During' argument should be two-value iterable that represents valid time interval."
            )
        ss_duration = utils.validate_range(ss_during, eval_index, type_cast=td, limit=True)
    else:
        ss_duration = (settling_time + eval_index[0], eval_index[-1])
    if ss_duration[0] < eval_index[0] + settling_time:
        logger.warning(
            "Steady state is configured to start before the settling time. "
            "Consider changing 'ss_during'"
        )
    start_ns = pd.Timedelta(ss_duration[0]).value
    end_ns = pd.Timedelta(ss_duration[1]).value
    with nogil:
        win = window_bounds(cptr(t), n, start_ns, end_ns)
        mean = mean_skipna(cptr(v) + win.first, win.last - win.first)
    # The type of the mean pandas takes: single precision stays single.
    ss_average = np.float32(mean) if signal_eval.dtype == np.float32 else np.float64(mean)

    if win.first == win.last:
        # Only a window asked for can be empty: the default one holds the
        # settling sample.
        raise _no_samples(
            "stepinfo", signal, " in the steady-state window ss_during=" + _window_text(ss_during)
        )
    try:
        with nogil:
            ext = extremes(cptr(v) + win.first, win.last - win.first)
        if ext.argmax == win.last - win.first:
            raise ValueError("Encountered all NA values")
        ss_ripple_high = signal_eval.iloc[win.first + ext.argmax]
        ss_ripple_high_time = eval_index[win.first + ext.argmax]
        ss_ripple_low = signal_eval.iloc[win.first + ext.argmin]
        ss_ripple_low_time = eval_index[win.first + ext.argmin]
        ss_ripple_abs = abs(ss_ripple_high - ss_ripple_low)
    except Exception as e:
        ss_ripple_high = _FALLBACK
        ss_ripple_high_time = eval_index[win.last - 1]
        ss_ripple_low = ss_ripple_high
        ss_ripple_low_time = ss_ripple_high_time
        # Unknown, not 0: a ripple of 0 would pass any ripple limit.
        ss_ripple_abs = np.nan
        logger.warning("Problem finding ripple: " + format(e))

    return StepInfo(
        signal, evaluate_from_time, initial_value, final_value, rise_start, rise_end,
        rise_time, rise_time_thresholds, rise_time_thresholds_abs, settling_time,
        settling_time_threshold, settling_time_thresholds_abs, overshoot, overshoot_abs,
        undershoot, undershoot_abs, peak, peak_time, low_peak, low_peak_time, ss_duration,
        ss_average, ss_ripple_abs, ss_ripple_high, ss_ripple_high_time, ss_ripple_low,
        ss_ripple_low_time,
    )
