"""Figures of captured signals, step responses, spectra and phasor sets."""


def _lazy_module(name):
    # The peak finder pulls in SciPy, which costs far more at import than the
    # rest of this module; load it at the first use instead, and share the
    # module already loaded when there is one.
    import importlib.util
    import sys

    module = sys.modules.get(name)
    if module is not None:
        return module
    spec = importlib.util.find_spec(name)
    if spec is None:
        raise ModuleNotFoundError("No module named {!r}".format(name), name=name)
    spec.loader = importlib.util.LazyLoader(spec.loader)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


import matplotlib.pyplot as plt
import warnings
import io
import time
import os
peakutils = _lazy_module("peakutils")
import numpy as np
import pandas as pd
from orvane.types.timedelta import Timedelta as td

# Used by the verdict figure only; not module attributes, so that the module
# binds what it always has.
cdef object collections = __import__("collections")
cdef object itertools = __import__("itertools")
cdef object textwrap = __import__("textwrap")


# ---------------------------------------------------------------------------
# Output rule shared by df_plot, stepinfo_plot and capture_plot

# Characters that Windows or POSIX refuse in a file name or read as a
# separator, and control characters (C0, DEL, C1), become "_": a name never
# leaves its directory and lists as it reads.
_UNSAFE_IN_FILE_NAME = {
    c: "_" for c in [ord(x) for x in '<>:"/\\|?*'] + list(range(0x20)) + list(range(0x7F, 0xA0))
}


def _safe_file_name(text):
    """``text`` made usable as a file name (shared with the analysis figure)."""
    text = text.translate(_UNSAFE_IN_FILE_NAME)
    # Windows drops a trailing dot or blank from a file name.
    stripped = text.rstrip(". ")
    return stripped + "_" * (len(text) - len(stripped))


def _time_axis(index):
    """Positions on a figure's time axis: a time index as float nanoseconds,
    whatever its resolution."""
    if isinstance(index, pd.TimedeltaIndex):
        return index.as_unit("ns").asi8.astype(np.float64)
    return np.asarray(index, dtype=np.float64)


def _destination(dest, dir, name, no_dir_message):
    """The output of one figure: a named buffer, a file path, or None to show."""
    if dest == "memory":
        buffer = io.BytesIO()
        buffer.name = name
        return buffer
    if dest == "file":
        if dir is None:
            # A plain Exception with this very text: callers match it.
            raise Exception(no_dir_message)
        if not os.path.exists(dir):
            warnings.warn("Capture plot to file but directory does not exist. Creating it.")
            # Another process of the same session may create it meanwhile.
            os.makedirs(dir, exist_ok=True)
        timestr = str(int(time.time() * 1000))
        filename = "{}_{}.png".format(timestr, _safe_file_name("{}".format(name)))
        return os.path.join(dir, filename)
    return None


def _save_new_file(path):
    """Save the current figure as PNG under ``path`` or, when that file exists,
    under the first free name with a counter; returns the path written."""
    root, ext = os.path.splitext(path)
    candidate = path
    count = 0
    while True:
        try:
            # Exclusive creation: a file saved at the same moment under the
            # same name is never replaced.
            f = open(candidate, "xb")
        except FileExistsError:
            count += 1
            candidate = "{}_{}{}".format(root, count, ext)
            continue
        break
    try:
        with f:
            plt.savefig(f, format="png", bbox_inches="tight")
    except BaseException:
        os.remove(candidate)
        raise
    return candidate


def _save(output, new_file=True, tight=True):
    """Save the current figure to ``output``: a buffer, or a path that names a
    new PNG file (``new_file``) or a file written over in the format of its
    extension. ``tight`` crops the picture to what is drawn. Returns what was
    written."""
    if new_file and isinstance(output, str):
        return _save_new_file(output)
    plt.savefig(output, bbox_inches="tight" if tight else None)
    return output


