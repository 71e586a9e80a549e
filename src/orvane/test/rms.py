"""Stand-in of the platform's RMS module."""

import numpy as np
import pandas as pd

__all__ = ["rms", "average"]


def _values(signal):
    if not isinstance(signal, pd.Series):
        raise TypeError("Expected a captured signal (a pandas Series).")
    if signal.empty:
        raise ValueError("An empty signal has no RMS or average value.")
    return signal.to_numpy(dtype=np.float64)


def rms(signal):
    """Root mean square of all samples."""
    return float(np.sqrt(np.mean(np.square(_values(signal)))))


def average(signal):
    """Mean of all samples."""
    return float(np.mean(_values(signal)))
