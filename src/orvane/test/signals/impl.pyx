# cython: language_level=3
"""Searching and judging captured signals: regions, edges, shape predicates,
verdicts with their figures, assertions and step-response metrics."""

import pandas as pd
from orvane.types.timedelta import Timedelta as td
import orvane.test
from orvane.test import check_if_internal_capture
import orvane.utils as utils
import orvane.utils.plotting as plotting
import orvane.test.signals
import matplotlib.pyplot as plt
import textwrap
import collections
import inspect
import itertools
import numpy as np
import logging
import attr

logger = logging.getLogger(__name__)

from libc.stdint cimport int64_t, uint8_t
from orvane.test.signals.kernels cimport (
    Matches, Split, StepBands, StepVerdict, find_crossings, judge_step, kAbove, kAt,
    kBelow, kOutside, match_regions, walk_regions,
)


# ---------------------------------------------------------------------------
# Helpers shared by the searches and predicates (not module attributes)
# ---------------------------------------------------------------------------

cdef str _call_title(object name, object params):
    """Call title from a function name and its (parameter, value) pairs in
    declaration order, as they stand when the verdict is made."""
    text = "{}".format(name)
    for pname, value in params:
        if pname == "self":
            continue
        if isinstance(value, pd.Series):
            vtext = "{}".format(value.name)
        else:
            vtext = str(value)
        text = "{} {}={}".format(text, pname, vtext)
    return text


# Characters that Windows or POSIX refuse in a file name, and control characters.
cdef dict _UNSAFE_IN_FILE_NAME = {
    ord(c): "_" for c in '<>:"/\\|?*' + "".join(map(chr, range(32))) + "\x7f"
}


cdef str _safe_file_name(str name):
    name = name.translate(_UNSAFE_IN_FILE_NAME)
    # Windows drops a trailing dot or blank from a file name.
    stripped = name.rstrip(". ")
    return stripped + "_" * (len(name) - len(stripped))


cdef tuple _window_step(object during, object signal):
    """The window step: ``during`` validated against the signal's index and
    the signal cut to it, both ends included. Returns (during, signal)."""
    if during is None:
        return during, signal
    if not isinstance(during, (list, tuple)):
        raise Exception(
            "'During' argument should be two-value iterable that represents valid time interval."
        )
    during = utils.validate_range(during, signal.index, type_cast=td, limit=True)
    if isinstance(signal, pd.Series):
        return during, signal.loc[during[0]:during[1]]
    return during, signal[during[0]:during[1]]


cdef list _ALLOWED_REGIONS = ["at", "above", "below", "outside"]


cdef _check_regions(object region, object from_region):
    if region not in _ALLOWED_REGIONS or (
        from_region is not None and from_region not in _ALLOWED_REGIONS
    ):
        raise ValueError(
            "Allowed regions are {}. Used {} {} instead.".format(
                _ALLOWED_REGIONS, region, from_region
            )
        )


# ---------------------------------------------------------------------------
# Handing samples to the C++ kernels
# ---------------------------------------------------------------------------

ctypedef fused sample_t:
    double
    float
    int64_t


cdef enum SampleKind:
    KIND_DOUBLE
    KIND_FLOAT
    KIND_INT


cdef tuple _REAL_NUMBER = (__import__("numbers").Real, np.number)
cdef object warnings = __import__("warnings")
cdef object _INT64_MIN = int(np.iinfo(np.int64).min)
cdef object _INT64_MAX = int(np.iinfo(np.int64).max)


cdef bint _is_int_bound(object b):
    return isinstance(b, (int, np.integer)) and _INT64_MIN <= b <= _INT64_MAX


