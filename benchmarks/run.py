"""Times the analysis functions against the plain pandas reference.

For every case of the modules ``benchmarks/bench_*.py`` and every size, prints
the median time of a call through the package, that time as a multiple of one
NumPy pass over the same capture (``max`` over the values and over the time
stamps, timed right before each call, so that a busy machine slows both
alike), the median time through the reference and its ratio to the package's,
and the peak extra memory of one call: the peak of the allocations that
tracemalloc sees (Python objects and NumPy buffers, which NumPy reports to
it) above what was allocated before the call, as a multiple of the bytes of
the input (samples and time stamps).

    python benchmarks/run.py [--sizes 10000 1000000 4000000 100000000] [--repeat 5]
                             [--cpu 3] [--reference-up-to 10000000] [--cases is_ramp stepinfo]

Speed targets are stated on one core (``--cpu``) at 4e6 samples.

``--linear CASE [CASE ...]`` then checks that the time of each case named
grows no faster than its input: the processor time of a call on 10^5
samples must stay within 20 times that on 10^4 (best of 5 each, so that a
busy machine does not decide it), or the run fails. A loop that goes over
its input again for every sample takes about 100 times as long there.
"""

import argparse
import gc
import importlib
import os
import pathlib
import statistics
import sys
import time
import tracemalloc

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parent / "tests"))  # the reference implementation

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from common import capture, input_bytes  # noqa: E402


def cases():
    found = []
    for path in sorted(here.glob("bench_*.py")):
        module = importlib.import_module(path.stem)
        found.extend(module.CASES)
    return found


def one_pass(values, stamps):
    """One NumPy pass over the capture: the largest value and the last stamp."""
    values.max()
    stamps.max()


def timed(func, args):
    gc.collect()
    start = time.perf_counter()
    func(*args)
    return time.perf_counter() - start


def median_times(func, args, repeat, values, stamps):
    """Median time of func(*args) and median of its multiples of one NumPy
    pass, each call right after a pass of its own."""
    func(*args)  # warm caches (index checks) as a test session would
    one_pass(values, stamps)
    times, multiples = [], []
    for _ in range(repeat):
        yardstick = timed(one_pass, (values, stamps))
        t = timed(func, args)
        times.append(t)
        multiples.append(t / yardstick)
    return statistics.median(times), statistics.median(multiples)


def series_data(args):
    """Values and stamps of the first Series among the arguments."""
    s = next(a for a in args if isinstance(a, pd.Series))
    return np.ascontiguousarray(s.to_numpy(dtype=np.float64)), s.index.asi8


def processor_time(func, args, repeat=5):
    """The least processor time of this thread over ``repeat`` calls of func(*args)."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.thread_time()
        func(*args)
        best = min(best, time.thread_time() - start)
    return best


LINEAR_SIZES = (10**4, 10**5)
LINEAR_LIMIT = 20


def check_linear(named):
    """Fails when a named case takes more than LINEAR_LIMIT times as long on ten
    times the samples; returns whether all held."""
    chosen = [c for c in cases() if c.name in named]
    unknown = set(named) - {c.name for c in chosen}
    if unknown:
        raise SystemExit("no such case: {}".format(", ".join(sorted(unknown))))
    print("\nprocessor time on {} and {} samples, best of 5 (ms), and their ratio".format(
        *LINEAR_SIZES))
    held = True
    for case in chosen:
        small, large = (processor_time(case.package, case.build(n)) for n in LINEAR_SIZES)
        ratio = large / max(small, 1e-9)
        print("{:<22} {:10.3f} {:10.3f} {:7.1f}x".format(case.name, small * 1e3, large * 1e3,
                                                      ratio))
        if ratio > LINEAR_LIMIT:
            print("{}: more than {} times as long on ten times the samples".format(
                case.name, LINEAR_LIMIT))
            held = False
    return held


def peak_extra(func, args):
    gc.collect()
    tracemalloc.start()
    try:
        base = tracemalloc.get_traced_memory()[0]
        tracemalloc.reset_peak()
        result = func(*args)
        peak = tracemalloc.get_traced_memory()[1] - base
    finally:
        tracemalloc.stop()
    del result
    return peak


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=float, nargs="+",
                        default=[10**4, 10**5, 10**6, 4 * 10**6, 10**7],
                        help="numbers of samples, up to 1e8")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=None,
                        help="run on this processor only")
    parser.add_argument("--reference-up-to", type=float, default=10**7,
                        help="skip the pandas reference above this many samples")
    parser.add_argument("--cases", nargs="+", default=None,
                        help="only the cases whose names contain one of these words")
    parser.add_argument("--linear", nargs="+", default=None, metavar="CASE",
                        help="then check that these cases (whole names) take at most {} times "
                             "as long on {} samples as on {}".format(
                                 LINEAR_LIMIT, LINEAR_SIZES[1], LINEAR_SIZES[0]))
    opts = parser.parse_args(argv)
    if opts.cpu is not None:
        os.sched_setaffinity(0, {opts.cpu})

    print("time: median of {} calls, ms; x pass: multiple of one NumPy pass (max over the "
          "values and the stamps); ratio: reference time / package time; memory: peak extra "
          "allocation of one call (tracemalloc) / input bytes".format(opts.repeat))
    header = "{:<22} {:>10} {:>10} {:>8} {:>11} {:>8} {:>9} {:>9}".format(
        "case", "samples", "package", "x pass", "reference", "ratio", "mem pkg", "mem ref")
    all_cases = [c for c in cases()
                 if opts.cases is None or any(w in c.name for w in opts.cases)]
    for n in (int(size) for size in opts.sizes):
        s = capture(n)
        values, stamps = s.to_numpy(), s.index.asi8
        pass_time = statistics.median(timed(one_pass, (values, stamps)) for _ in range(opts.repeat))
        print("\n{} samples: one NumPy pass {:.3f} ms".format(n, pass_time * 1e3))
        print(header)
        del s, values, stamps
        for case in all_cases:
            args = case.build(n)
            values, stamps = series_data(args)
            size = input_bytes(args)
            t_pkg, multiple = median_times(case.package, args, opts.repeat, values, stamps)
            m_pkg = peak_extra(case.package, args) / size
            limit = min(opts.reference_up_to, case.max_reference_size or float("inf"))
            if n <= limit:
                t_ref, _ = median_times(case.reference, args, opts.repeat, values, stamps)
                m_ref = peak_extra(case.reference, args) / size
                ref_text = "{:11.3f}".format(t_ref * 1e3)
                ratio_text = "{:7.1f}x".format(t_ref / t_pkg)
                mem_ref_text = "{:8.2f}x".format(m_ref)
            else:
                ref_text, ratio_text, mem_ref_text = "skipped".rjust(11), "-".rjust(8), "-".rjust(9)
            print("{:<22} {:>10} {:10.3f} {:7.2f}x {} {} {:8.2f}x {}".format(
                case.name, n, t_pkg * 1e3, multiple, ref_text, ratio_text, m_pkg, mem_ref_text))
            sys.stdout.flush()
            del args, values, stamps
    if opts.linear and not check_linear(opts.linear):
        sys.exit(1)


if __name__ == "__main__":
    main()