def _finish(fig, output, show=None, new_file=True, tight=True):
    """The last step of every figure: show it when ``show`` (by default when
    there is no output), else save it (as ``_save`` does), clear and close
    it; returns what was written (None when shown)."""
    if output is None if show is None else show:
        plt.show()
        return None
    output = _save(output, new_file, tight)
    plt.clf()
    # A saved figure is done with; open figures would pile up over a session.
    plt.close(fig)
    return output


def _label_time_axis(ax):
    xticks = ax.get_xticks().tolist()
    # Pin the ticks the labels are made for, so that a later layout pass
    # cannot move the ticks under their labels.
    ax.xaxis.set_major_locator(plt.FixedLocator(xticks))
    ax.set_xticklabels(td_labels(xticks))
    for label in ax.get_xticklabels():
        label.set_rotation(45)


# ---------------------------------------------------------------------------
# Long curves, drawn from the samples that decide their picture

from libc.stdint cimport int64_t
from orvane.arrays cimport cptr, ptr, stamp_t
from orvane.core cimport kNotCounted, reduce_band, reduce_line, reduced_capacity

# The time span is cut into four times as many columns as the figure is wide
# in pixels: each pixel's extremes then sit close to where the whole curve
# has them, and antialiasing differs only along the outline. A curve is
# reduced when it has more samples than a reduced one mostly keeps.
cdef int _COLUMNS_PER_PIXEL = 4
cdef int _SAMPLES_PER_COLUMN = 4


cdef size_t _columns(object fig):
    # The figure's width bounds every axes in it; a saved picture may be
    # rendered finer than the figure on screen.
    dpi = fig.dpi
    saved_dpi = plt.rcParams["savefig.dpi"]
    if saved_dpi != "figure":
        dpi = max(dpi, float(saved_dpi))
    return max(1, int(np.ceil(_COLUMNS_PER_PIXEL * fig.get_figwidth() * dpi)))


cdef object _stamps_or_none(object index):
    """The index as numbers in time order for the core, or None when it has none."""
    if isinstance(index, (pd.TimedeltaIndex, pd.DatetimeIndex)):
        # A missing time (NaT) is the smallest int64: the core refuses it.
        return index.asi8
    if isinstance(index, pd.MultiIndex):
        return None
    kind = index.dtype.kind
    if kind == "i":
        return np.ascontiguousarray(index, dtype=np.int64)
    if kind == "f":
        return np.ascontiguousarray(index, dtype=np.float64)
    return None


cdef object _doubles_or_none(object values, Py_ssize_t n):
    """Samples as one row of doubles, or None when they are not numbers."""
    try:
        if isinstance(values, (pd.Series, pd.DataFrame)):
            # Missing values of any dtype count as NaN: gaps in the line.
            y = values.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            y = np.ascontiguousarray(values, dtype=np.float64)
    except (TypeError, ValueError):
        return None
    if y.ndim == 2 and y.shape[1] == 1:
        y = y[:, 0]
    if y.ndim != 1 or y.shape[0] != n:
        return None
    return np.ascontiguousarray(y)


cdef size_t _reduce(const stamp_t[::1] t, const double[::1] first, const double[::1] second,
                    bint band, size_t columns, size_t[::1] keep) except? 0:
    cdef size_t n = first.shape[0], m
    with nogil:
        if band:
            m = reduce_band(cptr(t), cptr(first), cptr(second), n, columns, ptr(keep))
        else:
            m = reduce_line(cptr(t), cptr(first), n, columns, ptr(keep))
    return m


cdef object _keep(object t, const double[::1] first, const double[::1] second, bint band,
                  size_t columns):
    keep = np.empty(reduced_capacity(first.shape[0], columns), dtype=np.uintp)
    if t.dtype == np.int64:
        m = _reduce[int64_t](t, first, second, band, columns, keep)
    else:
        m = _reduce[double](t, first, second, band, columns, keep)
    if m == kNotCounted:
        return None
    return keep[:m]


cdef object _take(object data, object keep):
    if isinstance(data, (pd.Series, pd.DataFrame)):
        return data.iloc[keep]
    return data[keep]