cdef tuple _kernel_samples(object signal, tuple bounds):
    """The samples of a Series as one of the kernels' sample types, with the
    bounds they are compared with, so that each comparison gives what NumPy
    gives for ``samples > bound`` (a Python float meets float32 samples as
    float32, an integer meets integer samples exactly). Copies only when the
    samples are of no kernel type. Returns (kind, array, bounds)."""
    dtype = signal.dtype
    if not isinstance(dtype, np.dtype):
        # Nullable pandas types: a missing value is a NaN for the kernels.
        arr = signal.to_numpy(dtype=np.float64, na_value=np.nan)
        return KIND_DOUBLE, arr, tuple(float(b) for b in bounds)
    arr = np.ascontiguousarray(signal.to_numpy())
    if dtype == np.float64:
        return KIND_DOUBLE, arr, tuple(float(b) for b in bounds)
    if dtype.kind == "f":
        # Each bound is rounded to the type NumPy compares it in (a Python
        # float meets float32 samples as float32); comparing the rounded
        # values as doubles then gives the same answer.
        common = [np.result_type(dtype, b) for b in bounds]
        if dtype == np.float32 and all(c == np.float32 for c in common):
            return KIND_FLOAT, arr, tuple(np.float32(b) for b in bounds)
        return KIND_DOUBLE, arr.astype(np.float64), tuple(
            float(c.type(b)) for b, c in zip(bounds, common)
        )
    if dtype.kind in "biu" and dtype != np.uint64 and all(_is_int_bound(b) for b in bounds):
        return KIND_INT, arr.astype(np.int64, copy=False), tuple(int(b) for b in bounds)
    return KIND_DOUBLE, arr.astype(np.float64), tuple(float(b) for b in bounds)


cdef inline uint8_t* _mask_ptr(uint8_t[::1] mask):
    return &mask[0] if mask.shape[0] else NULL


cdef Matches _regions_kernel(const sample_t[::1] values, sample_t low, sample_t high,
                             Split split, unsigned region, unsigned from_region,
                             uint8_t* mask, bint walk):
    cdef size_t n = values.shape[0]
    cdef const sample_t* ptr = &values[0] if n else NULL
    cdef Matches m
    with nogil:
        if walk:
            m = walk_regions(ptr, n, low, high, region, from_region, mask)
        else:
            m = match_regions(ptr, n, low, high, split, region, from_region, mask)
    return m


cdef Matches _crossings_kernel(const sample_t[::1] values, sample_t threshold, bint rising,
                               bint falling, uint8_t* mask):
    cdef size_t n = values.shape[0]
    cdef const sample_t* ptr = &values[0] if n else NULL
    cdef Matches m
    with nogil:
        m = find_crossings(ptr, n, threshold, rising, falling, mask)
    return m


cdef dict _REGION_BITS = {"at": kAt, "above": kAbove, "below": kBelow, "outside": kOutside}


cdef object _search_regions(object signal, tuple value, object region, object from_region,
                            Split split, bint walk, bint first_only):
    """Region search over a Series' samples. Returns a boolean mask of the
    matches, or with ``first_only`` the position of the first one (-1 when
    there is none)."""
    cdef unsigned rbits = _REGION_BITS[region]
    cdef unsigned fbits = 0 if from_region is None else _REGION_BITS[from_region]
    kind, arr, (low, high) = _kernel_samples(signal, (value[0], value[1]))
    mask = None
    cdef uint8_t* mptr = NULL
    cdef uint8_t[::1] mview
    if not first_only:
        mask = np.empty(len(arr), dtype=np.bool_)
        mview = mask.view(np.uint8)
        mptr = _mask_ptr(mview)
    cdef Matches m
    if kind == KIND_DOUBLE:
        m = _regions_kernel[double](arr, low, high, split, rbits, fbits, mptr, walk)
    elif kind == KIND_FLOAT:
        m = _regions_kernel[float](arr, low, high, split, rbits, fbits, mptr, walk)
    else:
        m = _regions_kernel[int64_t](arr, low, high, split, rbits, fbits, mptr, walk)
    if first_only:
        return <Py_ssize_t>m.first if m.count else -1
    return mask


