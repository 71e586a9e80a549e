"""Region, edge and first-reach search and the step verdict."""

from common import Case, capture

from orvane.test.signals import impl
from orvane.types.timedelta import Timedelta as td
from reference import signals as ref


def _signal(n):
    return (capture(n),)


def _step_args(n):
    s = capture(n)
    mid = s.index[n // 2]
    return (s, (-0.1, 0.1), (4.9, 5.1), (mid - td("2us"), mid + td("2us")))


CASES = [
    Case("find_all rise", lambda s: impl.find_all(s, "above", 2.5, "below"),
         lambda s: ref.find_all(s, "above", 2.5, "below"), _signal),
    Case("find_all at", lambda s: impl.find_all(s, "at", (-0.1, 0.1)),
         lambda s: ref.find_all(s, "at", (-0.1, 0.1)), _signal),
    Case("find_edges", lambda s: impl.find_edges(s, 2.5, rising=True, falling=True),
         lambda s: ref.find_edges(s, 2.5, rising=True, falling=True), _signal),
    Case("find", lambda s: impl.find(s, "above", 2.5, "below"),
         lambda s: ref.find(s, "above", 2.5, "below"), _signal),
    Case("find_all_slow", lambda s: impl.find_all_slow(s, "above", 2.5, "below"),
         lambda s: ref.find_all_slow(s, "above", 2.5, "below"), _signal,
         max_reference_size=10**6),
    Case("is_step", lambda *a: impl.is_step(*a), lambda *a: ref.is_step(*a), _step_args),
]
