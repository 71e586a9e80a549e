"""What the step-response figure (stepinfo_plot) draws, and in which order."""

import types

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.colors import to_rgba
from matplotlib.text import Annotation

from orvane.test.signals.impl import stepinfo
from orvane.types.timedelta import Timedelta as td
from orvane.utils import plotting

FIELDS = (
    "signal evaluate_from_time initial_value final_value rise_start rise_end rise_time "
    "rise_time_thresholds rise_time_thresholds_abs settling_time settling_time_threshold "
    "settling_time_thresholds_abs overshoot overshoot_abs undershoot undershoot_abs peak "
    "peak_time low_peak low_peak_time ss_duration ss_average ss_ripple_abs ss_ripple_high "
    "ss_ripple_high_time ss_ripple_low ss_ripple_low_time"
).split()


def step_signal(start=0.0, low=0.0, high=1.0):
    """1 ms samples over one second from ``start``: a step at +0.2 s with an
    overshoot, settling on ``high``."""
    t = np.arange(1001) / 1000
    shape = np.where(t < 0.2, 0.0, 1 - np.exp(-(t - 0.2) / 0.03) * np.cos((t - 0.2) * 60))
    index = pd.to_timedelta(np.arange(1001) * 1_000_000 + int(start * 1e9), unit="ns")
    return pd.Series(low + (high - low) * shape, index=index, name="v")


def record(signal=None, **fields):
    """A record with the 27 fields of a step-response record."""
    signal = step_signal() if signal is None else signal
    t0 = signal.index[0]

    def at(seconds):
        return td(t0 + pd.Timedelta(seconds=seconds))

    values = dict.fromkeys(FIELDS)
    values.update(
        signal=signal, evaluate_from_time=td(t0),
        initial_value=float(signal.iloc[0]), final_value=float(signal.iloc[-1]),
        rise_start=at(0.201), rise_end=at(0.25), settling_time=td(0.35),
        settling_time_thresholds_abs=(0.98, 1.02), peak=1.2, peak_time=at(0.245),
        low_peak=0.96, low_peak_time=at(0.3), ss_duration=(at(0.6), at(1.0)),
        ss_ripple_high=1.001, ss_ripple_high_time=at(0.7), ss_ripple_low=0.999,
        ss_ripple_low_time=at(0.65),
    )
    values.update(fields)
    return types.SimpleNamespace(**values)


def drawn(fig):
    [ax] = fig.axes
    texts = [("arrow" if isinstance(t, Annotation) else t.get_text()) for t in ax.texts]
    return ax, texts


def test_elements_are_drawn_in_order(shown):
    rec = record()
    assert plotting.stepinfo_plot(rec) is None
    ax, texts = drawn(shown[0])
    assert ax.get_title() == "Step Info" and ax.title.get_fontsize() == 7
    assert texts == ["arrow", "$ss$", "arrow", "arrow", "$t_r$", r"$\Delta_{r}$",
                     "$O_s$", "$U_s$", "$t_s$"]
    assert all(t.get_color() == "r" for t in ax.texts if not isinstance(t, Annotation))
    lines = ax.lines
    assert len(lines) == 16
    assert lines[0].get_alpha() == 0.0 and lines[6].get_alpha() is None
    assert lines[0].get_label() == lines[6].get_label() == "signal"
    assert to_rgba(lines[6].get_color()) == to_rgba("b")
    guides = [lines[i] for i in (1, 2, 3, 4, 5, 7, 8)]
    assert all(g.get_linestyle() == ":" and g.get_alpha() == 0.5 for g in guides)
    dots = lines[9:]
    assert all(d.get_marker() == "o" and d.get_linestyle() == "None" for d in dots)
    # ripple low, ripple high, peak, low peak, settling, rise start, rise end
    assert [d.get_ydata()[0] for d in dots[:4]] == [0.999, 1.001, 1.2, 0.96]
    assert [d.get_xdata()[0] for d in dots[5:]] == [201_000_000, 250_000_000]
    assert [d.get_ydata()[0] for d in dots[5:]] == [rec.signal.iloc[201], rec.signal.iloc[250]]
    assert ax.get_legend() is None