def _line_samples(index, values, fig):
    """The index and values a line is drawn from in ``fig``: a long line
    keeps, per column of the time span, its first, last, smallest and largest
    sample in time order, so the picture stays the same at pixel resolution."""
    cdef size_t columns = _columns(fig)
    cdef Py_ssize_t n = len(index)
    if n <= _SAMPLES_PER_COLUMN * columns:
        return index, values
    t = _stamps_or_none(index)
    y = None if t is None else _doubles_or_none(values, n)
    if y is None:
        return index, values
    keep = _keep(t, y, y, False, columns)
    if keep is None:
        return index, values
    return index[keep], _take(values, keep)


def _band_samples(index, upper, lower, fig):
    """The index and bounds a filled band is drawn from in ``fig``: a long
    band keeps, per column, the samples of its largest upper and smallest
    lower bound besides the first and last."""
    cdef size_t columns = _columns(fig)
    cdef Py_ssize_t n = len(index)
    if n <= _SAMPLES_PER_COLUMN * columns:
        return index, upper, lower
    t = _stamps_or_none(index)
    u = None if t is None else _doubles_or_none(upper, n)
    l = None if u is None else _doubles_or_none(lower, n)
    if l is None:
        return index, upper, lower
    keep = _keep(t, u, l, True, columns)
    if keep is None:
        return index, upper, lower
    return index[keep], _take(upper, keep), _take(lower, keep)


# ---------------------------------------------------------------------------
# Figures

def df_plot(df_list, dest="memory", dir=None):
    """Series and tables stacked over one time axis in seconds."""
    output = _destination(dest, dir, "df_plot", "Plot to file but no directory was provided.")
    if not isinstance(df_list, list):
        df_list = [df_list]
    count = len(df_list)
    fig, axes = plt.subplots(count, sharex=True)
    if count == 1:
        axes = [axes]
    for item, ax in zip(df_list, axes):
        if isinstance(item, pd.Series):
            index, values = _line_samples(item.index, item.values, fig)
            ax.plot(index.total_seconds(), values, label=item.name)
        else:
            for label in item.columns:
                index, values = _line_samples(item.index, item[[label]], fig)
                ax.plot(index.total_seconds(), values, label=label)
        ax.grid()
        ax.legend(loc="upper right")
    fig.set_figheight(float(count) * 2.4)
    plt.tight_layout()
    return _finish(fig, output)


def _value_at_or_before(signal, t):
    # Record times need not be sample times (an evaluation start given by the
    # caller lies anywhere): take the last sample at or before t.
    index = signal.index
    if index.is_monotonic_increasing:
        position = index.searchsorted(t, side="right") - 1
        if position < 0:
            raise KeyError(t)
        return signal.iloc[position]
    return signal[t]


def _guide_line(x, y):
    plt.plot(x, y, alpha=0.5, color="k", ls=":")


def _double_arrow(start, end):
    plt.annotate(
        "",
        xy=start,
        xytext=end,
        xycoords="data",
        textcoords="data",
        arrowprops={"arrowstyle": "<->", "alpha": 0.4},
    )


def _label(x, y, text, horizontal, vertical, view):
    (left, right), (bottom, top) = view
    plt.text(
        x,
        y,
        text,
        color="r",
        bbox={"facecolor": "white", "alpha": 0.9, "lw": 0.1, "boxstyle": "round,pad=0.1"},
        horizontalalignment=horizontal,
        verticalalignment=vertical,
        # Labels are not clipped, so one out of the view (a fallback value far
        # away) would stretch the saved picture and overflow the renderer:
        # it stays hidden, like its dot.
        visible=bool(left <= x <= right and bottom <= y <= top),
    )


def _dot(x, y):
    plt.plot(x, y, "ro", ms=2)


