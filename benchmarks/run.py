"""Times the analysis functions against the plain pandas reference.

For every case of the modules ``benchmarks/bench_*.py`` and every size, prints
the best time through the package and through the reference, their ratio,
and the peak extra memory of one call: the peak of the allocations that
tracemalloc sees (Python objects and NumPy buffers, which NumPy reports to
it) above what was allocated before the call, as a multiple of the bytes of
the input (samples and time stamps). It also prints the time of one NumPy
pass over the samples (a sum) as the memory-bandwidth yardstick.

    python benchmarks/run.py [--sizes 10000 100000 1000000 10000000] [--repeat 3]
"""

import argparse
import gc
import importlib
import pathlib
import sys
import time
import tracemalloc

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parent / "tests"))  # the reference implementation

from common import capture, input_bytes  # noqa: E402


def cases():
    found = []
    for path in sorted(here.glob("bench_*.py")):
        module = importlib.import_module(path.stem)
        found.extend(module.CASES)
    return found


def best_time(func, args, repeat):
    func(*args)  # warm caches (index checks) as a test session would
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        func(*args)
        best = min(best, time.perf_counter() - start)
    return best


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
    parser.add_argument("--sizes", type=int, nargs="+",
                        default=[10**4, 10**5, 10**6, 10**7])
    parser.add_argument("--repeat", type=int, default=3)
    opts = parser.parse_args(argv)

    print("time: best of {} calls, ms; memory: peak extra allocation of one call "
          "(tracemalloc: Python objects and NumPy buffers) / input bytes".format(opts.repeat))
    header = "{:<16} {:>9} {:>11} {:>11} {:>8} {:>9} {:>9}".format(
        "case", "samples", "package", "reference", "ratio", "mem pkg", "mem ref")
    all_cases = cases()
    for n in opts.sizes:
        s = capture(n)
        one_pass = best_time(lambda: s.to_numpy().sum(), (), opts.repeat)
        print("\n{} samples: one NumPy pass over the values {:.3f} ms".format(n, one_pass * 1e3))
        print(header)
        for case in all_cases:
            args = case.build(n)
            size = input_bytes(args)
            t_pkg = best_time(case.package, args, opts.repeat)
            m_pkg = peak_extra(case.package, args) / size
            if case.max_reference_size is None or n <= case.max_reference_size:
                t_ref = best_time(case.reference, args, opts.repeat)
                m_ref = peak_extra(case.reference, args) / size
                ref_text = "{:11.3f}".format(t_ref * 1e3)
                ratio_text = "{:7.1f}x".format(t_ref / t_pkg)
                mem_ref_text = "{:8.2f}x".format(m_ref)
            else:
                ref_text, ratio_text, mem_ref_text = "skipped".rjust(11), "-".rjust(8), "-".rjust(9)
            print("{:<16} {:>9} {:11.3f} {} {} {:8.2f}x {}".format(
                case.name, n, t_pkg * 1e3, ref_text, ratio_text, m_pkg, mem_ref_text))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
