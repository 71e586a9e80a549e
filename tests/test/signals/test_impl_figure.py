"""The figure of a verdict."""

import io

import matplotlib
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.colors import to_hex

from orvane.test.signals import impl
from orvane.test.signals.impl import AnalysisResult, is_step


@pytest.fixture(autouse=True)
def shown(monkeypatch):
    """Show mode draws and leaves the figure; nothing pops up."""
    calls = []
    monkeypatch.setattr(plt, "show", lambda: calls.append(plt.gcf()))
    yield calls
    plt.close("all")


def verdict(name="V", title="t", result=True):
    s = pd.Series([0.0, 1.0, 2.0], index=pd.to_timedelta([0, 1, 2], unit="ms"), name=name)
    r = AnalysisResult(s, title)
    r.result = result
    return r


def colours():
    return [to_hex(c["color"]) for c in plt.rcParams["axes.prop_cycle"]]


def legend_texts(ax):
    return [t.get_text() for t in ax.get_legend().get_texts()]


def test_signal_alone(shown):
    r = verdict()
    assert r.plot() is None
    ax = plt.gca()
    (line,) = ax.get_lines()
    assert list(line.get_xdata()) == [0.0, 1e6, 2e6]
    assert to_hex(line.get_color()) == colours()[0]
    assert legend_texts(ax) == ["V"]
    assert ax.get_title() == "t\nResult: True"
    assert [t.get_rotation() for t in ax.get_xticklabels()] == [45.0] * len(ax.get_xticks())
    assert ax.get_xticklabels()[0].get_text() == str(impl.td(ax.get_xticks()[0], unit="ns"))
    assert len(shown) == 1 and shown[0].axes  # not cleared


def test_step_spans_take_the_next_colours():
    s = pd.Series(np.r_[np.zeros(5), np.full(5, 5.0)], index=pd.to_timedelta(np.arange(10), unit="ms"),
                  name="V")
    r = is_step(s, 0, 5, ("4ms", "5ms"))
    r.plot()
    ax = plt.gca()
    fills = ax.collections
    assert [to_hex(f.get_facecolor()[0][:3]) for f in fills] == colours()[1:4]
    assert [f.get_alpha() for f in fills] == [0.5] * 3
    assert legend_texts(ax) == ["V", "From", "Allowed transition region", "To"]
    # The "To" rectangle spans from the window end to the last sample, 5 to 5.
    verts = fills[2].get_paths()[0].vertices
    assert verts[:, 0].min() == 5e6 and verts[:, 0].max() == 9e6
    assert verts[:, 1].min() == 5 and verts[:, 1].max() == 5


def test_band_and_lines_and_colour_cycle():
    r = verdict()
    upper = pd.Series([1.0, 3.0], index=pd.to_timedelta([0, 2], unit="ms"))
    r.refsig = {"upper_ref": upper, "lower_ref": upper - 2, "name": "Reference"}
    n = len(colours())
    for k in range(n):
        r.vlines["line {}".format(k)] = float(k)
    r.plot()
    ax = plt.gca()
    band = ax.collections[0]
    assert to_hex(band.get_facecolor()[0][:3]) == colours()[1]
    assert band.get_paths()[0].vertices[:, 0].max() == 2e6
    line_colours = [to_hex(line.get_color()) for line in ax.get_lines()[1:]]
    assert line_colours == (colours()[2:] + colours()[:2])
    assert legend_texts(ax)[:2] == ["V", "Reference"]


def test_judged_window_shading():
    r = verdict()
    r.duringspans["Not considered for analysis"] = (0.5e6, 1.5e6)
    r.plot()
    ax = plt.gca()
    shades = [p for p in ax.patches]
    assert len(shades) == 2
    assert all(p.get_zorder() == -1 and p.get_alpha() == 0.1 for p in shades)
    xlim = ax.get_xlim()
    # The margins of a tenth of the data range stay; shading never widens the view.
    assert xlim == pytest.approx((-0.2e6, 2.2e6))
    assert shades[0].get_x() == pytest.approx(xlim[0])
    assert legend_texts(ax).count("Not considered for analysis") == 1


def test_buffer_wins_over_file(tmp_path, shown):
    title = "is_constant " + "x=1 " * 40
    r = verdict(title=title, result=False)
    buffer = io.BytesIO()
    buffer.write(b"head")
    path = tmp_path / "f.png"
    r.plot(buffer, filename=str(path))
    assert buffer.name == title
    assert buffer.getvalue()[:4] == b"head" and buffer.getvalue()[5:8] == b"PNG"
    assert not path.exists() and not shown
    assert plt.get_fignums() == []  # a saved figure is closed
    r.plot(filename=str(path))
    assert path.read_bytes()[1:4] == b"PNG"