def test_shaded_spans_settling_band_steady_state_and_before_start(shown):
    plotting.stepinfo_plot(record(evaluate_from_time=td(0.1)))
    ax, _ = drawn(shown[0])
    band, steady, before = ax.collections
    colours = [tuple(np.round(c.get_facecolor()[0], 3)) for c in ax.collections]
    assert colours == [(0.0, 0.5, 0.0, 0.2), (0.75, 0.75, 0.0, 0.2), (0.0, 0.0, 0.0, 0.2)]
    ymin, ymax = ax.get_ylim()
    assert before.get_paths()[0].get_extents().bounds == pytest.approx(
        (0, ymin, 100_000_000, ymax - ymin))
    assert steady.get_paths()[0].get_extents().x0 == 600_000_000
    assert band.get_paths()[0].get_extents().y0 == pytest.approx(0.98)


@pytest.mark.parametrize("start, right", [(0.0, 1.001e9), (2.0, 3.003e9)])
def test_view_ends_a_thousandth_after_the_last_time(start, right, shown):
    plotting.stepinfo_plot(record(step_signal(start)))
    ax, _ = drawn(shown[0])
    assert ax.get_xlim() == (start * 1e9, pytest.approx(right, rel=1e-15))


@pytest.mark.parametrize("low, high, from_top", [(0.0, 1.0, False), (1.0, 1.0, False),
                                                   (1.0, 0.0, True)])
def test_steady_state_arrow_sits_near_the_far_side_of_the_step(low, high, from_top, shown):
    plotting.stepinfo_plot(record(step_signal(low=low, high=high)))
    ax, _ = drawn(shown[0])
    ymin, ymax = ax.get_ylim()
    expected = ymax - 0.03 * (ymax - ymin) if from_top else ymin + 0.03 * (ymax - ymin)
    arrow, label = ax.texts[0], ax.texts[1]
    assert arrow.xy == (600_000_000, pytest.approx(expected))
    assert arrow.xyann == (1_000_000_000, pytest.approx(expected))
    assert label.get_position() == (800_000_000, pytest.approx(expected))


FALLBACKS = dict(peak=999999999, low_peak=-999999999, ss_ripple_high=999999999,
                 ss_ripple_low=999999999)


def test_fallback_values_stay_out_of_the_signal_view(shown):
    plotting.stepinfo_plot(record())
    plotting.stepinfo_plot(record(**FALLBACKS))
    (plain, _), (ax, texts) = drawn(shown[0]), drawn(shown[1])
    assert ax.get_ylim() == plain.get_ylim() and ax.get_ylim()[1] < 2
    peak_dot, peak_label = ax.lines[11], ax.texts[texts.index("$O_s$")]
    assert peak_dot.get_ydata()[0] == peak_label.get_position()[1] == 999999999
    hidden = [t.get_text() for t in ax.texts if not t.get_visible()]
    assert hidden == [r"$\Delta_{r}$", "$O_s$", "$U_s$"]


def test_fallback_values_can_be_saved():
    # Out-of-view labels would otherwise stretch the tight picture past what
    # the renderer can draw.
    buffer = plotting.stepinfo_plot(record(**FALLBACKS), "memory")
    image = plt.imread(type(buffer)(buffer.getvalue()))
    assert image.shape[0] < 1000 and image.shape[1] < 1000


def test_zero_width_span_when_evaluation_starts_at_the_first_sample(shown):
    plotting.stepinfo_plot(record())
    ax, _ = drawn(shown[0])
    assert ax.collections[2].get_paths()[0].get_extents().width == 0


def test_time_ticks_are_labelled_and_turned(shown):
    plotting.stepinfo_plot(record())
    ax, _ = drawn(shown[0])
    ticks = list(ax.get_xticks())
    assert [t.get_text() for t in ax.get_xticklabels()] == plotting.td_labels(ticks)
    assert {t.get_rotation() for t in ax.get_xticklabels()} == {45.0}


