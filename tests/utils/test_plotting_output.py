"""Plotting module: bindings, time tick labels and the output rule of the
capture, table and step-response figures."""

import inspect
import io
import os
import re
import subprocess
import sys
import textwrap
import time
import types
import warnings

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

from orvane.types.timedelta import Timedelta
from orvane.utils import plotting

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
MISSING_DIR_WARNING = "Capture plot to file but directory does not exist. Creating it."


def signal(name="sig", n=11):
    index = pd.timedelta_range(0, periods=n, freq="100ms")
    return pd.Series(np.linspace(0.0, 1.0, n), index=index, name=name)


def step_record():
    sig = signal()
    t = Timedelta
    return types.SimpleNamespace(
        signal=sig, evaluate_from_time=t(0), initial_value=0.0, final_value=1.0,
        rise_start=t(0.1), rise_end=t(0.9), settling_time=t(0.9),
        settling_time_thresholds_abs=(0.98, 1.02), peak=1.0, peak_time=t(1),
        low_peak=0.0, low_peak_time=t(0), ss_duration=(t(0.9), t(1)),
        ss_ripple_high=1.0, ss_ripple_high_time=t(1), ss_ripple_low=0.9,
        ss_ripple_low_time=t(0.9),
    )


# Each figure function with its output name, its message for a missing
# directory, and a way to call it that gives back one output (or None).
FIGURES = {
    "df_plot": ("df_plot", "Plot to file but no directory was provided.",
                lambda dest, dir: plotting.df_plot(signal(), dest, dir)),
    "stepinfo_plot": ("signal_stepinfo", "Plot to file but no directory was provided.",
                      lambda dest, dir: plotting.stepinfo_plot(step_record(), dest, dir)),
    "capture_plot": ("sig", "Capture plot to file but no directory was provided.",
                     lambda dest, dir: (plotting.capture_plot(signal().to_frame(), dest, dir)
                                        or [None])[0]),
}


def test_module_binds_the_named_modules_in_order():
    names = ["plt", "warnings", "io", "time", "os", "peakutils", "np", "pd", "td"]
    assert [name for name in vars(plotting) if name in names] == names
    assert plotting.plt is plt
    assert plotting.np is np and plotting.pd is pd and plotting.td is Timedelta
    assert (plotting.warnings, plotting.io, plotting.time, plotting.os) == (warnings, io, time, os)
    assert plotting.peakutils is sys.modules["peakutils"]


@pytest.mark.parametrize("name, parameters", [
    ("df_plot", "(df_list, dest='memory', dir=None)"),
    ("stepinfo_plot", "(stepinfo, dest=None, dir=None)"),
    ("capture_plot", "(capture, dest=None, dir=None)"),
    ("harmonic_plot", "(content, output='plot', annotate=True)"),
    ("td_labels", "(x)"),
    ("plot_phasors", "(phasors, phasors_before=None, type='abc', output=None, plot=False)"),
])
def test_public_functions_and_their_parameters(name, parameters):
    assert str(inspect.signature(getattr(plotting, name))) == parameters


