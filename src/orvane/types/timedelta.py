"""Stand-in of the platform's time type.

A time span with nanosecond resolution that pandas takes as a time span.
A plain number means seconds; ``unit=`` names another unit; ``alias=`` gives
the value a display name.
"""

import numbers

import numpy as np
import pandas as pd

__all__ = ["Timedelta"]


class Timedelta(pd.Timedelta):
    """Time span; numbers without a unit are seconds."""

    def __new__(cls, value=0, unit=None, alias=None, **kwargs):
        if (
            unit is None
            and not kwargs
            and isinstance(value, (numbers.Real, np.number))
            and not isinstance(value, (bool, np.bool_, np.timedelta64))
        ):
            unit = "s"
        if unit is None:
            span = pd.Timedelta(value, **kwargs)
        else:
            span = pd.Timedelta(value, unit=unit, **kwargs)
        if span is pd.NaT:
            raise ValueError("a time span cannot be NaT")
        # Keep nanosecond resolution whatever resolution pandas inferred.
        self = super().__new__(cls, span.as_unit("ns").value, unit="ns")
        if alias is not None:
            self.alias = alias
        return self

    def __str__(self):
        return _short_text(self.value)

    def __repr__(self):
        return "Timedelta('{}')".format(_short_text(self.value))

    def __format__(self, spec):
        return format(str(self), spec)

    def __reduce__(self):
        return (_restore, (self.value, self.__dict__.get("alias")))


_UNITS = ((1_000_000_000, "s"), (1_000_000, "ms"), (1_000, "us"), (1, "ns"))


def _short_text(ns):
    """Exact short text of a span in the largest unit it fills: 80ms, 82.5ms, 1s."""
    if ns == 0:
        return "0s"
    sign = "-" if ns < 0 else ""
    magnitude = abs(ns)
    for size, unit in _UNITS:
        if magnitude >= size:
            whole, part = divmod(magnitude, size)
            digits = len(str(size)) - 1
            fraction = str(part).rjust(digits, "0").rstrip("0") if digits else ""
            return "{}{}{}{}".format(sign, whole, "." + fraction if fraction else "", unit)


def _restore(ns, alias):
    return Timedelta(ns, unit="ns", alias=alias)


def _keeping_class(name):
    base = getattr(pd.Timedelta, name)

    def method(self, *args):
        result = base(self, *args)
        # pandas hands back its own class; a span computed from time values
        # stays a time value (so that, for instance, its class converts numbers).
        return Timedelta(result) if type(result) is pd.Timedelta else result

    method.__name__ = name
    method.__qualname__ = "Timedelta." + name
    return method


for _name in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
              "__truediv__", "__mod__", "__neg__", "__pos__", "__abs__"):
    setattr(Timedelta, _name, _keeping_class(_name))
del _name


Timedelta.min = Timedelta(pd.Timedelta.min)
Timedelta.max = Timedelta(pd.Timedelta.max)