def test_times_between_samples_read_the_sample_before(shown):
    # An evaluation start given by the caller need not be a sample time.
    rec = record(evaluate_from_time=td(0.1005), settling_time=td(0.2),
                 rise_start=td(0.2014), rise_end=td(0.2507))
    plotting.stepinfo_plot(rec)
    ax, texts = drawn(shown[0])
    settling_label = ax.texts[texts.index("$t_s$")]
    assert settling_label.get_position() == (300_500_000, rec.signal.iloc[300])
    rise_start_dot, rise_end_dot = ax.lines[-2:]
    assert rise_start_dot.get_ydata()[0] == rec.signal.iloc[201]
    assert rise_end_dot.get_ydata()[0] == rec.signal.iloc[250]


def test_time_before_the_first_sample_is_a_lookup_error():
    with pytest.raises(KeyError):
        plotting.stepinfo_plot(record(step_signal(1.0), rise_start=td(0.5)))


def test_microsecond_index_is_drawn_in_nanoseconds(shown):
    sig = step_signal()
    sig.index = sig.index.as_unit("us")
    plotting.stepinfo_plot(record(sig))
    ax, _ = drawn(shown[0])
    assert ax.lines[6].get_xdata()[-1] == 1_000_000_000
    assert ax.get_xlim() == (0, pytest.approx(1.001e9, rel=1e-15))


def test_missing_field_raises_and_leaves_the_figure(shown):
    rec = record()
    del rec.low_peak
    with pytest.raises(AttributeError, match="low_peak"):
        plotting.stepinfo_plot(rec, "memory")
    assert shown == [] and len(plt.get_fignums()) == 1


# Samples every 1 ms from 0 ms to 10 ms: a rise from 0 to 1 with an overshoot.
STEP = [0, 0, 0.2, 0.6, 1.1, 1.05, 0.98, 1.01, 1.0, 1.0, 1.0]
MS = 1_000_000


# The signal, overrides, then where the rise dots and the ripple dots (low,
# high) land and which labels the view cannot show.
@pytest.mark.parametrize("values, final_override, ss_during, rise_dots, ripple_dots, hidden", [
    (STEP, None, None, [(2 * MS, 0.2), (4 * MS, 1.1)], [(6 * MS, 0.98), (5 * MS, 1.05)], []),
    # 1.8 is never reached: both rise points at the last sample, no rise time.
    (STEP, 2.0, None, [(10 * MS, 1.0)] * 2, [(10 * MS, 1.0)] * 2, []),
    # No value in the steady-state window: the ripple extremes take their fallback.
    (STEP[:8] + [np.nan] * 3, 1.0, (0.008, 0.010), [(2 * MS, 0.2), (4 * MS, 1.1)],
     [(10 * MS, 999999999)] * 2, [r"$\Delta_{r}$"]),
], ids=["found", "rise never reached", "ripple unknown"])
def test_real_records_are_drawn(values, final_override, ss_during, rise_dots, ripple_dots,
                                hidden, shown):
    signal = pd.Series(values, index=pd.to_timedelta(np.arange(11), unit="ms"), name="v")
    rec = stepinfo(signal, 5, None, (0.1, 0.9), ss_during, None, final_override, None)
    assert pd.isna(rec.rise_time) == (rise_dots[0][0] == 10 * MS)
    assert np.isnan(rec.ss_ripple_abs) == bool(hidden)

    buffer = plotting.stepinfo_plot(rec, "memory")
    image = plt.imread(type(buffer)(buffer.getvalue()))
    assert image.shape[0] < 1000 and image.shape[1] < 1000 and image.std() > 0

    plotting.stepinfo_plot(rec)
    ax, texts = drawn(shown[0])
    assert texts == ["arrow", "$ss$", "arrow", "arrow", "$t_r$", r"$\Delta_{r}$",
                     "$O_s$", "$U_s$", "$t_s$"]
    assert [t.get_text() for t in ax.texts if not t.get_visible()] == hidden
    dots = [(d.get_xdata()[0], d.get_ydata()[0]) for d in ax.lines[9:]]
    assert dots[:2] == ripple_dots and dots[-2:] == rise_dots
    np.testing.assert_array_equal(ax.lines[6].get_ydata(), values)
    ymin, ymax = ax.get_ylim()
    assert ymin < 0 and 1.1 < ymax < 1.2  # the view stays on the signal
