"""The phasor diagram (plot_phasors)."""

import io

import matplotlib.pyplot as plt
import numpy as np
import pytest

from orvane.utils import plotting

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Phasor:
    def __init__(self, mag, angle, alias):
        self.mag, self.angle, self.alias = mag, angle, alias


class PhasorSet(list):
    """A set of phasors with a display text and sequence sets, read by attribute."""

    def __init__(self, name, mags, angles=(0, -120, 120)):
        super().__init__(Phasor(m, a, alias) for m, a, alias in zip(mags, angles, "ABC"))
        self.name = name

    def __str__(self):
        return self.name

    @property
    def pos_seq(self):
        return PhasorSet(self.name + "+", [self[0].mag], [self[0].angle])

    @property
    def neg_seq(self):
        return PhasorSet(self.name + "-", [0.1], [30])

    @property
    def zero_seq(self):
        return PhasorSet(self.name + "0", [0.0], [0])


@pytest.fixture
def calls(monkeypatch):
    """Arrows drawn, and a picture of the figure at each show or save."""
    record = {"arrows": [], "events": []}
    real_arrow, real_savefig = plt.arrow, plt.savefig

    def arrow(*args, **kwargs):
        record["arrows"].append((args, kwargs))
        return real_arrow(*args, **kwargs)

    def picture(event):
        ax = plt.gca()
        record["events"].append({
            "event": event,
            "figure": plt.gcf(),
            "title": ax.get_title(),
            "title_size": ax.title.get_fontsize(),
            "labels": [(t.get_text(), t.xy) for t in ax.texts],
            "aspect": ax.get_aspect(),
            "grid": ax.xaxis.get_gridlines()[0].get_visible(),
            "xlim": ax.get_xlim(),
            "ylim": ax.get_ylim(),
        })

    def savefig(*args, **kwargs):
        picture("save")
        return real_savefig(*args, **kwargs)

    monkeypatch.setattr(plt, "arrow", arrow)
    monkeypatch.setattr(plt, "savefig", savefig)
    monkeypatch.setattr(plt, "show", lambda *a, **k: picture("show"))
    return record


def widths(calls):
    return [kwargs["width"] for _, kwargs in calls["arrows"]]


@pytest.mark.parametrize("mags, width", [
    ([1.0, 0.5, 0.2], 7 / 277),
    ([0.5, 0.2, 0.1], 0.5 * 7 / 277),   # per-unit sets keep a visible width
    ([277.0, 1.0, 2.0], 7.0),
    ([276.9, 1.0, 2.0], 276.9 * 7 / 277),
    ([0.0, 0.0, 0.0], 0.0),
])
def test_arrow_width_follows_the_largest_magnitude(mags, width, calls):
    plotting.plot_phasors(PhasorSet("now", mags), plot=True)
    assert widths(calls) == [pytest.approx(width, rel=1e-12)] * 3


def test_arrows_and_labels_of_one_set(calls):
    assert plotting.plot_phasors(PhasorSet("now", [2.0, 1.0, 1.5]), plot=True) is None
    args = [a for a, _ in calls["arrows"]]
    assert args[0] == (0, 0, 2.0, 0.0)
    assert args[1] == (0, 0, pytest.approx(-0.5), pytest.approx(-np.sqrt(3) / 2))
    for _, kwargs in calls["arrows"]:
        assert kwargs == {"width": pytest.approx(2 * 7 / 277), "fill": True, "lw": 0,
                          "zorder": 5, "length_includes_head": True, "linestyle": "--"}
    [shown] = calls["events"]
    assert shown["title"] == "now" and shown["title_size"] == 7
    texts = [text for text, _ in shown["labels"]]
    assert texts == ["A", "B", "C"]
    a_xy = shown["labels"][0][1]
    assert a_xy == (pytest.approx(2 * np.cos(np.radians(7))),
                    pytest.approx(2 * np.sin(np.radians(7))))
    assert shown["aspect"] == 1.0 and shown["grid"]
    # Transparent mirror lines keep the view symmetric about the origin.
    assert shown["xlim"][0] == pytest.approx(-shown["xlim"][1])
    assert shown["ylim"][0] == pytest.approx(-shown["ylim"][1])


