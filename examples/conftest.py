"""Synthetic captures of a power stage, and the figures of every verdict.

A hardware-in-the-loop run would capture these signals from the simulated
model; here they are synthesised, with the imperfections of a real capture
(switching ripple, measurement noise, a sensor delay), so that the session
runs anywhere.

ORVANE_EXAMPLE_SAMPLES sets the samples per capture (default 1000000);
ORVANE_FIGURES_DIR the folder of the figures (default build/figures).
"""

import os
import pathlib

import allure
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

from orvane.utils import plotting


def samples():
    return int(os.environ.get("ORVANE_EXAMPLE_SAMPLES", "1000000"))


def _capture(values, dt_ns, name):
    index = pd.TimedeltaIndex((np.arange(len(values), dtype=np.int64) * dt_ns).view("m8[ns]"))
    return pd.Series(values, index=index, name=name)


def second_order_step(t, zeta, omega_n):
    """Unit step response of an underdamped second-order system (0 before t = 0)."""
    t = np.clip(t, 0.0, None)
    omega_d = omega_n * np.sqrt(1 - zeta**2)
    decay = np.exp(-zeta * omega_n * t)
    return 1 - decay * (np.cos(omega_d * t) + zeta / np.sqrt(1 - zeta**2) * np.sin(omega_d * t))


@pytest.fixture(scope="session")
def buck_vout():
    """Output voltage of a 5 V buck converter over 100 ms: soft start to 5 V
    within 20 ms, a load step at 60 ms (0.3 V dip recovering with a 2 ms time
    constant), and a set-point change to 3.3 V at 80 ms (damping 0.7). On top:
    20 mV peak-to-peak switching ripple at 500 kHz and 2 mV of noise."""
    n = samples()
    dt_ns = 100_000_000 // n
    t = np.arange(n) * (dt_ns * 1e-9)
    v = np.minimum(t / 0.020, 1.0) * 5.0
    after_load_step = t >= 0.060
    v[after_load_step] -= 0.3 * np.exp(-(t[after_load_step] - 0.060) / 0.002)
    v -= 1.7 * np.where(t >= 0.080, second_order_step(t - 0.080, 0.7, 3800.0), 0.0)
    ripple = 0.010 * (2 * np.abs(2 * ((t * 500e3) % 1.0) - 1) - 1)
    noise = np.random.default_rng(7).normal(0.0, 0.002, n)
    return _capture(v + ripple + noise, dt_ns, "Vout")


def grid_voltage(sag=None):
    """Phase voltage of a 230 V, 50 Hz grid over 200 ms as a sensor with a
    30 us delay measures it: 2 % third harmonic and 0.5 V of noise. With
    `sag` (start, end, depth) the voltage drops by that share meanwhile."""
    n = samples()
    dt_ns = 200_000_000 // n
    t = np.arange(n) * (dt_ns * 1e-9)
    seen = t - 30e-6
    amplitude = 230 * np.sqrt(2)
    v = amplitude * (np.sin(2 * np.pi * 50 * seen) + 0.02 * np.sin(2 * np.pi * 150 * seen))
    if sag is not None:
        start, end, depth = sag
        v[(t >= start) & (t < end)] *= 1 - depth
    v += np.random.default_rng(11).normal(0.0, 0.5, n)
    return _capture(v, dt_ns, "Va")


@pytest.fixture(scope="session")
def grid_va():
    return grid_voltage()


@pytest.fixture(scope="session")
def grid_va_with_sag():
    return grid_voltage(sag=(0.120, 0.160, 0.4))


@pytest.fixture(scope="session")
def grid_reference():
    """The ideal phase voltage from the model, logged every 50 us."""
    dt_ns = 50_000
    t = np.arange(200_000_000 // dt_ns + 1) * (dt_ns * 1e-9)
    return _capture(230 * np.sqrt(2) * np.sin(2 * np.pi * 50 * t), dt_ns, "Va_ref")


@pytest.fixture(scope="session")
def figures_dir(pytestconfig):
    folder = os.environ.get("ORVANE_FIGURES_DIR")
    path = pathlib.Path(folder) if folder else pytestconfig.rootpath / "build" / "figures"
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture
def report(figures_dir, request):
    """Saves the figure of a verdict or of step-response metrics under the
    test's name and attaches it to the allure report."""

    def save(outcome, name):
        stem = "{}-{}".format(request.node.name, name)
        if hasattr(outcome, "plot"):
            path = figures_dir / (stem + ".png")
            outcome.plot(filename=str(path))
        else:
            path = pathlib.Path(plotting.stepinfo_plot(outcome, dest="file", dir=str(figures_dir)))
            path = path.replace(figures_dir / (stem + ".png"))
        allure.attach.file(str(path), name=name, attachment_type=allure.attachment_type.PNG)
        return path

    yield save
    # The figures are cleared after saving but stay open; let them go.
    plt.close("all")
