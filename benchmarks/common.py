"""What a benchmark module exports, and the captures the cases run on.

A module ``bench_*.py`` in this folder exports ``CASES``, a list of
:class:`Case`. ``run.py`` finds them all.
"""

from typing import Callable, NamedTuple, Optional

import numpy as np
import pandas as pd


class Case(NamedTuple):
    name: str
    package: Callable          # called as package(*build(n))
    reference: Callable        # called as reference(*build(n))
    build: Callable            # n -> tuple of arguments
    # The reference is skipped above this many samples (a per-sample Python loop).
    max_reference_size: Optional[int] = None


def capture(n, name="V", seed=1):
    """A noisy step from 0 to 5 at the middle of n samples, one per microsecond."""
    rng = np.random.default_rng(seed)
    values = np.where(np.arange(n) < n // 2, 0.0, 5.0) + rng.normal(0.0, 0.02, n)
    index = pd.TimedeltaIndex((np.arange(n, dtype=np.int64) * 1000).view("m8[ns]"))
    return pd.Series(values, index=index, name=name)


def input_bytes(args):
    """Bytes of the samples and time stamps of the Series among the arguments."""
    return sum(a.memory_usage(index=True, deep=False) for a in args if isinstance(a, pd.Series))
