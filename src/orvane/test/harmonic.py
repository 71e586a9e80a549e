"""Stand-in of the platform's frequency-content module: the spectrum of a
uniformly sampled signal and its total harmonic distortion."""

import numpy as np
import pandas as pd

__all__ = ["FrequencyContent", "frequency_content", "thd"]

# How far a stamp of a uniform grid may lie off the line of its mean step.
# Stamps made from seconds, as pd.to_timedelta(k / rate, unit="s") makes them,
# are each their time to about a nanosecond (at 200 kHz the steps are 4,999,
# 5,000 and 5,001 ns), and so are the first and last, which set the line.
_ROUNDING_NS = 2.0


class FrequencyContent(object):
    """One-sided spectrum: ``freqs`` in Hz and the complex ``fft`` amplitude
    of each (its magnitude is the peak value of that component)."""

    def __init__(self, freqs, fft, name=None):
        self.freqs = freqs
        self.fft = fft
        self.name = name

    def magnitude_at(self, frequency):
        return float(abs(self.fft[int(np.argmin(np.abs(self.freqs - frequency)))]))


def _sample_step(signal):
    if not isinstance(signal, pd.Series) or not isinstance(signal.index, pd.TimedeltaIndex):
        raise TypeError("Expected a captured signal on a time-span index.")
    if len(signal) < 2:
        raise ValueError("A spectrum needs at least two samples.")
    stamps = signal.index.as_unit("ns").asi8
    offsets = stamps - stamps[0]
    step = offsets[-1] / (len(stamps) - 1)
    # A grid whose stamps differ from the mean step's only by their rounding
    # to whole nanoseconds is uniform; a stamp further off, or steps that
    # drift, are uneven sampling.
    if (step <= 0 or np.diff(stamps).min() <= 0
            or np.abs(offsets - step * np.arange(len(stamps))).max() > _ROUNDING_NS):
        raise ValueError("A spectrum needs uniformly sampled data.")
    return step * 1e-9


def frequency_content(signal, max_frequency=None):
    """Spectrum of ``signal`` up to ``max_frequency`` Hz (all of it when None)."""
    dt = _sample_step(signal)
    values = signal.to_numpy(dtype=np.float64)
    n = len(values)
    fft = np.fft.rfft(values) / n
    fft[1:] *= 2.0
    if n % 2 == 0:
        # The Nyquist bin has no mirror image.
        fft[-1] /= 2.0
    freqs = np.fft.rfftfreq(n, dt)
    if max_frequency is not None:
        keep = freqs <= max_frequency
        freqs, fft = freqs[keep], fft[keep]
    return FrequencyContent(freqs, fft, signal.name)


def thd(signal, fundamental, harmonics=40):
    """Total harmonic distortion in percent of the component at ``fundamental`` Hz."""
    content = frequency_content(signal)
    base = content.magnitude_at(fundamental)
    if base == 0:
        raise ValueError("The signal has no component at {} Hz.".format(fundamental))
    top = content.freqs[-1]
    parts = [content.magnitude_at(k * fundamental) for k in range(2, harmonics + 1)
             if k * fundamental <= top]
    return 100.0 * float(np.sqrt(np.sum(np.square(parts)))) / base
