"""Long captures are drawn from the samples that decide their picture."""

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

from orvane.test.signals.impl import stepinfo
from orvane.utils import plotting

N = 10**6


def long_capture(index=None):
    """A noisy step with a one-sample spike and dip and a NaN gap, on an
    uneven grid with a hole."""
    rng = np.random.default_rng(5)
    if index is None:
        ns = np.cumsum(rng.integers(1, 2000, N))
        ns[N // 3:] += 10**9  # a hole of a second
        index = pd.TimedeltaIndex(ns.view("m8[ns]"))
    values = np.where(np.arange(N) < N // 2, 0.0, 1.0) + rng.normal(0.0, 0.01, N)
    values[123_457] = 9.0
    values[765_431] = -9.0
    values[600_000:600_050] = np.nan
    return pd.Series(values, index=index, name="v")


def check_reduced(x, y, signal):
    """The drawn line keeps the extremes, both ends and the gap, from a
    small share of the samples, in time order."""
    x = np.asarray(x)
    y = np.asarray(y, dtype=float).ravel()
    assert 1000 < len(y) < N // 20
    assert np.nanmax(y) == 9.0 and np.nanmin(y) == -9.0
    assert y[0] == signal.iloc[0] and y[-1] == signal.iloc[-1]
    assert np.isnan(y).any()
    assert (np.diff(x.astype(float)) >= 0).all()


@pytest.fixture
def lines(monkeypatch):
    """The lines of every figure at the moment it is shown."""
    seen = []
    monkeypatch.setattr(
        plt, "show",
        lambda: seen.extend([(line.get_xdata(), line.get_ydata(), line.get_alpha())
                             for ax in plt.gcf().axes for line in ax.lines]))
    return seen


def test_capture_figure(lines):
    signal = long_capture()
    plotting.capture_plot(signal.to_frame())
    [(x, y, _)] = lines
    check_reduced(x, y, signal)
    assert x[0] == signal.index[0].value and x[-1] == signal.index[-1].value


def test_table_figure_reduces_each_line(lines):
    signal = long_capture()
    table = pd.DataFrame({"a": signal, "b": -signal})
    plotting.df_plot([signal, table], dest=None)
    (x, y, _), (xa, ya, _), (xb, yb, _) = lines
    check_reduced(x, y, signal)
    check_reduced(xa, ya, signal)
    check_reduced(xb, yb, -signal)
    assert x[-1] == signal.index[-1].total_seconds()


def test_step_response_figure_scales_to_and_draws_the_reduced_signal(lines):
    signal = long_capture(pd.TimedeltaIndex((np.arange(N) * 1000).view("m8[ns]")))
    record = stepinfo(signal.fillna(0.5), 2, None, (0.1, 0.9), None, None, None, None)
    record.signal = signal
    plotting.stepinfo_plot(record)
    signal_lines = [(x, y) for x, y, alpha in lines if len(x) > 2]
    assert len(signal_lines) == 2  # the invisible one that scales the view, and the visible one
    for x, y in signal_lines:
        check_reduced(x, y, signal)


@pytest.mark.parametrize("make_index", [
    lambda ns: pd.TimedeltaIndex(ns.view("m8[ns]")).as_unit("us"),
    lambda ns: pd.DatetimeIndex(ns.view("m8[ns]") + np.datetime64("2024-01-01", "ns")),
    lambda ns: pd.Index(ns / 1e9),
    lambda ns: pd.Index(ns),
], ids=["timedelta-us", "datetime", "float", "int"])
def test_index_kinds_keep_their_values(make_index):
    ns = np.arange(N, dtype=np.int64) * 1000
    signal = long_capture(make_index(ns))
    fig = plt.figure()
    index, values = plotting._line_samples(signal.index, signal, fig)
    check_reduced(index.to_numpy(), values, signal)
    # Kept samples are the capture's own, at their own times.
    assert signal.index.get_indexer(index).min() >= 0
    pd.testing.assert_series_equal(values, signal.loc[index])


def test_what_cannot_be_ordered_is_drawn_whole():
    fig = plt.figure()
    signal = long_capture()
    shuffled = signal.iloc[np.random.default_rng(0).permutation(N)]
    with_nat = signal.copy()
    with_nat.index = signal.index.insert(0, pd.NaT)[:-1]
    text = pd.Series(["x"] * N, index=signal.index)
    for s in (shuffled, with_nat, text):
        index, values = plotting._line_samples(s.index, s, fig)
        assert index is s.index and values is s
    # A short capture too.
    short = signal.iloc[:5000]
    assert plotting._line_samples(short.index, short, fig)[0] is short.index


def test_band_keeps_its_widest_extent():
    n = N
    t = pd.TimedeltaIndex((np.arange(n) * 1000).view("m8[ns]"))
    base = np.sin(np.arange(n) / 5e4)
    upper, lower = base + 0.1, base - 0.1
    upper[4242] = 3.0
    lower[777_777] = -3.0
    lower[500_000] = np.nan
    index, u, lo = plotting._band_samples(t, upper, lower, plt.figure())
    assert len(index) < n // 20
    assert u.max() == 3.0 and np.nanmin(lo) == -3.0 and np.isnan(lo).any()
    assert index[0] == t[0] and index[-1] == t[-1]
    # Bounds of unequal length are left for the plotting library to refuse.
    assert plotting._band_samples(t, upper, lower[:-1], plt.gcf())[1] is upper


# --- columns far from the first stamp ----------------------------------------

# A figure 6.4 inches wide at 100 dpi, cut into four columns a pixel.
FIG_SIZE, FIG_DPI, COLUMNS = (6.4, 4.8), 100, 2560


def columns_of(ns, columns=COLUMNS):
    """Each stamp's column as the reduction maps it: the distance from the
    first stamp times columns / span, in double precision, floored."""
    off = (ns - ns[0]).astype(np.float64)
    scale = columns / float(ns[-1] - ns[0])
    return np.minimum((off * scale).astype(np.int64), columns - 1)


def must_keep(columns, low, high):
    """Positions every column must keep: its first and last sample, its
    smallest ``low`` and its largest ``high``."""
    frame = pd.DataFrame({"column": columns, "position": np.arange(len(columns))})
    by_column = frame.groupby("column")["position"]
    lows = pd.Series(low).groupby(columns).idxmin()
    highs = pd.Series(high).groupby(columns).idxmax()
    return np.array(sorted({*by_column.first(), *by_column.last(), *lows, *highs}))


LONG_CAPTURES = {
    # step in ns, samples, first stamp; column edges fall on sample stamps
    "20s-1kHz": (10**6, 20_001, 0),
    "200s-1kHz": (10**6, 200_001, 7),
    "day-1Hz": (10**9, 86_401, -(10**12)),
    "20s-10kHz-late": (10**5, 200_001, 1_700_000_000 * 10**9),
}


@pytest.mark.parametrize("step, n, t0", LONG_CAPTURES.values(), ids=LONG_CAPTURES)
def test_long_spans_keep_every_columns_first_last_and_extremes(step, n, t0):
    ns = t0 + np.arange(n, dtype=np.int64) * step
    columns = columns_of(ns)
    span = int(ns[-1] - ns[0])
    on_edge = sum((int(o) * COLUMNS) % span == 0 for o in ns[1:] - ns[0])
    assert on_edge >= 100  # else the edges this is about are not exercised
    values = np.random.default_rng(n).normal(size=n)
    index = pd.TimedeltaIndex(ns.view("m8[ns]"))
    signal = pd.Series(values, index=index)
    fig = plt.figure(figsize=FIG_SIZE, dpi=FIG_DPI)
    with plt.rc_context({"savefig.dpi": "figure"}):
        kept_index, kept = plotting._line_samples(index, signal, fig)
        band_index, upper, lower = plotting._band_samples(index, values + 1, -values, fig)
    positions = index.get_indexer(kept_index)
    pd.testing.assert_series_equal(kept, signal.iloc[positions])
    assert np.isin(must_keep(columns, values, values), positions).all()
    assert len(positions) <= 4 * COLUMNS
    band_positions = index.get_indexer(band_index)
    assert np.isin(must_keep(columns, -values, values + 1), band_positions).all()
    np.testing.assert_array_equal(upper, values[band_positions] + 1)
