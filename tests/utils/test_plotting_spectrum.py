"""The spectrum figure (harmonic_plot)."""

import io
import pathlib
import types

import matplotlib.pyplot as plt
import numpy as np
import pytest

from orvane.utils import plotting

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def spectrum(peaks):
    """Bins every 5 Hz up to 495 Hz, with the given {frequency: complex value}."""
    freqs = np.arange(0.0, 500.0, 5.0)
    fft = np.zeros(len(freqs), dtype=complex)
    for freq, value in peaks.items():
        fft[int(freq // 5)] = value
    return types.SimpleNamespace(freqs=freqs, fft=fft)


def boxes(fig):
    return [t for t in fig.axes[0].texts]


def test_peak_box_reads_frequency_magnitude_and_phase(shown):
    assert plotting.harmonic_plot(spectrum({50: -1j})) is None
    [fig] = shown
    ax = fig.axes[0]
    assert ax.get_title() == "Frequency Content"
    assert len(ax.containers) == 1  # the stem plot
    np.testing.assert_array_equal(ax.containers[0].markerline.get_ydata()[9:12], [0, 1, 0])
    [box] = boxes(fig)
    assert box.get_text() == "Freq: 50.00\nMag: 1.00\nPhase: -90.00°"
    assert box.xy == (50.0, 1.0)
    assert box.xyann == (10, -10) and box.anncoords == "offset points"
    assert box.get_fontsize() == 7 and box.arrow_patch is None
    assert box.get_bbox_patch().get_boxstyle().__class__.__name__ == "Square"
    assert box.get_bbox_patch().get_facecolor() == (1.0, 1.0, 1.0, 1.0)


def test_neighbouring_peaks_get_a_box_each(shown):
    plotting.harmonic_plot(spectrum({150: 2.0, 160: -3.0}))
    texts = [b.get_text().splitlines() for b in boxes(shown[0])]
    assert texts == [["Freq: 150.00", "Mag: 2.00", "Phase: 0.00°"],
                     ["Freq: 160.00", "Mag: 3.00", "Phase: 180.00°"]]


@pytest.mark.parametrize("content, annotate", [
    (spectrum({}), True),          # a flat spectrum has no peak
    (spectrum({50: 1.0}), False),
])
def test_no_boxes_without_peaks_or_annotation(content, annotate, shown):
    plotting.harmonic_plot(content, annotate=annotate)
    assert boxes(shown[0]) == []
    assert shown[0].axes[0].containers


def test_shown_figure_stays_and_the_next_call_draws_anew(shown):
    plotting.harmonic_plot(spectrum({50: 1.0}))
    plotting.harmonic_plot(spectrum({100: 1.0}))
    first, second = shown
    assert first is not second
    assert [b.xy for b in boxes(first)] == [(50.0, 1.0)]
    assert plt.get_fignums() == [first.number, second.number]


def test_file_object_gets_the_picture_and_the_name():
    buffer = io.BytesIO(b"head")
    buffer.seek(4)
    assert plotting.harmonic_plot(spectrum({50: 1.0}), buffer) is None
    assert buffer.name == "Frequency Content"
    data = buffer.getvalue()
    assert data.startswith(b"head" + PNG_SIGNATURE) and buffer.tell() == len(data)
    assert plt.get_fignums() == []


@pytest.mark.parametrize("as_path", [str, pathlib.Path])
def test_path_gets_the_picture(as_path, tmp_path):
    target = tmp_path / "spectrum.png"
    assert plotting.harmonic_plot(spectrum({50: 1.0}), as_path(target)) is None
    assert target.read_bytes().startswith(PNG_SIGNATURE)
    assert plt.get_fignums() == []


def test_content_without_spectrum_raises_before_writing():
    buffer = io.BytesIO()
    with pytest.raises(AttributeError):
        plotting.harmonic_plot(types.SimpleNamespace(freqs=[1.0]), buffer)
    assert buffer.getvalue() == b"" and len(plt.get_fignums()) == 1
