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


@pytest.mark.parametrize("rate", [200_000, 3_000_000, 48_000])
def test_spectrum_of_stamps_made_from_seconds_as_the_readme_makes_them(rate):
    # Each stamp is its time rounded to a whole nanosecond: at 200 kHz the
    # steps are 4,999, 5,000 and 5,001 ns.
    t = np.arange(round(0.04 * rate)) / rate
    index = pd.to_timedelta(t, unit="s")
    assert len(np.unique(np.diff(index.as_unit("ns").asi8))) > 1
    signal = pd.Series(np.sin(2 * np.pi * 50 * t) + 0.02 * np.sin(2 * np.pi * 150 * t),
                       index=index)
    assert harmonic.thd(signal, 50.0) == pytest.approx(2.0, abs=1e-6)
    # Bins of 1 / 0.04 s, from the mean step.
    assert np.diff(harmonic.frequency_content(signal).freqs)[:3] == pytest.approx([25.0] * 3)


GRID_NS = np.arange(8000) * 5000


@pytest.mark.parametrize(
    "stamps",
    [
        [0, 1_000_000, 3_000_000],
        [0],
        GRID_NS + np.where(np.arange(8000) == 4000, 3, 0),
        # Each step within a nanosecond of the mean, but the stamps drift off it.
        np.concatenate([[0], np.cumsum(np.where(np.arange(7999) < 4000, 4999, 5001))]),
        GRID_NS[::-1],
    ],
    ids=["uneven", "one sample", "one stamp 3 ns off", "drifting steps", "backwards"],
)
def test_spectrum_refuses_what_it_cannot_measure(stamps):
    index = pd.to_timedelta(np.asarray(stamps), unit="ns")
    with pytest.raises(ValueError, match="at least two samples|uniformly sampled"):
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
