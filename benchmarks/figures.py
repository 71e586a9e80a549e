"""Times the figures of verdicts and captures as the captures grow.

Long captures are drawn from a per-pixel-column reduction, so a figure should
cost about the same at every size. For every case and size, prints the best
time of one figure saved as an in-memory PNG, its ratio to the same figure at
the smallest size, and, as the yardstick, the time of one NumPy pass over the
values and time stamps (their maxima); the first case times the reduction
alone. Up to ``--whole-max`` samples it also
times the figure drawn from every sample, for comparison.

    python benchmarks/figures.py [--sizes 10000 1000000 10000000] [--repeat 3]
"""

import argparse
import gc
import io
import pathlib
import sys
import time

import matplotlib

matplotlib.use("agg")

import matplotlib.pyplot as plt  # noqa: E402

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))

from common import capture  # noqa: E402

from orvane.test.signals import impl  # noqa: E402
from orvane.utils import plotting  # noqa: E402


def _band_verdict(s):
    result = impl.is_constant(s, (-1.0, 6.0))
    return lambda: result.plot(io.BytesIO())


def _step_verdict(s):
    t = s.index[len(s) // 2]
    result = impl.is_step(s, (-0.2, 0.2), (4.8, 5.2), (t, t))
    return lambda: result.plot(io.BytesIO())


def _capture(s):
    table = s.to_frame()
    return lambda: plotting.capture_plot(table, "memory")


def _table(s):
    return lambda: plotting.df_plot(s, "memory")


def _step_response(s):
    record = impl.stepinfo(s, 2, None, (0.1, 0.9), None, None, None, None)
    return lambda: plotting.stepinfo_plot(record, "memory")


def _reduction(s):
    # The core's pass alone, for a line in a figure of the default size.
    fig = plt.figure()
    values = s.to_numpy()
    return lambda: plotting._line_samples(s.index, values, fig)


CASES = [
    ("line reduction", _reduction),
    ("band verdict", _band_verdict),
    ("step verdict", _step_verdict),
    ("capture_plot", _capture),
    ("df_plot", _table),
    ("stepinfo_plot", _step_response),
]


def best_time(func, repeat):
    func()  # warm the font and layout caches as a session would
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        func()
        best = min(best, time.perf_counter() - start)
    return best


class _Whole:
    """Draws every sample: the reduction's entry points pass their data on."""

    def __enter__(self):
        self.saved = plotting._line_samples, plotting._band_samples
        plotting._line_samples = lambda index, values, fig: (index, values)
        plotting._band_samples = lambda index, upper, lower, fig: (index, upper, lower)

    def __exit__(self, *exc):
        plotting._line_samples, plotting._band_samples = self.saved


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10**4, 10**6, 10**7])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--whole-max", type=int, default=10**5,
                        help="largest size also drawn from every sample")
    opts = parser.parse_args(argv)

    print("time of one figure saved as PNG: best of {} calls, ms".format(opts.repeat))
    header = "{:<15} {:>9} {:>10} {:>9} {:>11} {:>10}".format(
        "case", "samples", "figure", "vs first", "x NumPy", "whole")
    first = {}
    for n in opts.sizes:
        s = capture(n)
        values, stamps = s.to_numpy(), s.index.asi8
        one_pass = best_time(lambda: (values.max(), stamps.max()), opts.repeat)
        print("\n{} samples: one NumPy pass over values and time stamps {:.3f} ms".format(
            n, one_pass * 1e3))
        print(header)
        for name, build in CASES:
            draw = build(s)
            t = best_time(draw, opts.repeat)
            first.setdefault(name, t)
            if n <= opts.whole_max and build is not _reduction:
                with _Whole():
                    whole = "{:10.1f}".format(best_time(draw, opts.repeat) * 1e3)
            else:
                whole = "-".rjust(10)
            print("{:<15} {:>9} {:10.3f} {:8.2f}x {:10.0f}x {}".format(
                name, n, t * 1e3, t / first[name], t / one_pass, whole))
            sys.stdout.flush()
            plt.close("all")


if __name__ == "__main__":
    main()