def stepinfo_plot(stepinfo, dest=None, dir=None):
    """The step-response metrics of a record, annotated over its signal."""
    fig = plt.figure()
    output = _destination(
        dest, dir, "signal_stepinfo", "Plot to file but no directory was provided."
    )

    init_final_range = stepinfo.final_value - stepinfo.initial_value
    is_negative = init_final_range < 0

    signal = stepinfo.signal
    index, y_signal = _line_samples(signal.index, signal.values, fig)
    x_signal = _time_axis(index)
    # Invisible: it only scales the axes to the signal.
    plt.plot(x_signal, y_signal, label="signal", alpha=0.0)
    x_lim = [signal.index[0].value, signal.index[-1].value * 1.001]
    y_lim = plt.gca().get_ylim()

    plt.title("Step Info", fontsize=7)
    plt.margins(x=0.1, y=0.1)
    plt.tight_layout()
    ax = plt.gca()
    view = (x_lim, y_lim)

    edges = stepinfo.settling_time_thresholds_abs
    plt.fill_between(x_lim, [edges[0], edges[0]], [edges[1], edges[1]], color="g", alpha=0.2)
    ss_start = stepinfo.ss_duration[0].value
    ss_end = stepinfo.ss_duration[1].value
    plt.fill_between([ss_start, ss_end], y_lim[0], y_lim[1], color="y", alpha=0.2)
    plt.fill_between(
        [signal.index[0].value, stepinfo.evaluate_from_time.value],
        y_lim[0],
        y_lim[1],
        color="k",
        alpha=0.2,
    )

    x_ss_anno = (ss_start + ss_end) / 2
    if is_negative:
        y_ss_anno = y_lim[1] - 0.03 * (y_lim[1] - y_lim[0])
    else:
        y_ss_anno = y_lim[0] + 0.03 * (y_lim[1] - y_lim[0])
    _double_arrow((ss_start, y_ss_anno), (ss_end, y_ss_anno))
    _label(x_ss_anno, y_ss_anno, "$ss$", "center", "center", view)

    final_value = stepinfo.final_value
    _guide_line(x_lim, [final_value, final_value])
    x_settling = stepinfo.settling_time.value + stepinfo.evaluate_from_time.value
    y_settling = _value_at_or_before(signal, stepinfo.settling_time + stepinfo.evaluate_from_time)
    _guide_line([x_settling, x_settling], [y_lim[0], y_settling])
    rise_start = stepinfo.rise_start.value
    rise_end = stepinfo.rise_end.value
    y_rise_start = _value_at_or_before(signal, stepinfo.rise_start)
    y_rise_end = _value_at_or_before(signal, stepinfo.rise_end)
    y_rise_time_anno = (y_rise_start + y_rise_end) / 2
    _guide_line([rise_start, rise_start], [y_rise_start, y_rise_time_anno])
    _guide_line([rise_end, rise_end], [y_rise_end, y_rise_time_anno])
    peak = stepinfo.peak
    peak_time = stepinfo.peak_time.value
    _guide_line([x_lim[0], peak_time], [peak, peak])

    plt.plot(x_signal, y_signal, "b", label="signal")

    _double_arrow((rise_start, y_rise_time_anno), (rise_end, y_rise_time_anno))
    ripple_high = stepinfo.ss_ripple_high
    ripple_high_time = stepinfo.ss_ripple_high_time.value
    ripple_low = stepinfo.ss_ripple_low
    ripple_low_time = stepinfo.ss_ripple_low_time.value
    x_rippe_anno = (ripple_high_time + ripple_low_time) / 2
    _double_arrow((x_rippe_anno, ripple_high), (x_rippe_anno, ripple_low))
    _guide_line([x_rippe_anno, ripple_high_time], [ripple_high, ripple_high])
    _guide_line([x_rippe_anno, ripple_low_time], [ripple_low, ripple_low])
    x_rise = (rise_start + rise_end) / 2
    _label(x_rise, y_rise_time_anno, "$t_r$", "center", "bottom", view)
    _dot(ripple_low_time, ripple_low)
    _dot(ripple_high_time, ripple_high)
    _label(x_rippe_anno, (ripple_high + ripple_low) / 2, r"$\Delta_{r}$", "center", "center", view)

    xy_peak = (peak_time, peak)
    _dot(*xy_peak)
    _label(*xy_peak, "$O_s$", "left", "bottom", view)
    xy_low_peak = (stepinfo.low_peak_time.value, stepinfo.low_peak)
    _dot(*xy_low_peak)
    _label(*xy_low_peak, "$U_s$", "left", "bottom", view)
    xy_settling = (x_settling, y_settling)
    _dot(*xy_settling)
    _label(*xy_settling, "$t_s$", "left", "bottom", view)
    _dot(rise_start, y_rise_start)
    _dot(rise_end, y_rise_end)

    plt.grid(alpha=0.2, color="k", linestyle=":", lw=0.25)
    plt.xlim(x_lim)
    plt.ylim(y_lim)
    plt.tight_layout()
    _label_time_axis(ax)
    return _finish(fig, output)