cdef object _search_crossings(object signal, object threshold, bint rising, bint falling):
    kind, arr, (v,) = _kernel_samples(signal, (threshold,))
    mask = np.empty(len(arr), dtype=np.bool_)
    cdef uint8_t[::1] mview = mask.view(np.uint8)
    cdef uint8_t* mptr = _mask_ptr(mview)
    if kind == KIND_DOUBLE:
        _crossings_kernel[double](arr, v, rising, falling, mptr)
    elif kind == KIND_FLOAT:
        _crossings_kernel[float](arr, v, rising, falling, mptr)
    else:
        _crossings_kernel[int64_t](arr, v, rising, falling, mptr)
    return mask


cdef dict _NS_PER_TICK = {"ns": 1, "us": 1000, "ms": 1000000, "s": 1000000000}


cdef int64_t _ns_per_tick(object index) except -1:
    unit, count = np.datetime_data(index.dtype)
    return _NS_PER_TICK[unit] * count


cdef object _require_series(object signal, str func):
    if not isinstance(signal, pd.Series):
        raise TypeError(
            "{} searches a pandas Series; got {}.".format(func, type(signal).__name__)
        )


cdef object _find_all(object signal, object region, object value, object from_region,
                      object during, bint first_only):
    """find_all; with ``first_only`` the search stops at the first match."""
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
    _require_series(signal, "find_all")
    found = _search_regions(signal, value, region, from_region, split, False, first_only)
    return _found_times(signal.index, found, first_only)


cdef object _times_where(object index, object mask):
    """The labels of ``index`` where ``mask`` is true: what ``index[mask]``
    gives, without its second pass over the mask."""
    return index.take(np.flatnonzero(mask))


cdef object _found_times(object index, object found, bint first_only):
    """The labels of what ``_search_regions`` found: a mask, or with
    ``first_only`` a position (-1 for none)."""
    if first_only:
        return index[found:found + 1] if found >= 0 else index[:0]
    return _times_where(index, found)


cdef object _walk_series(object signal, tuple value, object region, object from_region,
                         bint only_first):
    found = _search_regions(signal, value, region, from_region, Split.none, True, only_first)
    times = _found_times(signal.index, found, only_first)
    if len(times) == 0:
        return pd.to_timedelta([])
    # What converting the list of found labels gives: their own unit, no name.
    return pd.TimedeltaIndex(times.to_numpy())


cdef object _axis_ns(object index):
    """Positions on the figure's time axis: nanosecond counts."""
    if isinstance(index, pd.TimedeltaIndex):
        return index.as_unit("ns").asi8.astype(np.float64)
    return np.asarray(index.values, dtype=np.float64)


# ---------------------------------------------------------------------------
# Module functions and classes
# ---------------------------------------------------------------------------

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
        return _safe_file_name(name)

    def plot(self, buffer=None, filename=None):
        """Plots the analysis result. If given a filename or in memory file (buffer), saves figure instead of showing it in a window.

        :param buffer: In memory file to store the plot to.
        :type buffer: io.BytesIO
        :param filename: File name with path and extension of the figure to be saved.
        :type filename: str
        """
        plt.figure()
        clist = [item["color"] for item in plt.rcParams["axes.prop_cycle"]]
        cgen = itertools.cycle(clist)
        series = self.series
        plt.plot(_axis_ns(series.index), series.to_numpy(dtype=np.float64, na_value=np.nan),
                 label=series.name, color=next(cgen))
        if self.refsig is not None:
            upper = self.refsig["upper_ref"]
            lower = self.refsig["lower_ref"]
            x = _axis_ns(upper.index)
            plt.fill_between(x, upper.values, lower.values, label=self.refsig["name"],
                             color=next(cgen))
        ax = plt.gca()
        for key, item in self.spans.items():
            ax.fill_between((item[0], item[1]), item[2], item[3], alpha=0.5, lw=3, label=key,
                            color=next(cgen))
        for key, item in self.vlines.items():
            ax.axvline(item, lw=1, label=key, color=next(cgen))
        ax.margins(x=0.1, y=0.1)
        for key, item in self.duringspans.items():
            ylimits = ax.get_ylim()
            xlimits = ax.get_xlim()
            plt.axvspan(xlimits[0], item[0], facecolor="k", alpha=0.1, zorder=-1, label=key)
            plt.axvspan(item[1], xlimits[1], facecolor="k", alpha=0.1, zorder=-1, label=key)
            plt.ylim(ylimits)
            plt.xlim(xlimits)
        ax.grid()
        titlestr = "\n".join(textwrap.wrap(self.title, 100))
        plt.title("{}\nResult: {}".format(titlestr, self.result), fontsize=7)
        if buffer is not None:
            buffer.name = self.title
        handles, labels = ax.get_legend_handles_labels()
        by_label = collections.OrderedDict(zip(labels, handles))
        plt.legend(list(by_label.values()), list(by_label.keys()), loc="best",
                   prop={"size": 8})
        plt.tight_layout()
        xticks = ax.get_xticks().tolist()
        with warnings.catch_warnings():
            # The labels are made for the tick positions of this very figure.
            warnings.filterwarnings("ignore", "set_ticklabels\\(\\) should only be used",
                                    UserWarning)
            ax.set_xticklabels(plotting.td_labels(xticks))
        for tick in ax.get_xticklabels():
            tick.set_rotation(45)
        if buffer is not None:
            plt.savefig(buffer, bbox_inches="tight")
            plt.clf()
        elif filename is not None:
            plt.savefig(filename, bbox_inches="tight")
            plt.clf()
        else:
            plt.show()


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


