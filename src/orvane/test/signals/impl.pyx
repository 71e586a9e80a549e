# cython: language_level=3
"""Searching and judging captured signals: regions, edges, shape predicates,
verdicts with their figures, assertions and step-response metrics."""

import pandas as pd
from orvane.types.timedelta import Timedelta as td
import orvane.test
from orvane.test import check_if_internal_capture
import orvane.utils as utils
import orvane.utils.plotting as plotting
import orvane.test.signals
import matplotlib.pyplot as plt
import textwrap
import collections
import inspect
import itertools
import numpy as np
import logging
import attr

logger = logging.getLogger(__name__)


# ---------------------------------------------------------------------------
# Helpers shared by the searches and predicates (not module attributes)
# ---------------------------------------------------------------------------

cdef str _format_title(object name, object params):
    """Call title from a function name and its (parameter, value) pairs."""
    text = "{}".format(name)
    for pname, value in params:
        if pname == "self":
            continue
        if isinstance(value, pd.Series):
            vtext = "{}".format(value.name)
        else:
            vtext = str(value)
        text = "{} {}={}".format(text, pname, vtext)
    return text


# Characters that Windows or POSIX refuse in a file name, and control characters.
cdef dict _UNSAFE_IN_FILE_NAME = {
    ord(c): "_" for c in '<>:"/\\|?*' + "".join(map(chr, range(32))) + "\x7f"
}


cdef str _safe_file_name(str name):
    name = name.translate(_UNSAFE_IN_FILE_NAME)
    # Windows drops a trailing dot or blank from a file name.
    stripped = name.rstrip(". ")
    return stripped + "_" * (len(name) - len(stripped))


cdef str _call_title(str name, list params):
    """Call title of a predicate: ``params`` holds its (parameter, value)
    pairs in declaration order, as they stand when its verdict is made."""
    return _format_title(name, params)


cdef tuple _window_step(object during, object signal):
    """The window step: ``during`` validated against the signal's index and
    the signal cut to it, both ends included. Returns (during, signal)."""
    if during is None:
        return during, signal
    if not isinstance(during, (list, tuple)):
        raise Exception(
            "'During' argument should be two-value iterable that represents valid time interval."
        )
    during = utils.validate_range(during, signal.index, type_cast=td, limit=True)
    if isinstance(signal, pd.Series):
        return during, signal.loc[during[0]:during[1]]
    return during, signal[during[0]:during[1]]


cdef list _ALLOWED_REGIONS = ["at", "above", "below", "outside"]


cdef _check_regions(object region, object from_region):
    if region not in _ALLOWED_REGIONS or (
        from_region is not None and from_region not in _ALLOWED_REGIONS
    ):
        raise ValueError(
            "Allowed regions are {}. Used {} {} instead.".format(
                _ALLOWED_REGIONS, region, from_region
            )
        )


# ---------------------------------------------------------------------------
# Module functions and classes
# ---------------------------------------------------------------------------

def _float(td_val, /):
    """A time as a floating-point count of nanoseconds."""
    # pandas may hold a span in a coarser unit than nanoseconds.
    return float(np.timedelta64(td_val.to_timedelta64(), "ns"))


def _get_func_with_args_str(frame, /):
    """Call title of the function running in ``frame``: its name followed by
    ' name=value' for each of its parameters."""
    name = inspect.getframeinfo(frame)[2]
    args = inspect.getargvalues(frame)
    return _format_title(name, [(arg, args.locals[arg]) for arg in args.args])


def _calc_transition_region(from_range, to_range):
    """The band between two value ranges: (lowest bound, highest bound)."""
    joined = tuple(from_range) + tuple(to_range)
    return (min(joined), max(joined))


class AnalysisResult(object):
    """What the analysis functions return: the verdict with its explanation
    and the data of its figure. Instead of reading ``result``, a test may
    compare the object itself with True."""

    def __init__(self, series, title):
        self.series = series
        self.title = title
        self.refsig = None
        self.spans = {}
        self.duringspans = {}
        self.vlines = {}
        self.hlines = {}
        self.msg = None
        self.result = None

    def __bool__(self):
        return self.result

    def __nonzero__(self):
        return self.__bool__()

    def __eq__(self, other):
        return bool(self) == bool(other)

    def __repr__(self):
        return "{}: AnalysisResult({})".format(self.result, self.title)

    def _filename_from_title(self):
        """The title made usable as a file name."""
        name = (
            self.title.replace("(", "[")
            .replace(")", "]")
            .replace(" ", "_")
            .replace(",", "_and_")
            .replace("=", "_")
        )
        return _safe_file_name(name)

    # plot: the analysis figure.


# assert_analysis


# find


# find_all_slow


# find_all


# find_edges


# is_constant


# is_first_order


# is_step


# is_ramp


# follows_reference


# _follows_reference


# assert_is_step, assert_is_constant, assert_is_first_order,
# assert_follows_reference, assert_is_ramp


# StepInfo


# stepinfo
