"""Value ranges and time windows for the signal-analysis functions."""

from orvane.types.alias import AliasTuple
from orvane.types.timedelta import Timedelta as td

__all__ = ["around", "before", "after"]


def around(val, tol=None, tol_p=0.05):
    """Range (val - tol, val + tol); ``tol`` absolute, else ``tol_p`` of the centre."""
    # Only a centre of the time type turns its tolerance into its own type
    # (a number of seconds becomes a span). A number of any numeric type keeps
    # its tolerance: an integer type such as NumPy's would truncate it to 0.
    # Other time classes are left alone too, as they would read a plain number
    # in their own units (nanoseconds, days) rather than seconds.
    if tol is None:
        tol = abs(val * tol_p)
        if isinstance(val, td):
            tol = type(val)(tol)
        alias = "{} ± {:g}% [{}]".format(val, tol_p * 100, tol)
    else:
        try:
            tol_alias = tol.alias
        except AttributeError:
            tol_alias = None
        tol = abs(tol)
        if isinstance(val, td):
            tol = type(val)(tol)
        tol = abs(tol)
        alias = "{} ± {}".format(val, tol if tol_alias is None else tol_alias)
    return AliasTuple((val - tol, val + tol), alias=alias, child_original_str=True)


def before(t):
    """Window from the earliest time up to ``t``."""
    return (td.min, td(t))


def after(t):
    """Window from ``t`` up to the latest time."""
    return (td(t), td.max)