def find_edges(signal, value, rising=False, falling=False, during=None):
    """Times of the samples at which the signal crosses the threshold
    ``value`` upwards (``rising``), downwards (``falling``) or both."""
    signal = check_if_internal_capture(signal)
    during, signal = _window_step(during, signal)
    if not rising and not falling:
        raise Exception("At least one option (rising or falling) should be true.")
    _require_series(signal, "find_edges")
    if not isinstance(value, _REAL_NUMBER):
        raise TypeError("The threshold should be a number; got {!r}.".format(value))
    return _times_where(signal.index, _search_crossings(signal, value, bool(rising), bool(falling)))


# ---------------------------------------------------------------------------
# Band judge, reference curves and step metrics: kernels and helpers
# ---------------------------------------------------------------------------

cdef extern from "orvane/core/band.hpp" namespace "orvane::core" nogil:
    size_t union_size(const int64_t* a, size_t n, const int64_t* b, size_t m) except +
    void join_band(const int64_t* a, size_t n, const int64_t* b, const double* bv,
                   size_t m, double tol, int64_t* out_t, double* upper,
                   double* lower, const double* sv, size_t* inside) except +
    void offset_band(const double* ref, size_t n, double tol, double* upper,
                     double* lower)
    void interpolate_by_time(const int64_t* t, size_t rows, double* y) except +
    void rolling_max_centred(double* y, size_t rows, size_t window) except +
    void rolling_min_centred(double* y, size_t rows, size_t window) except +
    size_t count_inside(const int64_t* t, size_t rows, const double* upper,
                        const double* lower, const int64_t* st, const double* sv,
                        size_t n) except +
    size_t count_between(const int64_t* st, const double* sv, size_t n, double low,
                         double high) except +

cdef extern from "orvane/core/curves.hpp" namespace "orvane::core" nogil:
    bint ramp_band(const int64_t* t, size_t n, double v0, double slope, double tol,
                   double* upper, double* lower, const double* sv, size_t* inside)
    bint first_order_band(const int64_t* t, size_t n, double init, double final_value,
                          double tau, double tol, double* upper, double* lower,
                          const double* sv, size_t* inside) except +

cdef extern from "orvane/core/stepmetrics.hpp" namespace "orvane::core" nogil:
    size_t last_outside[T](const T* v, size_t n, T low, T high)
    cdef struct Extremes:
        size_t argmax
        size_t argmin
    Extremes extremes(const double* v, size_t n)
    double mean_skipna(const double* v, size_t n)

