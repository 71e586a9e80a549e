"""Stand-in of the platform's capture module.

There is no device: ``start_capture`` synthesises the requested signals at
once from the sources set through the HIL API stand-in (sine sources by their
RMS value, frequency and phase in degrees, constant sources by their value),
and ``get_capture_results`` returns them as a table with one column per
signal on a nanosecond time index.
"""

import numpy as np
import pandas as pd

from orvane.api import hil

__all__ = [
    "start_capture",
    "capture_running",
    "wait_capture_finish",
    "get_capture_results",
]

_capture = {"table": None}


def _waveform(name, t):
    settings = hil._state["sources"].get(name)
    if settings is None:
        raise ValueError("Cannot capture unknown signal {!r}.".format(name))
    if settings["kind"] == "constant":
        return np.full(len(t), settings["value"])
    amplitude = settings["rms"] * np.sqrt(2.0)
    return amplitude * np.sin(2.0 * np.pi * settings["frequency"] * t + np.radians(settings["phase"]))


def start_capture(duration, rate, signals):
    """Capture ``signals`` for ``duration`` seconds at ``rate`` samples per second."""
    if duration <= 0 or rate <= 0:
        raise ValueError("A capture needs a positive duration and rate.")
    count = int(round(duration * rate))
    step_ns = int(round(1e9 / rate))
    if count < 1 or step_ns < 1:
        raise ValueError("A capture needs at least one sample of at least 1 ns.")
    ticks = np.arange(count, dtype=np.int64) * step_ns
    t = ticks * 1e-9
    table = pd.DataFrame(
        {name: _waveform(name, t) for name in signals},
        index=pd.TimedeltaIndex(ticks.view("m8[ns]")),
    )
    _capture["table"] = table
    return True


def capture_running():
    return False


def wait_capture_finish():
    return _capture["table"] is not None


def get_capture_results(wait_capture=False):
    """The table of the last capture."""
    table = _capture["table"]
    if table is None:
        raise ValueError("No capture was started.")
    return table.copy()
