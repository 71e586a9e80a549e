"""A stretch without samples to judge: every predicate, assertion and
stepinfo refuse it with an IndexError that names the signal, the window asked
for and the span of the capture; the searches keep their own outcomes."""

import inspect

import numpy as np
import pandas as pd
import pytest

import orvane.test.signals as signals
from orvane.test.ranges import around
from orvane.test.signals import impl
from reference.judge_data import capture

# 5 ms at 0.1 ms: 0 V, then 12 V from 2.5 ms on.
SIG = capture(np.r_[np.zeros(25), np.full(25, 12.0)], times=np.arange(50) / 10, unit="ms")
EMPTY = SIG.iloc[:0]
OUTSIDE = (0.1, 0.2)  # seconds: far past the capture's end
SPAN = "the capture spans 0s to 4.9ms"

# Each judging call of the package, given the signal and a window; stepinfo
# twice, for its two windows.
CALLS = {
    "is_constant": lambda s, d: signals.is_constant(s, around(12, tol=0.1), during=d),
    "is_step": lambda s, d: signals.is_step(s, 0, 12, (0.002, 0.003), during=d),
    "is_ramp": lambda s, d: signals.is_ramp(s, 0, 0.1, during=d),
    "is_first_order": lambda s, d: signals.is_first_order(s, 0.001, 0, 12, 0.1, d, 1),
    "follows_reference": lambda s, d: signals.follows_reference(s, SIG, 0.1, during=d),
    "assert_is_constant": lambda s, d: signals.assert_is_constant(s, around(12, tol=0.1), d),
    "assert_is_step": lambda s, d: signals.assert_is_step(s, 0, 12, (0.002, 0.003), d),
    "assert_is_ramp": lambda s, d: signals.assert_is_ramp(s, 0, 0.1, d),
    "assert_is_first_order": lambda s, d: signals.assert_is_first_order(
        s, 0.001, 0, 12, 0.1, d, 1),
    "assert_follows_reference": lambda s, d: signals.assert_follows_reference(s, SIG, 0.1, d),
    "stepinfo": lambda s, d: signals.stepinfo(s, 5, None, (0.1, 0.9), None, None, None,
                                              None if d is None else d[0]),
    "stepinfo ss_during": lambda s, d: signals.stepinfo(s, 5, None, (0.1, 0.9), d, None, None,
                                                        None),
}

# What the message must say besides the signal's name.
WINDOW_TEXT = {"stepinfo": "from evaluate_from_time=100ms on",
               "stepinfo ss_during": "ss_during=(100ms, 200ms)"}

CASES = [pytest.param(name, SIG, OUTSIDE,
                      [WINDOW_TEXT.get(name, "during=(100ms, 200ms)"), SPAN],
                      id=name + "-window outside")
         for name in CALLS] + [
    pytest.param(name, EMPTY, None, ["the capture is empty"], id=name + "-empty")
    for name in CALLS if name != "stepinfo ss_during"
] + [
    pytest.param("is_constant", EMPTY.rename(None), OUTSIDE,
                 ["the unnamed signal", "during=(100ms, 200ms)", "the capture is empty"],
                 id="unnamed"),
]


@pytest.mark.parametrize("name, signal, during, expected", CASES)
def test_no_samples_to_judge_is_a_clear_index_error(name, signal, during, expected):
    with pytest.raises(IndexError) as info:
        CALLS[name](signal, during)
    message = str(info.value)
    assert message.startswith(name.split()[0].removeprefix("assert_") + ": ")
    if signal.name is not None:
        assert "signal 'Vout' has no samples" in message
    for text in expected:
        assert text in message, message


# The searches have outcomes of their own for a stretch without samples: an
# empty index, or find's failure to reach the region.
SEARCHES = {
    "find_all": (lambda s, d: impl.find_all(s, "at", 12, during=d), "empty"),
    "find_all_slow": (lambda s, d: impl.find_all_slow(s, "at", 12, during=d), "empty"),
    "find_edges": (lambda s, d: impl.find_edges(s, 6, rising=True, during=d), "empty"),
    "find": (lambda s, d: impl.find(s, "at", 12, during=d), AssertionError),
}


@pytest.mark.parametrize("signal, during", [(SIG, OUTSIDE), (EMPTY, None)],
                         ids=["window outside", "empty"])
@pytest.mark.parametrize("name", sorted(SEARCHES))
def test_searches_keep_their_outcome_without_samples(name, signal, during):
    search, outcome = SEARCHES[name]
    if outcome == "empty":
        assert isinstance(search(signal, during), pd.TimedeltaIndex)
        assert search(signal, during).empty
    else:
        with pytest.raises(outcome, match="doesn't reach specified region"):
            search(signal, during)


def test_every_public_function_has_its_case():
    public = {
        name for module in (signals, impl) for name, f in vars(module).items()
        if not name.startswith("_") and inspect.isroutine(f)
        and getattr(f, "__module__", None) == impl.__name__
    }
    covered = {name.split()[0] for name in CALLS} | set(SEARCHES) | {"assert_analysis"}
    assert public == covered
