"""The searches scan samples in blocks of 1024: signals around that length whose
only hit lies at a block end or in a later block, against the pandas reference."""

import numpy as np
import pandas as pd
import pytest

from orvane.test.signals.impl import find, find_all, find_edges, is_step
from reference import signals as ref

LENGTHS = [1023, 1024, 1025, 3001]
# The ends and starts of the first blocks, and the last sample.
SPOTS = [0, 1022, 1023, 1024, 1025, 2047, 2048, 3000]
# Flat at the first value with a single sample of the second: regions of the
# band (2, 4), crossings of 4, 3 and 2 (a sample on the threshold).
SPIKES = [(3, 5), (3, 1), (5, 3), (1, 3)]
SEARCHES = [
    ("at", None, (2, 4)),
    ("above", None, (2, 4)),
    ("below", None, (2, 4)),
    ("outside", "at", (2, 4)),
    ("at", "above", (2, 4)),
    ("above", "below", 3),
    ("below", "above", 3),
]


def spiked(n, spot, fill, spike, dtype):
    values = np.full(n, fill, dtype=dtype)
    values[spot] = spike
    index = pd.to_timedelta(np.arange(n, dtype=np.int64), unit="us")
    return pd.Series(values, index=index, name="S")


def cases():
    for n in LENGTHS:
        for spot in SPOTS:
            if spot < n:
                for fill, spike in SPIKES:
                    yield n, spot, fill, spike


@pytest.mark.parametrize("dtype", ["float64", "float32", "int64"])
def test_searches_find_a_lone_hit_at_every_block_end(dtype):
    for n, spot, fill, spike in cases():
        s = spiked(n, spot, fill, spike, dtype)
        where = (n, spot, fill, spike)
        for region, from_region, value in SEARCHES:
            expected = ref.find_all(s, region, value, from_region)
            pd.testing.assert_index_equal(find_all(s, region, value, from_region), expected,
                                          obj=str(where))
            if len(expected):
                assert find(s, region, value, from_region) == expected[0], where
            else:
                with pytest.raises(AssertionError):
                    find(s, region, value, from_region)
        for threshold in (4, 3, 2):
            for rising, falling in ((True, False), (False, True), (True, True)):
                pd.testing.assert_index_equal(
                    find_edges(s, threshold, rising, falling),
                    ref.find_edges(s, threshold, rising, falling),
                    obj=str(where),
                )


def test_step_start_and_count_at_every_block_end():
    for n, spot, fill, spike in cases():
        s = spiked(n, spot, fill, spike, "float64")
        last = s.index[-1]
        # The from band holds the spike only: the search for the start has to
        # find it; the verdict then counts every sample after it.
        for from_value, to_value in (((spike, spike), (fill, fill)), ((0, 6), (spike, spike))):
            got = is_step(s, from_value, to_value, (last, last))
            expected = ref.is_step(s, from_value, to_value, (last, last))
            assert (got.result, got.msg, got.spans) == (
                expected.result, expected.msg, expected.spans), (n, spot, fill, spike)