cdef extern from "orvane/core/window.hpp" namespace "orvane::core" nogil:
    cdef struct Bounds:
        size_t first
        size_t last
    Bounds window_bounds(const int64_t* times, size_t n, int64_t start,
                         int64_t end) except +


cdef inline const int64_t* _tp(const int64_t[::1] a) noexcept nogil:
    return &a[0] if a.shape[0] else NULL


cdef inline const double* _vp(const double[::1] a) noexcept nogil:
    return &a[0] if a.shape[0] else NULL


cdef inline double* _wp(double[::1] a) noexcept nogil:
    return &a[0] if a.shape[0] else NULL


cdef object _ns_index(object index):
    """The time index in nanoseconds on contiguous stamps, as the kernels
    take them; itself when it already is (a strided slice such as
    ``capture.iloc[::10]`` is not)."""
    if not isinstance(index, pd.TimedeltaIndex):
        raise TypeError(
            "A signal compared by time needs a time-span index; got {}.".format(
                type(index).__name__
            )
        )
    if index.unit != "ns":
        return index.as_unit("ns")
    if index.asi8.flags.c_contiguous:
        return index
    return pd.TimedeltaIndex(np.ascontiguousarray(index.asi8).view("m8[ns]"), name=index.name)


cdef object _stamps(object index):
    """Nanosecond stamps of a time index; no copy when it is in nanoseconds."""
    return _ns_index(index).asi8


cdef object _floats(object values):
    """Sample values as doubles; no copy when they already are."""
    if isinstance(values, (pd.Series, pd.Index)):
        if values.dtype == np.float64:
            values = values.to_numpy()
        else:
            values = values.to_numpy(dtype=np.float64, na_value=np.nan)
    return np.ascontiguousarray(values, dtype=np.float64)


cdef bint _is_number(object x):
    """A number as the argument checks take it: built-in and NumPy integers
    and floats (bool included), but no NumPy time span."""
    return isinstance(x, (int, float, np.integer, np.floating)) and not isinstance(
        x, np.timedelta64
    )


cdef _set_duringspan(object result, object signal):
    # The analysed stretch; the figure greys the time outside it.
    index = signal.index
    result.duringspans["Not considered for analysis"] = (_float(index[0]), _float(index[-1]))


cdef object _verdict(object result, size_t inside, size_t rows, object strictness):
    if rows == 0:
        raise ValueError("There is nothing to judge: the signal holds no samples.")
    inside_ratio = inside / rows
    if inside_ratio < strictness:
        result.msg = (
            "The signal is not within required boundaries. It stays inside region for "
            "{:3.4f}% of the time. Required {:3.4f}%".format(inside_ratio * 100, strictness * 100)
        )
        result.result = False
    else:
        result.result = True
        result.msg = "Signal conforms to specified requirement."
    return result


cdef object _judge_band(object signal, object stamps, object rows_index, object upper,
                        object lower, bint band_has_nan, object strictness, object result,
                        object time_tol, size_t counted=<size_t>-1):
    """The band judge's last steps, on a band already laid out on its rows
    (`rows_index`, which holds every stamp of the signal; `stamps` are the
    signal's own): gaps filled by time, widening by `time_tol`, the count of
    rows inside, the verdict. `counted` is the count the band's kernel took
    on the band as written, if it could."""
    cdef const int64_t[::1] st = stamps
    cdef const double[::1] sv = _floats(signal)
    cdef const int64_t[::1] rt = rows_index.asi8
    cdef double[::1] up = upper
    cdef double[::1] lo = lower
    cdef size_t n = st.shape[0], rows = rt.shape[0], window = 1, inside
    if band_has_nan:
        with nogil:
            interpolate_by_time(_tp(rt), rows, _wp(up))
            interpolate_by_time(_tp(rt), rows, _wp(lo))
    if time_tol:
        # The window counts rows of the first step's size; it holds at least
        # the row itself.
        if rows > 1:
            step = (int(rt[1]) - int(rt[0])) / 1e9
            if step == 0:
                raise ZeroDivisionError(
                    "The first two rows share a time stamp: there is no step to count "
                    "the time tolerance in."
                )
            rows_wide = 2 * time_tol / step
            # 2 * rows rows already reach every row from every row.
            window = 2 * rows if rows_wide >= 2 * rows else max(1, int(rows_wide))
        with nogil:
            rolling_max_centred(_wp(up), rows, window)
            rolling_min_centred(_wp(lo), rows, window)
    result.refsig = {
        "upper_ref": pd.Series(upper, index=rows_index, name="upper_ref", copy=False),
        "lower_ref": pd.Series(lower, index=rows_index, name="lower_ref", copy=False),
        "name": "Reference",
    }
    if counted != <size_t>-1 and not band_has_nan and not time_tol:
        inside = counted
    else:
        with nogil:
            inside = count_inside(_tp(rt), rows, _vp(up), _vp(lo), _tp(st), _vp(sv), n)
    return _verdict(result, inside, rows, strictness)


