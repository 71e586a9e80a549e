"""Figures of captured signals, step responses, spectra and phasor sets."""

import matplotlib.pyplot as plt
import warnings
import io
import time
import os
import peakutils
import numpy as np
import pandas as pd
from orvane.types.timedelta import Timedelta as td


def td_labels(x):
    """Time-span texts of nanosecond positions on a time axis."""
    return [str(td(t, unit="ns")) for t in x]
