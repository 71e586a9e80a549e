"""Band judge, constant and reference predicates, ramp and first-order
predicates and step-response metrics."""

import logging

import numpy as np
import pandas as pd
from common import Case, capture

from orvane.test.signals import impl
from reference import judge as ref

# The reference's warnings would flood the output; the package logs none here.
_quiet = logging.getLogger("benchmarks.judge")
_quiet.disabled = True


def _stamps(n, offset_ns=0, every=1):
    return pd.TimedeltaIndex((np.arange(0, n, every, dtype=np.int64) * 1000 + offset_ns).view("m8[ns]"))


def _noisy(values, index, name, seed=2):
    rng = np.random.default_rng(seed)
    return pd.Series(values + rng.normal(0.0, 0.002, len(values)), index=index, name=name)


def _step(n):
    return (capture(n),)


def _nan_run(n):
    # A capture that a sensor lost: every sample NaN but the last, each of
    # which takes that last value.
    s = capture(n)
    s.iloc[:-1] = np.nan
    return (s,)


def _against_coarse_reference(n):
    # The reference on a grid ten times coarser and half a step apart: the
    # joined table holds 1.1 n rows.
    s = capture(n)
    index = _stamps(n, offset_ns=500, every=10)
    reference = pd.Series(np.where(np.arange(len(index)) * 10 < n // 2, 0.0, 5.0), index=index)
    return s, reference.rename("Vref")


def _reference_of_rows(rows):
    # A reference on a grid of its own spanning the capture, `rows` samples
    # (the example session logs its model's 4,001): the grid of a capture of
    # n samples, one per microsecond, sampled again.
    def build(n):
        s = capture(n)
        span = 1000 * max(n - 1, 0)
        count = rows(n)
        stamps = np.round(np.linspace(0, span, count)).astype(np.int64) + 1
        index = pd.TimedeltaIndex(stamps.view("m8[ns]"))
        values = np.where(stamps < span // 2, 0.0, 5.0)
        return s, pd.Series(values, index=index, name="Vref")
    return build


def _ramp(n):
    index = _stamps(n)
    return (_noisy(1e3 * index.total_seconds().to_numpy(), index, "Vramp"),)


def _first_order(n, time_constants=5):
    index = _stamps(n)
    seconds = index.total_seconds().to_numpy()
    tau = seconds[-1] / time_constants if n > 1 else 1.0
    return (_noisy(5.0 - 5.0 * np.exp(-seconds / tau), index, "Vc"), tau)


def _first_order_settled(n):
    # Settled long before the capture ends: 4000 time constants, as
    # tau = 1 ms over 4 s at 4e6 samples; almost every exponent lies below
    # where e^x underflows.
    return _first_order(n, time_constants=4000)


def _constant_ref(s):
    return ref.band_judge(s, np.zeros(len(s)), 0, 1, bounds=(-1.0, 6.0))


def _follows_ref(s, r):
    return ref.band_judge(s, r, 0.2, 1)


def _follows_time_tol_ref(s, r):
    return ref.band_judge(s, r, 0.2, 1, 5e-6)


def _ramp_ref(s):
    return ref.band_judge(s, ref.ramp_reference(s, 1e3), 0.01, 1)


def _first_order_ref(s, tau):
    return ref.band_judge(s, ref.first_order_reference(s, tau, 0.0, 5.0), 0.01, 1)


def _stepinfo_ref(s):
    return ref.stepinfo(s, 2, None, (0.1, 0.9), None, None, None, None, logger=_quiet)


CASES = [
    Case("is_constant", lambda s: impl.is_constant(s, (-1.0, 6.0)), _constant_ref, _step),
    Case("is_constant NaN run", lambda s: impl.is_constant(s, (-1.0, 6.0)), _constant_ref,
         _nan_run),
    Case("follows_ref", lambda s, r: impl.follows_reference(s, r, 0.2), _follows_ref,
         _against_coarse_reference),
    Case("follows_ref ttol", lambda s, r: impl.follows_reference(s, r, 0.2, time_tol=5e-6),
         _follows_time_tol_ref, _against_coarse_reference),
    Case("follows_ref 4001", lambda s, r: impl.follows_reference(s, r, 0.2), _follows_ref,
         _reference_of_rows(lambda n: 4001)),
    Case("follows_ref 4001 ttol", lambda s, r: impl.follows_reference(s, r, 0.2, time_tol=5e-6),
         _follows_time_tol_ref, _reference_of_rows(lambda n: 4001)),
    Case("follows_ref 1.1n", lambda s, r: impl.follows_reference(s, r, 0.2), _follows_ref,
         _reference_of_rows(lambda n: max(2, int(1.1 * n)))),
    Case("follows_ref 1.1n ttol",
         lambda s, r: impl.follows_reference(s, r, 0.2, time_tol=5e-6),
         _follows_time_tol_ref, _reference_of_rows(lambda n: max(2, int(1.1 * n)))),
    Case("is_ramp", lambda s: impl.is_ramp(s, 1e3, 0.01), _ramp_ref, _ramp),
    Case("is_first_order", lambda s, tau: impl.is_first_order(s, tau, 0.0, 5.0, 0.01, None, 1),
         _first_order_ref, _first_order),
    Case("is_first_order settled",
         lambda s, tau: impl.is_first_order(s, tau, 0.0, 5.0, 0.01, None, 1),
         _first_order_ref, _first_order_settled),
    Case("stepinfo", lambda s: impl.stepinfo(s, 2, None, (0.1, 0.9), None, None, None, None),
         _stepinfo_ref, _step),
]  # fmt: skip