def test_earlier_set_is_drawn_first_as_dashed_outlines(calls):
    plotting.plot_phasors(PhasorSet("now", [1.0] * 3), PhasorSet("before", [3.0] * 3),
                          plot=True)
    styles = [(kwargs["fill"], kwargs["lw"]) for _, kwargs in calls["arrows"]]
    assert styles == [(False, 1)] * 3 + [(True, 0)] * 3
    assert calls["arrows"][0][0][2] == 3.0
    assert widths(calls) == [pytest.approx(3 * 7 / 277)] * 6
    assert calls["events"][0]["title"] == "before\nnow"


@pytest.mark.parametrize("type, drawn", [
    ("pos_seq", ["before+", "now+"]),
    ("neg_seq", ["before-", "now-"]),
    ("zero_seq", ["before0", "now0"]),
    ("abc", ["before", "now"]),
    ("ABC", ["before", "now"]),
    ("pos", ["before", "now"]),
    ("", ["before", "now"]),
])
def test_type_selects_the_sequence_set_of_both(type, drawn, calls):
    plotting.plot_phasors(PhasorSet("now", [1.0] * 3), PhasorSet("before", [1.0] * 3),
                          type=type, plot=True)
    assert calls["events"][0]["title"] == "\n".join(drawn)


def test_sequence_set_without_earlier_set(calls):
    plotting.plot_phasors(PhasorSet("now", [1.0] * 3), type="pos_seq", plot=True)
    assert calls["events"][0]["title"] == "now+"
    assert len(calls["arrows"]) == 1


def test_saved_before_shown_then_cleared(calls):
    buffer = io.BytesIO()
    plotting.plot_phasors(PhasorSet("now", [0.5] * 3), output=buffer, plot=True)
    assert [e["event"] for e in calls["events"]] == ["save", "show"]
    assert buffer.getvalue().startswith(PNG_SIGNATURE)
    image = plt.imread(io.BytesIO(buffer.getvalue()))
    assert image.std() > 0
    # The shown figure stays open, cleared.
    fig = calls["events"][1]["figure"]
    assert plt.get_fignums() == [fig.number] and fig.axes == []


@pytest.mark.parametrize("to_file", [False, True])
def test_saved_only_figure_is_closed(to_file, calls, tmp_path):
    target = tmp_path / "phasors.png"
    output = str(target) if to_file else io.BytesIO()
    plotting.plot_phasors(PhasorSet("now", [1.0] * 3), output=output)
    data = target.read_bytes() if to_file else output.getvalue()
    assert data.startswith(PNG_SIGNATURE)
    assert [e["event"] for e in calls["events"]] == ["save"]
    assert plt.get_fignums() == []


def test_neither_shown_nor_saved_leaves_nothing(calls):
    assert plotting.plot_phasors(PhasorSet("now", [1.0] * 3)) is None
    assert calls["events"] == [] and plt.get_fignums() == []


@pytest.mark.parametrize("phasors, error", [
    (PhasorSet("nan", [float("nan"), 1.0, 1.0]), ValueError),
    (PhasorSet("inf", [float("inf"), 1.0, 1.0]), OverflowError),
    ([object()], AttributeError),
    (42, TypeError),
])
def test_bad_sets_raise(phasors, error, calls):
    with pytest.raises(error):
        plotting.plot_phasors(phasors)
    assert calls["events"] == []


def test_sequence_type_needs_the_attribute():
    with pytest.raises(AttributeError, match="pos_seq"):
        plotting.plot_phasors([Phasor(1.0, 0, "A")], type="pos_seq")


def test_real_three_phase_sets(calls):
    from orvane.types.phasors import Phasor as RealPhasor, Phasors3ph

    now = Phasors3ph(RealPhasor(mag=1.0, angle=0), RealPhasor(mag=1.0, angle=-120),
                     RealPhasor(mag=0.9, angle=120))
    before = Phasors3ph(RealPhasor(mag=0.8, angle=10), RealPhasor(mag=0.8, angle=-110),
                        RealPhasor(mag=0.8, angle=130))
    buffer = io.BytesIO()
    plotting.plot_phasors(now, before, type="pos_seq", output=buffer)
    [saved] = calls["events"]
    assert saved["title"] == "{}\n{}".format(before.pos_seq, now.pos_seq)
    assert [text for text, _ in saved["labels"]] == [p.alias for p in before.pos_seq] + [
        p.alias for p in now.pos_seq]
    largest = max(p.mag for p in list(now.pos_seq) + list(before.pos_seq))
    assert widths(calls) == [pytest.approx(largest * 7 / 277)] * 6
    assert buffer.getvalue().startswith(PNG_SIGNATURE)
