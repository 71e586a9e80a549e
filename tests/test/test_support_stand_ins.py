"""The test-support stand-ins measure what the report figures show."""

import numpy as np
import pandas as pd
import pytest

from orvane.api import hil
from orvane.test import capture, harmonic, rms, sources


def sampled(values, step_us=100):
    index = pd.to_timedelta(np.arange(len(values)) * step_us, unit="us")
    return pd.Series(values, index=index, name="Va")


T = np.arange(2000) * 100e-6  # 0.2 s at 10 kHz: ten periods of 50 Hz


@pytest.mark.parametrize(
    "values, fundamental, rms_value, thd_percent",
    [
        (np.sqrt(2) * np.sin(2 * np.pi * 50 * T), np.sqrt(2), 1.0, 0.0),
        (np.sin(2 * np.pi * 50 * T) + 0.1 * np.sin(2 * np.pi * 150 * T + 1.0),
         1.0, np.sqrt(1.01 / 2), 10.0),
        (np.sin(2 * np.pi * 50 * T) + 0.03 * np.sin(2 * np.pi * 250 * T)
         + 0.04 * np.sin(2 * np.pi * 350 * T), 1.0, np.sqrt((1 + 0.0009 + 0.0016) / 2), 5.0),
        # Neither an offset nor a 5 kHz component (above the 40th harmonic) is distortion.
        (0.5 + np.sin(2 * np.pi * 50 * T) + 0.2 * np.cos(np.pi * np.arange(2000)),
         1.0, np.sqrt(0.25 + 0.5 + 0.04), 0.0),
    ],
)
def test_rms_spectrum_and_distortion(values, fundamental, rms_value, thd_percent):
    signal = sampled(values)
    assert rms.rms(signal) == pytest.approx(rms_value, rel=1e-9)
    assert harmonic.thd(signal, 50.0) == pytest.approx(thd_percent, abs=1e-6)
    content = harmonic.frequency_content(signal)
    assert content.magnitude_at(50.0) == pytest.approx(fundamental, rel=1e-9)
    assert content.magnitude_at(0.0) == pytest.approx(np.mean(values), abs=1e-9)


@pytest.mark.parametrize(
    "index",
    [pd.to_timedelta([0, 1, 3], unit="ms"), pd.to_timedelta([0, 1, 2], unit="ms")[[0]]],
    ids=["uneven", "one sample"],
)
def test_spectrum_refuses_what_it_cannot_measure(index):
    with pytest.raises(ValueError):
        harmonic.frequency_content(pd.Series(np.zeros(len(index)), index=index))


def test_capture_follows_the_sources_and_their_grid_change():
    hil.set_source_constant_characteristics("Vdc", value=400.0)
    hil.set_source_sine_characteristics("Va", rms=230.0, frequency=60.0, phase=30.0)
    change = sources.change_grid("Va", rms=207.0, frequency=50.0)
    assert change.before["Va"]["rms"] == 230.0 and change.after["Va"]["rms"] == 207.0
    assert change.after["Va"]["frequency"] == 50.0 and change.after["Va"]["phase"] == 30.0
    capture.start_capture(0.06, 10000, ["Va", "Vdc"])
    table = capture.get_capture_results()
    assert list(table.columns) == ["Va", "Vdc"] and len(table) == 600
    assert table.index[1] == pd.Timedelta(100, unit="us")
    assert (table["Vdc"] == 400.0).all()
    assert table["Va"].iloc[0] == pytest.approx(207.0 * np.sqrt(2) * 0.5, rel=1e-12)
    assert rms.rms(table["Va"]) == pytest.approx(207.0, rel=1e-12)
    with pytest.raises(ValueError, match="unknown signal 'Vb'"):
        capture.start_capture(0.06, 10000, ["Vb"])
