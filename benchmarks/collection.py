"""Times pytest's collection of a folder that holds one test file beside many
data files, with the toolkit's plugin and without it (``-p no:orvane``).

pytest asks the plugin's collection filter about every entry of the folder;
the filter must answer each with one look-up, so that collection stays linear
in the size of the folder. For every file count, prints the best time of
``pytest --collect-only`` in a fresh process with and without the plugin and
their ratio; the time of a session on an empty folder, with and without the
plugin, is printed first (the plugin's fixed cost of start-up: importing the
platform APIs with pandas and matplotlib), and last the growth per 1000 files
between the two largest folders, which is what the filter decides.

    python benchmarks/collection.py [--files 1000 10000] [--repeat 3]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

TEST_FILE = "def test_one():\n    pass\n"


def _folder(root, files):
    folder = pathlib.Path(root, "files_{}".format(files))
    folder.mkdir()
    (folder / "test_one.py").write_text(TEST_FILE)
    for i in range(files):
        (folder / "data_{:06d}.csv".format(i)).write_text("t,v\n")
    return folder


def _best(folder, with_plugin, repeat):
    command = [sys.executable, "-m", "pytest", "--collect-only", "-q", "-p", "no:cacheprovider",
               "-o", "addopts=", str(folder)]
    if not with_plugin:
        command[4:4] = ["-p", "no:orvane"]
    env = dict(os.environ, MPLBACKEND="agg")
    # A first run, not timed, warms the file system caches (and the bytecode
    # cache, where the environment writes one).
    best = float("inf")
    for attempt in range(repeat + 1):
        start = time.perf_counter()
        done = subprocess.run(command, cwd=str(folder), env=env, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        # Exit code 5 is "no tests collected", the empty folder's answer.
        if done.returncode not in (0, 5):
            sys.exit("pytest failed:\n" + done.stdout + done.stderr)
        if attempt:
            best = min(best, elapsed)
    return best


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, nargs="+", default=[1000, 10000],
                        help="data files beside the test file (default: 1000 10000)")
    parser.add_argument("--repeat", type=int, default=3, help="runs per timing; best is kept")
    args = parser.parse_args(argv)

    print("{:>8}  {:>12}  {:>12}  {:>6}".format("files", "plugin [s]", "without [s]", "ratio"))
    with tempfile.TemporaryDirectory() as root:
        empty = pathlib.Path(root, "empty")
        empty.mkdir()
        sizes = [("empty", empty)] + [(str(n), _folder(root, n)) for n in args.files]
        times = []
        for label, folder in sizes:
            with_plugin = _best(folder, True, args.repeat)
            without = _best(folder, False, args.repeat)
            times.append((with_plugin, without))
            print("{:>8}  {:>12.3f}  {:>12.3f}  {:>5.2f}x".format(
                label, with_plugin, without, with_plugin / without))
            sys.stdout.flush()
    if len(args.files) >= 2:
        # What the folder's size costs, the fixed start-up taken out: the
        # growth from the second largest to the largest folder, per 1000 files.
        (w1, o1), (w2, o2) = times[-2], times[-1]
        files = args.files[-1] - args.files[-2]
        if files > 0:
            print("per 1000 files: plugin {:.3f} s, without {:.3f} s".format(
                (w2 - w1) * 1000 / files, (o2 - o1) * 1000 / files))


if __name__ == "__main__":
    main()
