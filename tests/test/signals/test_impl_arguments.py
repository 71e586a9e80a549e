"""Arguments every analysis function shares: ranges and windows given as any
pair, and shares and tolerances that cannot be judged with."""

import collections

import numpy as np
import pandas as pd
import pytest

from orvane.test.ranges import around
from orvane.test.signals import impl
from orvane.types.alias import AliasTuple
from orvane.types.timedelta import Timedelta as td

NAN = float("nan")
Named = collections.namedtuple("Named", "low high")
SIG = pd.Series([0.0, 1.0, 1.05, 0.95, 2.0, 2.05, 1.95, 2.0, 2.0, 2.0],
                index=pd.to_timedelta(np.arange(10), unit="ms"), name="S")

# Each call takes a value range `r` and a time window `w`.
CALLS = {
    "find_all": lambda r, w: impl.find_all(SIG, "at", r, during=w),
    "find": lambda r, w: impl.find(SIG, "at", r, during=w),
    "find_all_slow": lambda r, w: impl.find_all_slow(SIG, "at", r, during=w),
    "find_all_slow on pairs": lambda r, w: impl.find_all_slow(dict(SIG.items()), "outside", r),
    "find_edges": lambda r, w: impl.find_edges(SIG, 1.5, rising=True, during=w),
    "is_constant": lambda r, w: impl.is_constant(SIG, r, during=w),
    "is_step": lambda r, w: impl.is_step(SIG, r, (1.9, 2.1), w),
    "is_step during": lambda r, w: impl.is_step(SIG, (-1, 3), r, (td("1ms"), td("2ms")), w),
    "is_ramp": lambda r, w: impl.is_ramp(SIG, 0, 5, during=w),
    "is_first_order": lambda r, w: impl.is_first_order(SIG, 1, 0, 2, 5, w, 1),
    "follows_reference": lambda r, w: impl.follows_reference(SIG, SIG, 0.1, during=w),
    "stepinfo": lambda r, w: impl.stepinfo(SIG, 5, None, r, w, None, None, None),
}
PAIR_KINDS = {
    "named tuple": Named._make,
    "aliased tuple": lambda pair: AliasTuple(pair, alias="band", child_original_str=True),
}


def essence(outcome):
    if isinstance(outcome, impl.AnalysisResult):
        return outcome.result, outcome.msg, outcome.spans
    if isinstance(outcome, pd.Index):
        return list(outcome)
    if isinstance(outcome, impl.StepInfo):
        return outcome.rise_time, outcome.ss_duration, outcome.ss_average
    return outcome


@pytest.mark.parametrize("kind", PAIR_KINDS)
@pytest.mark.parametrize("call", CALLS)
def test_any_pair_serves_as_range_and_window(call, kind):
    value, window = (0.9, 1.1), (td("1ms"), td("8ms"))
    make = PAIR_KINDS[kind]
    expected = essence(CALLS[call](value, window))
    assert essence(CALLS[call](make(value), make(window))) == expected


def test_aliased_ranges_keep_their_text_in_titles():
    r = impl.is_constant(SIG, around(1.0, 0.1), strictness=0.1)
    assert r.result is True
    assert r.title == "is_constant signal=S at_value=1.0 ± 0.1 [(0.9, 1.1)] during=None strictness=0.1"
    assert "from_value=band [(0.9, 1.1)]" in impl.is_step(
        SIG, PAIR_KINDS["aliased tuple"]((0.9, 1.1)), 2, (0.002, 0.004)).title


def judge_with(name, strictness=1, time_tol=0):
    if name == "is_step":
        return impl.is_step(SIG, (-1, 3), (-1, 3), (0.001, 0.002), strictness=strictness)
    if name == "is_constant":
        return impl.is_constant(SIG, (-1, 3), strictness=strictness)
    if name == "is_ramp":
        return impl.is_ramp(SIG, 0, 5, strictness=strictness, time_tol=time_tol)
    if name == "is_first_order":
        return impl.is_first_order(SIG, 1, 0, 2, 5, None, strictness, time_tol)
    if name == "follows_reference":
        return impl.follows_reference(SIG, SIG, 0.1, strictness=strictness, time_tol=time_tol)
    result = impl.AnalysisResult(SIG, "t")
    return impl._follows_reference(SIG, SIG, 0.1, strictness, result, time_tol)


JUDGES = ["is_step", "is_constant", "is_ramp", "is_first_order", "follows_reference",
          "_follows_reference"]


@pytest.mark.parametrize("name", JUDGES)
def test_nan_strictness_is_refused(name):
    # Every share compares false with NaN: it would pass any signal.
    assert judge_with(name).result is True
    with pytest.raises(ValueError, match="strictness"):
        judge_with(name, strictness=NAN)


TIME_TOL_TEXTS = {
    "is_ramp": "'time_tol' argument should be positive number.",
    "is_first_order": "time_tol should be positive number.",
    "follows_reference": "'time_tol' argument should be positive number.",
}


@pytest.mark.parametrize("time_tol", [NAN, float("inf")])
@pytest.mark.parametrize("name", sorted(TIME_TOL_TEXTS))
def test_time_tolerance_must_be_finite(name, time_tol):
    with pytest.raises(ValueError) as info:
        judge_with(name, time_tol=time_tol)
    assert str(info.value) == TIME_TOL_TEXTS[name]


def test_step_without_window_names_the_argument():
    with pytest.raises(TypeError, match="'at_t'"):
        impl.is_step(SIG, 0, 2, None)
