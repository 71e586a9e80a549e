"""What the table figure (df_plot) and the capture figures (capture_plot) draw."""

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

from orvane.utils import plotting


@pytest.fixture
def pictures(monkeypatch):
    """What each plt.show() would have displayed (capture figures are cleared
    right after showing, so the picture is taken at that moment)."""
    taken = []

    def show(*args, **kwargs):
        fig = plt.gcf()
        ax = fig.axes[0]
        taken.append({
            "figure": fig,
            "title": ax.get_title(),
            "title_size": ax.title.get_fontsize(),
            "lines": [(line.get_xdata(), line.get_ydata(), line.get_label())
                      for line in ax.lines],
            "legend": ax.get_legend(),
            "ticks": list(ax.get_xticks()),
            "tick_texts": [t.get_text() for t in ax.get_xticklabels()],
            "rotations": {t.get_rotation() for t in ax.get_xticklabels()},
            "margins": ax.margins(),
            "grid": ax.xaxis.get_gridlines()[0].get_visible(),
        })

    monkeypatch.setattr(plt, "show", show)
    return taken


def capture(unit="ns"):
    index = pd.to_timedelta([0.0, 0.5, 1.0, 1.5, 2.0], unit="s").as_unit(unit)
    return pd.DataFrame({"a": [0.0, 1.0, 0.0, 1.0, 0.0], "b": [5.0, 4.0, 3.0, 2.0, 1.0]},
                        index=index)


# --- df_plot ------------------------------------------------------------------

def test_table_and_series_are_stacked_over_shared_seconds(pictures):
    table = capture("us")
    series = pd.Series([1.0, 2.0], index=pd.to_timedelta([0, 3], unit="ms"), name="s")
    assert plotting.df_plot([table, series], dest=None) is None
    fig = pictures[0]["figure"]
    top, bottom = fig.axes
    assert fig.get_figheight() == pytest.approx(4.8)
    assert top.get_shared_x_axes().joined(top, bottom)
    assert [line.get_label() for line in top.lines] == ["a", "b"]
    np.testing.assert_allclose(top.lines[0].get_xdata(), [0.0, 0.5, 1.0, 1.5, 2.0])
    np.testing.assert_array_equal(top.lines[1].get_ydata(), [5.0, 4.0, 3.0, 2.0, 1.0])
    assert [line.get_label() for line in bottom.lines] == ["s"]
    np.testing.assert_allclose(bottom.lines[0].get_xdata(), [0.0, 0.003])
    for ax in (top, bottom):
        assert ax.get_legend() is not None and ax.get_legend()._loc == 1  # upper right
        assert ax.xaxis.get_gridlines()[0].get_visible()


def test_one_series_is_one_axes_of_standard_height(pictures):
    plotting.df_plot(capture()["a"], "window")
    fig = pictures[0]["figure"]
    assert len(fig.axes) == 1 and fig.get_figheight() == pytest.approx(2.4)
    assert [line.get_label() for line in fig.axes[0].lines] == ["a"]


def test_only_a_list_holds_several_items():
    with pytest.raises(AttributeError, match="columns"):
        plotting.df_plot((capture(), capture()))


# --- capture_plot ---------------------------------------------------------------

@pytest.mark.parametrize("unit", ["ns", "us", "ms"])
def test_each_signal_gets_a_figure_over_nanoseconds(unit, pictures):
    assert plotting.capture_plot(capture(unit)) == []
    assert [p["title"] for p in pictures] == ["a", "b"]
    for picture, column in zip(pictures, "ab"):
        assert picture["title_size"] == 7
        assert picture["legend"] is None
        assert picture["margins"] == (0.1, 0.1)
        assert picture["grid"]
        [(x, y, label)] = picture["lines"]  # only this column: cleared in between
        assert label == column
        np.testing.assert_array_equal(x, [0, 500_000_000, 1_000_000_000,
                                          1_500_000_000, 2_000_000_000])
        np.testing.assert_array_equal(y, capture()[column].values)


def test_time_tick_labels_are_time_texts_turned_45_degrees(pictures):
    plotting.capture_plot(capture())
    for picture in pictures:
        assert picture["tick_texts"] == plotting.td_labels(picture["ticks"])
        assert "1s" in picture["tick_texts"]
        assert picture["rotations"] == {45.0}


def test_shown_capture_figure_stays_open_and_cleared(pictures):
    plotting.capture_plot(capture())
    fig = pictures[0]["figure"]
    assert all(p["figure"] is fig for p in pictures)
    assert plt.get_fignums() == [fig.number] and fig.axes == []


def test_each_saved_signal_is_its_own_picture():
    first, second = plotting.capture_plot(capture(), "memory")
    assert (first.name, second.name) == ("a", "b")
    assert first.getvalue() != second.getvalue()
    image = plt.imread(first.__class__(first.getvalue()))
    assert image.ndim == 3 and image.std() > 0