def test_import_opens_no_figure_and_defers_the_peak_finder():
    script = textwrap.dedent("""
        import sys, io, types
        import numpy as np
        import matplotlib
        matplotlib.use("agg")
        import matplotlib.pyplot as plt
        from orvane.utils import plotting
        assert plt.get_fignums() == [], "figure opened at import"
        assert "scipy" not in sys.modules, "SciPy loaded at import"
        content = types.SimpleNamespace(freqs=np.arange(5.0), fft=np.array([0, 1, 0, 2, 0j]))
        plotting.harmonic_plot(content, io.BytesIO())
        assert "scipy" in sys.modules
        assert plotting.peakutils is sys.modules["peakutils"]
        assert callable(plotting.peakutils.indexes)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


def test_peak_finder_already_loaded_is_shared():
    script = textwrap.dedent("""
        import sys
        import peakutils
        from orvane.utils import plotting
        assert plotting.peakutils is peakutils
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


# --- td_labels --------------------------------------------------------------

def test_td_labels_are_time_span_texts_of_nanosecond_positions():
    assert plotting.td_labels([]) == []
    assert plotting.td_labels([0.0, 1e9]) == [str(Timedelta(0)), str(Timedelta(1))]
    assert plotting.td_labels((1.5e9,)) == [str(Timedelta(1.5))]
    assert plotting.td_labels(x for x in [2e6]) == [str(Timedelta("2ms"))]
    assert plotting.td_labels(np.array([-5e8])) == [str(Timedelta(-0.5))]


def test_td_labels_pass_the_time_type_error_on():
    with pytest.raises(ValueError):
        plotting.td_labels([0.0, float("nan")])


# --- output rule --------------------------------------------------------------

@pytest.mark.parametrize("figure", FIGURES)
def test_memory_gives_a_named_png_buffer_and_closes_the_figure(figure, tmp_path):
    name, _, draw = FIGURES[figure]
    unused = tmp_path / "unused"
    buffer = draw("memory", str(unused))
    assert isinstance(buffer, io.BytesIO)
    assert buffer.name == name
    assert buffer.tell() == len(buffer.getvalue())  # not rewound
    assert buffer.getvalue().startswith(PNG_SIGNATURE)
    assert not unused.exists()
    assert plt.get_fignums() == []


@pytest.mark.parametrize("figure", FIGURES)
def test_file_gives_a_time_stamped_png_and_closes_the_figure(figure, tmp_path):
    name, _, draw = FIGURES[figure]
    before = int(time.time() * 1000)
    path = draw("file", str(tmp_path))
    after = int(time.time() * 1000)
    assert os.path.dirname(path) == str(tmp_path)
    stamp, rest = os.path.basename(path).split("_", 1)
    assert rest == name + ".png"
    assert re.fullmatch(r"[1-9][0-9]*", stamp) and before <= int(stamp) <= after
    with open(path, "rb") as f:
        assert f.read(8) == PNG_SIGNATURE
    assert plt.get_fignums() == []


@pytest.mark.parametrize("figure", FIGURES)
def test_missing_directory_is_created_after_a_warning(figure, tmp_path):
    _, _, draw = FIGURES[figure]
    target = tmp_path / "a" / "b"
    with pytest.warns(UserWarning) as record:
        path = draw("file", str(target))
    assert [str(w.message) for w in record] == [MISSING_DIR_WARNING]
    assert os.path.dirname(path) == str(target) and os.path.isfile(path)


@pytest.mark.parametrize("figure", FIGURES)
def test_file_without_directory_raises_the_function_text(figure):
    _, message, draw = FIGURES[figure]
    with pytest.raises(Exception, match=f"^{re.escape(message)}$"):
        draw("file", None)


@pytest.mark.parametrize("figure", FIGURES)
@pytest.mark.parametrize("dest", [None, "FILE", "Memory", "window"])
def test_other_destinations_show_the_figure(figure, dest, shown, tmp_path):
    _, _, draw = FIGURES[figure]
    assert draw(dest, str(tmp_path)) is None
    assert len(shown) == 1
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("figure", ["df_plot", "stepinfo_plot"])
def test_a_shown_figure_keeps_its_drawing(figure, shown):
    FIGURES[figure][2](None, None)
    assert plt.get_fignums() == [shown[0].number]
    assert shown[0].axes and shown[0].axes[0].lines


def test_same_name_in_the_same_millisecond_never_overwrites(tmp_path, monkeypatch):
    monkeypatch.setattr(time, "time", lambda: 1700000000.1234)
    existing = tmp_path / "1700000000123_df_plot.png"
    existing.write_bytes(b"keep me")
    paths = [plotting.df_plot(signal(), "file", str(tmp_path)) for _ in range(2)]
    assert [os.path.basename(p) for p in paths] == [
        "1700000000123_df_plot_1.png", "1700000000123_df_plot_2.png"]
    assert existing.read_bytes() == b"keep me"
    for p in paths:
        with open(p, "rb") as f:
            assert f.read(8) == PNG_SIGNATURE


def test_failed_save_leaves_no_file_behind(tmp_path, monkeypatch):
    def broken(*args, **kwargs):
        raise RuntimeError("renderer failed")
    monkeypatch.setattr(plt, "savefig", broken)
    with pytest.raises(RuntimeError, match="renderer failed"):
        plotting.df_plot(signal(), "file", str(tmp_path))
    assert os.listdir(tmp_path) == []


@pytest.mark.filterwarnings("ignore:Glyph")  # control characters in titles
def test_column_names_never_leave_the_directory(tmp_path):
    labels = ["../x", "/", "a:b", "c\\d", 'q"<>|?*', "tab\tname", "del\x7fc1\x85", "..", 7]
    capture = pd.DataFrame({label: signal().values for label in labels},
                           index=signal().index)
    paths = plotting.capture_plot(capture, "file", str(tmp_path))
    assert len(paths) == len(labels)
    names = [os.path.basename(p).split("_", 1)[1] for p in paths]
    assert names == [".._x.png", "_.png", "a_b.png", "c_d.png", "q______.png",
                     "tab_name.png", "del_c1_.png", "__.png", "7.png"]
    assert all(os.path.dirname(p) == str(tmp_path) for p in paths)
    assert sorted(os.listdir(tmp_path)) == sorted(os.path.basename(p) for p in paths)


def test_buffers_carry_the_column_label_itself():
    capture = pd.DataFrame({"../x": [1.0, 2.0], 7: [3.0, 4.0]},
                           index=pd.to_timedelta([0, 1], unit="s"))
    assert [b.name for b in plotting.capture_plot(capture, "memory")] == ["../x", 7]


def test_capture_checks_the_directory_once_per_column(tmp_path):
    capture = pd.DataFrame({"a": signal().values, "b": signal().values}, index=signal().index)
    target = tmp_path / "new"
    with pytest.warns(UserWarning) as record:
        paths = plotting.capture_plot(capture, "file", str(target))
    assert len(record) == 1
    assert [os.path.basename(p).split("_", 1)[1] for p in paths] == ["a.png", "b.png"]


@pytest.mark.parametrize("dest", ["memory", "file", None])
def test_capture_without_columns_returns_an_empty_list(dest, shown):
    assert plotting.capture_plot(pd.DataFrame(index=signal().index), dest, None) == []
    assert shown == []
    assert plt.get_fignums() == []