cdef object _samples_to_count(object signal):
    """The samples for a band kernel to count while it lays out the band:
    only doubles in one piece, which need no copy; None leaves the count to
    the judge."""
    if signal.dtype != np.float64:
        return None
    values = signal.to_numpy()
    if values.shape[0] == 0 or not values.flags.c_contiguous:
        return None
    return values


cdef object _check_time_tol(object time_tol, str message):
    if isinstance(time_tol, pd.Timedelta):
        time_tol = time_tol.total_seconds()
    if not _is_number(time_tol) or time_tol < 0:
        raise ValueError(message)
    return time_tol


cdef object _check_band_arguments(object strictness, object tol, object time_tol):
    """The checks `follows_reference` and `is_ramp` share, in their order and
    with their texts. Returns `time_tol` in seconds."""
    if not _is_number(strictness) or not (0 <= strictness <= 1):
        raise ValueError("'strictness' argument should be number between 0.0 and 1.0")
    if not _is_number(tol) or tol < 0:
        raise ValueError("'tol' argument should be positive number.")
    return _check_time_tol(time_tol, "'time_tol' argument should be positive number.")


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
    during, signal = _window_step(during, signal)
    result = AnalysisResult(signal, title=_call_title("is_constant", [
        ("signal", signal), ("at_value", at_value), ("during", during),
        ("strictness", strictness)]))
    _set_duringspan(result, signal)
    # The bounds as given: a band rebuilt from a mid-point and a half width
    # can round an edge sample out.
    low, high = min(at_value[0], at_value[1]), max(at_value[0], at_value[1])
    index = _ns_index(signal.index)
    st = index.asi8
    sv = _floats(signal)
    n = st.shape[0]
    dlow, dhigh = low, high
    with nogil:
        inside = count_between(_tp(st), _vp(sv), n, dlow, dhigh)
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
    cdef const int64_t[::1] t
    cdef const double[::1] sv
    cdef const double* svp = NULL
    cdef double[::1] up
    cdef double[::1] lo
    cdef double init, final, tau, dtol
    cdef size_t n, inside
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
    during, signal = _window_step(during, signal)
    result = AnalysisResult(signal, title=_call_title("is_first_order", [
        ("signal", signal), ("time_constant", time_constant), ("init_value", init_value),
        ("final_value", final_value), ("tol", tol), ("during", during),
        ("strictness", strictness), ("time_tol", time_tol)]))
    signal.index[0]  # a signal without samples has no start: IndexError
    # The reference curve +/- tol in one pass, as the judge would lay it out
    # from the curve paired with the samples by position.
    index = _ns_index(signal.index)
    stamps = index.asi8
    t = stamps
    n = t.shape[0]
    init, final, tau, dtol = init_value, final_value, time_constant, tol
    upper = np.empty(n, dtype=np.float64)
    lower = np.empty(n, dtype=np.float64)
    up, lo = upper, lower
    inside = <size_t>-1
    counted = _samples_to_count(signal)
    if counted is not None:
        sv = counted
        svp = &sv[0]
    with nogil:
        has_nan = first_order_band(_tp(t), n, init, final, tau, dtol, _wp(up), _wp(lo), svp,
                                   &inside)
    return _judge_band(signal, stamps, index, upper, lower, has_nan, strictness, result,
                       time_tol, inside)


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
    at_t = utils.validate_range(at_t, signal.index, type_cast=td, limit=True)
    during, signal = _window_step(during, signal)
    funcstr = _call_title("is_step", [
        ("signal", signal), ("from_value", from_value), ("to_value", to_value),
        ("at_t", at_t), ("during", during), ("strictness", strictness),
        ("find_start", find_start),
    ])
    result = AnalysisResult(signal, title=funcstr)
    if len(signal) == 0:
        if during is None:
            where = "has no samples"
        else:
            where = "has no samples in the window during=({}, {})".format(during[0], during[1])
        raise ValueError(
            "is_step: signal '{}' {}; there is nothing to judge.".format(signal.name, where)
        )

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
    cdef const double[::1] values = _floats(signal)
    cdef int64_t tick = _ns_per_tick(index)
    cdef int64_t start_ns = td(at_t[0]).value
    cdef int64_t end_ns = td(at_t[1]).value
    cdef bint search = bool(find_start)
    cdef bint up = bool(upwards)
    cdef StepVerdict verdict
    with nogil:
        verdict = judge_step(&times[0], &values[0], times.shape[0], tick, bands, up,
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
    cdef const int64_t[::1] t
    cdef const double[::1] sv
    cdef const double* svp = NULL
    cdef double[::1] up
    cdef double[::1] lo
    cdef double v0, dslope, dtol
    cdef size_t n, inside
    cdef bint has_nan
    if not isinstance(signal, pd.Series):
        raise ValueError("'signal' argument should be pandas Series object.")
    time_tol = _check_band_arguments(strictness, tol, time_tol)
    signal = check_if_internal_capture(signal)
    during, signal = _window_step(during, signal)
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
    index = _ns_index(signal.index)
    stamps = index.asi8
    t = stamps
    n = t.shape[0]
    upper = np.empty(n, dtype=np.float64)
    lower = np.empty(n, dtype=np.float64)
    up, lo = upper, lower
    inside = <size_t>-1
    counted = _samples_to_count(signal)
    if counted is not None:
        sv = counted
        svp = &sv[0]
    with nogil:
        has_nan = ramp_band(_tp(t), n, v0, dslope, dtol, _wp(up), _wp(lo), svp, &inside)
    return _judge_band(signal, stamps, index, upper, lower, has_nan, strictness, result,
                       time_tol, inside)


def follows_reference(signal, ref_signal, tol, during=None, strictness=1, time_tol=0):
    """Judges whether the signal stays within +/- `tol` of the reference
    signal, optionally allowing it to lead or lag by `time_tol` seconds."""
    if not isinstance(signal, pd.Series):
        raise ValueError("'signal' argument should be pandas Series object.")
    if not isinstance(ref_signal, pd.Series):
        raise ValueError("'ref_signal' argument should be pandas Series object.")
    time_tol = _check_band_arguments(strictness, tol, time_tol)
    signal = check_if_internal_capture(signal)
    during, signal = _window_step(during, signal)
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
    cdef const int64_t[::1] st
    cdef const int64_t[::1] bt
    cdef const double[::1] bv
    cdef int64_t[::1] rt_out
    cdef double[::1] up
    cdef double[::1] lo
    cdef const double[::1] sv
    cdef const double* svp = NULL
    cdef size_t n, m, rows
    cdef size_t inside = <size_t>-1
    cdef double dtol = tol

    index = signal.index
    rows_index = _ns_index(index)
    stamps = rows_index.asi8
    st = stamps
    n = st.shape[0]
    if isinstance(ref_signal, pd.Series) and not (
        ref_signal.index is index or ref_signal.index.equals(index)
    ):
        bt = _stamps(ref_signal.index)
        bv = _floats(ref_signal)
        m = bt.shape[0]
        with nogil:
            rows = union_size(_tp(st), n, _tp(bt), m)
        joined = np.empty(rows, dtype=np.int64)
        upper = np.empty(rows, dtype=np.float64)
        lower = np.empty(rows, dtype=np.float64)
        rt_out, up, lo = joined, upper, lower
        counted = _samples_to_count(signal)
        if counted is not None:
            sv = counted
            svp = &sv[0]
        with nogil:
            join_band(_tp(st), n, _tp(bt), _vp(bv), m, dtol,
                      &rt_out[0] if rows else NULL, _wp(up), _wp(lo), svp, &inside)
        rows_index = pd.TimedeltaIndex(joined.view("m8[ns]"), copy=False)
    else:
        # Same stamps, or values without stamps of their own: row by row.
        bv = _floats(ref_signal)
        if <size_t>bv.shape[0] != n:
            raise ValueError(
                "The reference holds {} values for a signal of {} samples.".format(
                    bv.shape[0], n
                )
            )
        upper = np.empty(n, dtype=np.float64)
        lower = np.empty(n, dtype=np.float64)
        up, lo = upper, lower
        with nogil:
            offset_band(_vp(bv), n, dtol, _wp(up), _wp(lo))
    # The join leaves gaps unless it counted; a reference may hold NaN itself.
    return _judge_band(signal, stamps, rows_index, upper, lower, inside == <size_t>-1,
                       strictness, result, time_tol, inside)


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


cdef size_t _last_outside_kernel(const sample_t[::1] values, sample_t low, sample_t high):
    cdef size_t n = values.shape[0], pos
    cdef const sample_t* ptr = &values[0] if n else NULL
    with nogil:
        pos = last_outside(ptr, n, low, high)
    return pos


cdef size_t _last_outside(object signal, tuple band):
    """Position of the last sample strictly outside `band`, compared as the
    region search compares it; the number of samples when none is."""
    kind, arr, (low, high) = _kernel_samples(signal, band)
    if kind == KIND_DOUBLE:
        return _last_outside_kernel[double](arr, low, high)
    if kind == KIND_FLOAT:
        return _last_outside_kernel[float](arr, low, high)
    return _last_outside_kernel[int64_t](arr, low, high)


# What taking the last of no times raises.
cdef str _NO_LAST_TIME = "index -1 is out of bounds for axis 0 with size 0"
cdef long _FALLBACK = 999999999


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
    if evaluate_from_time is None:
        evaluate_from_time = signal.index[0]
    else:
        evaluate_from_time = td(evaluate_from_time)
    t_all = _stamps(signal.index)
    first = np.searchsorted(t_all, td(evaluate_from_time).value, side="left")
    signal_eval = signal.iloc[first:]
    eval_index = signal_eval.index
    t = t_all[first:]
    v = _floats(signal_eval)
    n = t.shape[0]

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
            ext = extremes(_vp(v), n)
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
        win = window_bounds(_tp(t), n, start_ns, end_ns)
        mean = mean_skipna(_vp(v) + win.first, win.last - win.first)
    # The type of the mean pandas takes: single precision stays single.
    ss_average = np.float32(mean) if signal_eval.dtype == np.float32 else np.float64(mean)

    try:
        if win.first == win.last:
            raise ValueError("attempt to get argmax of an empty sequence")
        with nogil:
            ext = extremes(_vp(v) + win.first, win.last - win.first)
        if ext.argmax == win.last - win.first:
            raise ValueError("Encountered all NA values")
        ss_ripple_high = signal_eval.iloc[win.first + ext.argmax]
        ss_ripple_high_time = eval_index[win.first + ext.argmax]
        ss_ripple_low = signal_eval.iloc[win.first + ext.argmin]
        ss_ripple_low_time = eval_index[win.first + ext.argmin]
        ss_ripple_abs = abs(ss_ripple_high - ss_ripple_low)
    except Exception as e:
        ss_ripple_high = _FALLBACK
        if win.first == win.last:
            raise IndexError(_NO_LAST_TIME)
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