def capture_plot(capture, dest=None, dir=None):
    """One figure per signal of a capture, over a nanosecond time axis."""
    fig = plt.figure()
    outputs = []
    shown = False
    for label in capture:
        output = _destination(
            dest, dir, label, "Capture plot to file but no directory was provided."
        )
        signal = capture[label]
        index, values = _line_samples(signal.index, signal, plt.gcf())
        plt.plot(_time_axis(index), values, label=label)
        plt.title(label, fontsize=7)
        plt.grid()
        plt.margins(x=0.1, y=0.1)
        plt.tight_layout()
        _label_time_axis(plt.gca())
        if output is None:
            plt.show()
            shown = True
        else:
            outputs.append(_save(output))
        plt.clf()
    if not shown:
        plt.close(fig)
    return outputs


def harmonic_plot(content, output="plot", annotate=True):
    """The magnitude spectrum of a frequency-content result, peaks annotated."""
    fig = plt.figure()
    plt.stem(content.freqs, abs(content.fft))
    plt.title("Frequency Content")
    peak_indexes = peakutils.indexes(abs(content.fft))
    if annotate:
        for peak_index in peak_indexes:
            freq = content.freqs[peak_index]
            value = content.fft[peak_index]
            mag = abs(value)
            phase = np.angle(value) * 180 / np.pi
            annotstr = "Freq: {:.2f}\nMag: {:.2f}\nPhase: {:.2f}°".format(freq, mag, phase)
            plt.annotate(
                annotstr,
                xy=(freq, mag),
                xytext=(10, -10),
                textcoords="offset points",
                bbox={"boxstyle": "square", "fc": "w"},
                fontsize=7,
            )
    shown = output == "plot"
    # The spectrum is saved uncropped, into the very path or file given.
    _finish(fig, output, show=shown, new_file=False, tight=False)
    # A path names itself; only a file object is given the figure's name.
    if not shown and not isinstance(output, (str, os.PathLike)):
        output.name = "Frequency Content"
    return None


