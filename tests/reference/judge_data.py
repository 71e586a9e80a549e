"""Captured signals for the analysis tests: the capture builder, and
hypothesis strategies of awkward captures (uneven grids, NaN, values exactly
on band edges, single samples, microsecond indexes)."""

import numpy as np
import pandas as pd
from hypothesis import strategies as st

# Values on a 0.5 grid, so that a reference value plus or minus a tolerance
# from TOLS lands exactly on other sample values: band edges are hit exactly.
GRID_VALUES = [-1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5]
TOLS = [0, 0.5, 1.0]


def capture(values, times=None, name="Vout", unit="s", dtype=np.float64):
    """The analysis tests' one capture builder: a series of `values` as
    `dtype` (None: as pandas infers it) at `times` in `unit` (default 0, 1,
    2 ...)."""
    if times is None:
        times = np.arange(len(values))
    return pd.Series(values, index=pd.to_timedelta(times, unit=unit), name=name, dtype=dtype)


def sample_values(allow_nan=True):
    choices = st.sampled_from(GRID_VALUES + ([np.nan] if allow_nan else []))
    return st.one_of(choices, st.floats(-3, 3, allow_nan=False), choices)


@st.composite
def stamps(draw, min_size=1, max_size=40):
    """Strictly ascending nanosecond stamps in multiples of 1 us, often on an
    even grid, sometimes uneven."""
    n = draw(st.integers(min_size, max_size))
    if draw(st.booleans()):
        step = draw(st.sampled_from([1, 10, 100, 1000]))
        start = draw(st.integers(0, 50))
        return (np.arange(n, dtype=np.int64) * step + start) * 1000
    steps = draw(st.lists(st.integers(1, 2000), min_size=n, max_size=n))
    return np.cumsum(np.asarray(steps, dtype=np.int64)) * 1000


@st.composite
def captures(draw, min_size=1, max_size=40, allow_nan=True, name="Vout"):
    """A capture on a nanosecond or a microsecond index."""
    t = draw(stamps(min_size, max_size))
    values = draw(st.lists(sample_values(allow_nan), min_size=len(t), max_size=len(t)))
    index = pd.to_timedelta(t, unit="ns")
    if draw(st.booleans()):
        index = index.as_unit("us")
    return pd.Series(np.asarray(values, dtype=np.float64), index=index, name=name)
