import numpy as np
import pandas as pd
import pytest


def series(values, name="V", step_ms=1, times_ms=None, dtype=None):
    """A capture with samples every ``step_ms`` milliseconds (or at ``times_ms``)."""
    if times_ms is None:
        times_ms = np.arange(len(values)) * step_ms
    index = pd.to_timedelta(np.asarray(times_ms, dtype=np.int64), unit="ms")
    return pd.Series(values, index=index, name=name, dtype=dtype)


@pytest.fixture
def make_series():
    return series