def _verdict_plot(result, buffer=None, filename=None):
    """The figure of an analysis verdict (``AnalysisResult.plot``): the signal,
    its band, spans and lines, the time outside the judged window greyed, and
    the title with the result. Shown unless a buffer (which wins) or a file
    name is given; a file is written over, in the format of its extension."""
    fig = plt.figure()
    clist = [item["color"] for item in plt.rcParams["axes.prop_cycle"]]
    cgen = itertools.cycle(clist)
    series = result.series
    # Long captures are drawn from the samples that decide the picture.
    index, values = _line_samples(
        series.index, series.to_numpy(dtype=np.float64, na_value=np.nan), fig)
    plt.plot(_time_axis(index), values, label=series.name, color=next(cgen))
    if result.refsig is not None:
        upper = result.refsig["upper_ref"]
        lower = result.refsig["lower_ref"]
        index, upper_values, lower_values = _band_samples(
            upper.index, upper.values, lower.values, fig)
        plt.fill_between(_time_axis(index), upper_values, lower_values,
                         label=result.refsig["name"], color=next(cgen))
    ax = plt.gca()
    for key, item in result.spans.items():
        ax.fill_between((item[0], item[1]), item[2], item[3], alpha=0.5, lw=3, label=key,
                        color=next(cgen))
    for key, item in result.vlines.items():
        ax.axvline(item, lw=1, label=key, color=next(cgen))
    ax.margins(x=0.1, y=0.1)
    for key, item in result.duringspans.items():
        ylimits = ax.get_ylim()
        xlimits = ax.get_xlim()
        plt.axvspan(xlimits[0], item[0], facecolor="k", alpha=0.1, zorder=-1, label=key)
        plt.axvspan(item[1], xlimits[1], facecolor="k", alpha=0.1, zorder=-1, label=key)
        plt.ylim(ylimits)
        plt.xlim(xlimits)
    ax.grid()
    titlestr = "\n".join(textwrap.wrap(result.title, 100))
    plt.title("{}\nResult: {}".format(titlestr, result.result), fontsize=7)
    if buffer is not None:
        buffer.name = result.title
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
        ax.set_xticklabels(td_labels(xticks))
    for tick in ax.get_xticklabels():
        tick.set_rotation(45)
    _finish(fig, buffer if buffer is not None else filename, new_file=False)


def td_labels(x):
    """Time-span texts of nanosecond positions on a time axis."""
    return [str(td(t, unit="ns")) for t in x]


def plot_phasors(phasors, phasors_before=None, type="abc", output=None, plot=False):
    """Phasor diagram of a set, optionally over an earlier set drawn lighter."""
    fig = plt.figure()
    if type == "pos_seq":
        phasors = phasors.pos_seq
        if phasors_before is not None:
            phasors_before = phasors_before.pos_seq
    elif type == "neg_seq":
        phasors = phasors.neg_seq
        if phasors_before is not None:
            phasors_before = phasors_before.neg_seq
    elif type == "zero_seq":
        phasors = phasors.zero_seq
        if phasors_before is not None:
            phasors_before = phasors_before.zero_seq

    # The largest magnitude, unrounded: per-unit sets below 1 still get
    # arrows of a visible width.
    max_mag = 0.0
    for phasor_set in (phasors, phasors_before):
        if phasor_set is None:
            continue
        for phasor in phasor_set:
            mag = float(phasor.mag)
            if mag != mag:
                raise ValueError("cannot plot a phasor of magnitude NaN")
            if mag in (float("inf"), float("-inf")):
                raise OverflowError("cannot plot a phasor of infinite magnitude")
            max_mag = max(mag, max_mag)

    def plot_set(set, light=False):
        fill = not light
        lw = 1 if light else 0
        width = max_mag * 7 / 277.0
        for phasor in set:
            theta = phasor.angle * np.pi / 180
            x = phasor.mag * np.cos(theta)
            y = phasor.mag * np.sin(theta)
            plt.arrow(
                0,
                0,
                x,
                y,
                width=width,
                fill=fill,
                lw=lw,
                zorder=5,
                length_includes_head=True,
                linestyle="--",
            )
            # Invisible lines to the tip and its mirror keep the automatic
            # view symmetric about the origin.
            plt.plot([0, x], [0, y], alpha=0)
            plt.plot([0, -x], [0, -y], alpha=0)
            theta_text = (phasor.angle + 7) * np.pi / 180
            x_text = phasor.mag * np.cos(theta_text)
            y_text = phasor.mag * np.sin(theta_text)
            plt.annotate(phasor.alias, xy=(x_text, y_text))

    title = phasors
    if phasors_before is not None:
        plot_set(phasors_before, light=True)
        title = "{}\n{}".format(phasors_before, phasors)
    plot_set(phasors)
    plt.grid()
    plt.title(title, fontsize=7)
    plt.gca().set_aspect("equal")
    # Saved before showing: a window closed by the user leaves nothing to save.
    if output is not None:
        plt.savefig(output)
    if plot:
        plt.show()
    plt.clf()
    if not plot:
        plt.close(fig)
    return None
