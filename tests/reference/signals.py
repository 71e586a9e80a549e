"""The search and step rules written plainly with pandas, one whole-column
operation at a time, as the oracle for the compiled module.

A missing sample (NaN) lies in no region, never crosses a threshold and is
outside every step band.
"""

from types import SimpleNamespace

import pandas as pd

from orvane.test import check_if_internal_capture
from orvane.types.timedelta import Timedelta as td
from orvane.utils import validate_range

ALLOWED_REGIONS = ["at", "above", "below", "outside"]


def window_step(during, signal):
    if during is None:
        return during, signal
    if not isinstance(during, (list, tuple)):
        raise Exception(
            "'During' argument should be two-value iterable that represents valid time interval."
        )
    during = validate_range(during, signal.index, type_cast=td, limit=True)
    return during, signal.loc[during[0]:during[1]]


def check_regions(region, from_region):
    if region not in ALLOWED_REGIONS or (
        from_region is not None and from_region not in ALLOWED_REGIONS
    ):
        raise ValueError(
            "Allowed regions are {}. Used {} {} instead.".format(
                ALLOWED_REGIONS, region, from_region
            )
        )


def find_all(signal, region, value, from_region=None, during=None):
    signal = check_if_internal_capture(signal)
    value = validate_range(value)
    during, signal = window_step(during, signal)
    check_regions(region, from_region)
    bel_abo = region == "above" and from_region == "below"
    abo_bel = region == "below" and from_region == "above"
    if bel_abo or abo_bel:
        if value[0] != value[1]:
            raise ValueError(
                "If checking from transitions from 'above' to 'below' or vice-versa, the value "
                "range should be a single number or tuple with same values."
            )
        v = value[1]
        if abo_bel:
            below, above = signal < v, signal >= v
        else:
            below, above = signal <= v, signal > v
    else:
        above, below = signal > value[1], signal < value[0]
    outside = above | below
    at = ~outside & signal.notna()
    masks = pd.DataFrame({"at": at, "above": above, "below": below, "outside": outside})
    mask = masks[region]
    if from_region is not None:
        mask = mask & masks[from_region].shift(1, fill_value=False)
    return signal.index[mask.to_numpy(dtype=bool)]


def find_all_slow(signal, region, value, from_region=None, during=None,
                  only_first_index=False):
    signal = check_if_internal_capture(signal)
    value = validate_range(value)
    during, signal = window_step(during, signal)
    check_regions(region, from_region)
    found = []
    prev, prev_prev = [None], [None]
    for t, x in signal.items():
        if x > value[1]:
            curr = ["above", "outside"]
        elif x < value[0]:
            curr = ["below", "outside"]
        elif value[0] <= x <= value[1]:
            curr = ["at"]
        else:
            curr = []
        if region in curr and (
            from_region is None
            or from_region in prev
            or (curr != ["at"] and prev == ["at"] and from_region in prev_prev)
        ):
            found.append(t)
            if only_first_index:
                break
        if prev != curr:
            prev_prev, prev = prev, curr
    return pd.to_timedelta(found)


def find_edges(signal, value, rising=False, falling=False, during=None):
    signal = check_if_internal_capture(signal)
    during, signal = window_step(during, signal)
    if not rising and not falling:
        raise Exception("At least one option (rising or falling) should be true.")
    df = pd.DataFrame({"signal": signal})
    df["previous"] = df["signal"].shift()
    s, p = df["signal"], df["previous"]
    if rising and falling:
        df["crossing"] = ((s >= value) & (p < value)) | ((p > value) & (s <= value))
    elif rising:
        df["crossing"] = (s >= value) & (p < value)
    else:
        df["crossing"] = (s <= value) & (p > value)
    return df.index[df["crossing"] == True]  # noqa: E712


def find(signal, region, value, from_region=None, during=None):
    times = find_all(signal, region, value, from_region, during)
    if times.empty:
        raise AssertionError(
            "Signal '{}' doesn't reach specified region ({} {}) as required.".format(
                getattr(signal, "name", None), region, value
            )
        )
    return td(times[0])


def is_step(signal, from_value, to_value, at_t, during=None, strictness=1, find_start=True):
    """The verdict of the step rule: result, msg, spans, inside and total."""
    signal = check_if_internal_capture(signal)
    from_value = validate_range(from_value)
    to_value = validate_range(to_value)
    at_t = validate_range(at_t, signal.index, type_cast=td, limit=True)
    during, signal = window_step(during, signal)
    if signal.empty:
        raise ValueError("empty")
    out = SimpleNamespace(result=None, msg=None, spans={}, inside=None, total=None)
    reached = True
    if find_start:
        try:
            # A window start before the first judged sample leaves nothing to search.
            if td(at_t[0]) < signal.index[0]:
                raise AssertionError("not reached")
            t_start = find(signal, region="at", value=from_value,
                           during=(signal.index[0], td(at_t[0])))
            signal = signal.loc[t_start:]
        except AssertionError:
            reached = False
            out.msg = "The signal never reaches 'from_value' region"
            out.result = False
    t0, t_end = signal.index[0], signal.index[-1]
    lo = min(from_value + to_value)
    hi = max(from_value + to_value)
    ns = lambda t: float(pd.Timedelta(t).as_unit("ns").value)  # noqa: E731
    out.spans["From"] = (ns(t0), ns(at_t[0]), from_value[0], from_value[1])
    out.spans["Allowed transition region"] = (ns(at_t[0]), ns(at_t[1]), lo, hi)
    out.spans["To"] = (ns(at_t[1]), ns(t_end), to_value[0], to_value[1])
    if not reached:
        return out
    upwards = (to_value[0] + to_value[1]) / 2 >= (from_value[0] + from_value[1]) / 2
    at_ind = (0, 1) if upwards else (1, 0)
    df = pd.DataFrame({"signal": signal.astype(float)})
    first, last = df.index[0], df.index[-1]
    for column, switch, bound in (("top_envelope", at_ind[0], 1),
                                  ("bottom_envelope", at_ind[1], 0)):
        df[column] = 0.0
        df.loc[first:at_t[switch], column] = from_value[bound]
        df.loc[at_t[switch]:last, column] = to_value[bound]
    res = (df["bottom_envelope"] <= df["signal"]) & (df["signal"] <= df["top_envelope"])
    out.inside = int(res.sum())
    out.total = len(signal)
    ratio = out.inside / out.total
    if ratio < strictness:
        out.result = False
        out.msg = (
            "The signal {} does not conform to required step characteristics for given "
            "strictness. It stays inside the tolerance for {:3.2f}% of the time. Required "
            "{:3.2f}%".format(signal.name, ratio * 100, strictness * 100)
        )
    else:
        out.result = True
        out.msg = "Signal is a step with desired characteristics."
    return out