def test_long_title_wraps_and_none_result():
    title = "w" * 30 + " " + "y" * 90
    r = verdict(title=title, result=None)
    r.plot()
    assert plt.gca().get_title() == "w" * 30 + "\n" + "y" * 90 + "\nResult: None"
    verdict(title="").plot()
    assert plt.gca().get_title() == "\nResult: True"


def test_each_call_starts_a_new_figure_and_closes_it_once_saved(tmp_path):
    verdict().plot()
    verdict().plot()
    assert len(plt.get_fignums()) == 2
    verdict().plot(io.BytesIO())
    verdict().plot(filename=str(tmp_path / "v.png"))
    assert len(plt.get_fignums()) == 2


def test_errors_propagate():
    r = verdict()
    r.spans["bad"] = (1, 2)
    with pytest.raises(IndexError):
        r.plot(io.BytesIO())
    r = verdict()
    r.refsig = {"upper_ref": r.series}
    with pytest.raises(KeyError):
        r.plot()


# --- long captures -------------------------------------------------------------

def _time_index(n):
    return pd.TimedeltaIndex((np.arange(n, dtype=np.int64) * 1000).view("m8[ns]"))


def _picture(result):
    buffer = io.BytesIO()
    result.plot(buffer)
    buffer.seek(0)
    return plt.imread(buffer)


def _edges(image, step=0.1):
    """Pixels whose 3x3 neighbourhood changes colour."""
    rgb = image[..., :3]
    h, w = rgb.shape[:2]
    pad = np.pad(rgb, ((1, 1), (1, 1), (0, 0)), mode="edge")
    edge = np.zeros((h, w), bool)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            edge |= np.abs(pad[1 + dy:1 + dy + h, 1 + dx:1 + dx + w] - rgb).max(axis=2) > step
    return edge


def _band_verdict(n):
    t = _time_index(n)
    wave = np.sin(np.arange(n) / n * 30)
    noise = np.random.default_rng(3).normal(0, 0.01, n)
    return impl.follows_reference(pd.Series(wave + noise, index=t, name="V"),
                                  pd.Series(wave, index=t, name="R"), 0.1)


def _step_verdict(n):
    noise = np.random.default_rng(3).normal(0, 0.05, n)
    signal = pd.Series(np.where(np.arange(n) < n // 2, 0.0, 5.0) + noise,
                       index=_time_index(n), name="V")
    return is_step(signal, 0, 5, (0.099, 0.101))


@pytest.mark.parametrize("make", [_band_verdict, _step_verdict], ids=["band", "step"])
def test_long_verdict_looks_the_same_reduced(make, monkeypatch):
    result = make(2 * 10**5)
    reduced = _picture(result)
    with monkeypatch.context() as m:
        m.setattr(impl.plotting, "_line_samples", lambda index, values, fig: (index, values))
        m.setattr(impl.plotting, "_band_samples", lambda index, u, lo, fig: (index, u, lo))
        full = _picture(result)
    assert reduced.shape == full.shape
    differ = np.abs(reduced - full).max(axis=2) > 0.25
    # Antialiasing of the line's outline may shift; nothing else.
    assert differ.sum() < 0.005 * differ.size
    assert not (differ & ~_edges(full)).any()


def test_single_sample_spike_and_dip_stay_visible(shown):
    n = 10**6
    values = np.sin(np.arange(n) / n * 20) + np.random.default_rng(1).normal(0, 0.05, n)
    spike, dip = 123_457, 654_321
    values[spike], values[dip] = 5.0, -5.0
    result = impl.is_constant(pd.Series(values, index=_time_index(n), name="V"), (-2, 2))
    result.plot()
    fig = shown[0]
    ax = fig.axes[0]
    assert len(ax.get_lines()[0].get_xdata()) < n // 20  # drawn from the reduction
    fig.canvas.draw()
    image = np.asarray(fig.canvas.buffer_rgba())[..., :3] / 255.0
    line = np.array(matplotlib.colors.to_rgb(colours()[0]))

    def line_near(x_ns, y):
        px, py = ax.transData.transform((x_ns, y))
        row = image.shape[0] - int(round(py))
        col = int(round(px))
        patch = image[row - 1:row + 2, col - 2:col + 3]
        return (np.abs(patch - line).max(axis=2) < 0.2).any()

    # Up and down the spike and the dip, far outside the band of the rest.
    for y in (3.0, 4.5):
        assert line_near(spike * 1000.0, y)
        assert line_near(dip * 1000.0, -y)
        assert not line_near(0.5 * n * 1000.0, y)
