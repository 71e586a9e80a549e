"""The compiled searches and the step verdict agree with the pandas reference
on random signals, and on every short signal."""

import itertools

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, example, given, settings, strategies as st

from orvane.test.signals.impl import find, find_all, find_all_slow, find_edges, is_step
from orvane.types.timedelta import Timedelta as td
from reference import signals as ref

SETTINGS = settings(max_examples=250, deadline=None,
                    suppress_health_check=[HealthCheck.too_slow])

# Values on a small grid, so that samples often lie exactly on band edges.
GRID = [0.0, 1.0, 2.0, 2.5, 3.0, 4.0, 5.0]
NAN = float("nan")
REGIONS = ["at", "above", "below", "outside"]
UNITS = {"ns": 1, "us": 1000, "ms": 1000000}


@st.composite
def signals(draw, allow_nan=True):
    pool = GRID + ([NAN] if allow_nan else [])
    unit = draw(st.sampled_from(sorted(UNITS)))
    if draw(st.integers(0, 3)) == 0:
        # Long: flat with a few samples elsewhere, often past the first
        # blocks of 1024 samples that the searches scan.
        n = draw(st.integers(1000, 3100))
        values = [draw(st.sampled_from(pool))] * n
        for spot, value in draw(st.lists(st.tuples(st.integers(0, n - 1), st.sampled_from(pool)),
                                         max_size=4)):
            values[spot] = value
        steps = [1] * n
    else:
        n = draw(st.integers(0, 30))
        steps = draw(st.lists(st.integers(0, 3), min_size=n, max_size=n))  # uneven, repeats
        values = draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n))
    ticks = np.cumsum(steps, dtype=np.int64) * (1000000 // UNITS[unit])
    dtype = draw(st.sampled_from(["float64", "float64", "float32", "int64"]))
    if dtype == "int64":
        values = [int(v) for v in values if v == v] + [0] * sum(v != v for v in values)
    index = pd.TimedeltaIndex(np.asarray(ticks).astype("m8[{}]".format(unit)))
    return pd.Series(np.asarray(values, dtype=dtype), index=index, name="S")


value_ranges = st.one_of(
    st.sampled_from(GRID),
    st.tuples(st.sampled_from(GRID), st.sampled_from(GRID)).map(lambda p: tuple(sorted(p))),
)

# Times in milliseconds on the signals' grid and beyond it, plus open ends.
moments = st.one_of(
    st.integers(-5, 100).map(lambda k: td(k, unit="ms")),
    st.integers(-5, 100).map(lambda k: td(k * 500, unit="us")),
    st.sampled_from([td.min, td.max]),
)
windows = st.tuples(moments, moments).map(lambda p: tuple(sorted(p)))


def outcome(func, *args, **kwargs):
    try:
        return "ok", func(*args, **kwargs)
    except Exception as err:  # the same error is expected from both
        return "error", type(err), str(err)


def same_index(a, b):
    assert a[0] == b[0], (a, b)
    if a[0] == "ok":
        pd.testing.assert_index_equal(a[1], b[1], exact=True, check_freq=True)
    else:
        assert a == b


@SETTINGS
@given(signals(), st.sampled_from(REGIONS), st.sampled_from(REGIONS + [None]), value_ranges,
       st.none() | windows)
def test_find_all(signal, region, from_region, value, during):
    same_index(outcome(find_all, signal, region, value, from_region, during),
               outcome(ref.find_all, signal, region, value, from_region, during))


@SETTINGS
@given(signals(), st.sampled_from(GRID + [NAN, 2.25]), st.booleans(), st.booleans(),
       st.none() | windows)
def test_find_edges(signal, value, rising, falling, during):
    same_index(outcome(find_edges, signal, value, rising, falling, during),
               outcome(ref.find_edges, signal, value, rising, falling, during))


@SETTINGS
@given(signals(), st.sampled_from(REGIONS), st.sampled_from(REGIONS + [None]), value_ranges,
       st.none() | windows, st.booleans())
def test_find_all_slow(signal, region, from_region, value, during, only_first):
    expected = outcome(ref.find_all_slow, signal, region, value, from_region, during, only_first)
    same_index(outcome(find_all_slow, signal, region, value, from_region, during, only_first),
               expected)
    # The same pairs handed over as a plain dict are walked by the same rules.
    if during is None and signal.index.is_unique:
        same_index(outcome(find_all_slow, dict(signal.items()), region, value, from_region,
                           None, only_first),
                   outcome(ref.find_all_slow, signal, region, value, from_region, None,
                           only_first))


BAND_SAMPLES = [1.0, 2.0, 3.0, 4.0, 5.0, NAN]  # below, on either edge of, inside, above (2, 4)


@pytest.mark.parametrize("length, value, alphabet", [
    (1, (2, 4), BAND_SAMPLES),
    (2, (2, 4), BAND_SAMPLES),
    (3, (2, 4), BAND_SAMPLES),
    # A single threshold, where a sample on it sides with the region that a
    # transition leaves.
    (3, 3, [2.0, 3.0, 4.0, NAN]),
    # Four samples: a run inside the band between two others, for the walk.
    (4, (2, 4), [1.0, 3.0, 5.0, NAN]),
])  # fmt: skip
def test_every_short_signal_follows_the_region_rules(length, value, alphabet):
    # Every order: a region at the start, in the middle or at the end, a
    # single sample, NaN next to each.
    for values in itertools.product(alphabet, repeat=length):
        signal = pd.Series(values, index=pd.to_timedelta(np.arange(length), unit="ms"),
                           name="S")
        for region, from_region in itertools.product(REGIONS, REGIONS + [None]):
            args = (signal, region, value, from_region)
            if length < 4:
                same_index(outcome(find_all, *args), outcome(ref.find_all, *args))
            for only_first in (False, True):
                same_index(outcome(find_all_slow, *args, None, only_first),
                           outcome(ref.find_all_slow, *args, None, only_first))


@SETTINGS
@given(signals(), st.sampled_from(REGIONS), st.sampled_from(REGIONS + [None]), value_ranges,
       st.none() | windows)
def test_find_is_first_of_find_all(signal, region, from_region, value, during):
    got = outcome(find, signal, region, value, from_region, during)
    expected = outcome(ref.find, signal, region, value, from_region, during)
    assert got[0] == expected[0]
    if got[0] == "ok":
        assert got[1] == expected[1] and type(got[1]) is td
    else:
        assert got[1:] == expected[1:]


# A pre-trigger capture on a millisecond index whose step window starts
# exactly on a negative sample, the first one in the from band.
PRE_TRIGGER = pd.Series([9.0, 0.0, 0.0, 5.0, 5.0],
                        index=pd.TimedeltaIndex(np.arange(-3, 2).astype("m8[ms]")), name="S")


@SETTINGS
@example(PRE_TRIGGER, 0.0, 5.0, (td(-2, unit="ms"), td(0, unit="ms")), None, 1, True)
@given(signals(), value_ranges, value_ranges, windows, st.none() | windows,
       st.sampled_from([1, 0.9, 0.5, 0]), st.booleans())
def test_is_step(signal, from_value, to_value, at_t, during, strictness, find_start):
    got = outcome(is_step, signal, from_value, to_value, at_t, during, strictness, find_start)
    expected = outcome(ref.is_step, signal, from_value, to_value, at_t, during, strictness,
                       find_start)
    assert got[0] == expected[0], (got, expected)
    if got[0] == "error":
        if expected[2] != "empty":
            assert got[1:] == expected[1:]
        else:
            assert issubclass(got[1], IndexError) and issubclass(got[1], ValueError)
            assert "has no samples" in got[2]
        return
    r, e = got[1], expected[1]
    assert r.result is e.result
    assert r.msg == e.msg
    assert r.spans == e.spans
