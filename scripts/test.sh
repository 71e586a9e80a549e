#!/usr/bin/env bash
# Sets everything up, then runs the C++ core tests (under AddressSanitizer and
# UndefinedBehaviorSanitizer) and the Python test suite against the installed wheel
# on Python 3.11; then the Python test suite once more on the newest Python of the
# machine with the newest releases of every dependency, in .venv-newest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The whole set-up: not the report tool alone, after which nothing would run.
unset REPORT_TOOL_ONLY
source "$root/scripts/setup.sh"
cd "$root"

# The README's development set-up (an editable install, built from scratch),
# which a test runs the README's example in: made in the background, on the
# cores that the C++ checks and the fuzzing minute below leave idle; the test
# then only brings it up to date.
mkdir -p build
python tests/development_env.py >build/development.log 2>&1 &
development_setup=$!

# The tests open the generated HTML report in headless Chromium.
if ! command -v chromium >/dev/null 2>&1; then
    echo "Installing chromium for the report tests"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q chromium
fi

echo "== C++ core format"
if ! command -v clang-format >/dev/null 2>&1; then
    echo "Installing clang-format for the core's format check"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang-format
fi
find core \( -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 clang-format --style=file --dry-run -Werror

echo "== C++ core tests (ASan + UBSan)"
rm -rf build/core-asan
meson setup build/core-asan -Dpython=false -Dtests=true \
    -Dbuildtype=debug -Db_sanitize=address,undefined >/dev/null
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    meson test -C build/core-asan --print-errorlogs

echo "== Fuzzing the C++ core (libFuzzer, ASan + UBSan), one minute"
bash "$root/scripts/fuzz.sh" 60

echo "== Lint (ruff)"
ruff check --no-cache .

# The first run holds the oldest pluggy the package supports; the run on the
# newest Python below takes the newest.
python -m pip install -q "pluggy==1.6.*"
stack_versions() {
    python -c 'import platform, numpy, pandas, pluggy, pytest
print("Python %s, pluggy %s, pytest %s, numpy %s, pandas %s" % (platform.python_version(),
      pluggy.__version__, pytest.__version__, numpy.__version__, pandas.__version__))'
}

if ! wait "$development_setup"; then
    echo "The development set-up failed in the background (build/development.log); its test makes it anew"
fi
echo "== Python tests ($(stack_versions))"
MPLBACKEND=agg python -m pytest -q "$@"

check_stubs() {
    MPLBACKEND=agg python -m mypy.stubtest --mypy-config-file pyproject.toml \
        --allowlist tests/stubtest_allowlist.txt orvane.test.signals.impl orvane.test.ranges \
        orvane.types.alias orvane.types.phasors orvane.utils.plotting orvane.utils.legacy_runner \
        orvane.messaging.proxy orvane.messaging.topics orvane.env_api.stub \
        orvane.pytest_orvane.live_report orvane.allure_commons.console_steps
}
echo "== Type stubs against the built modules"
check_stubs

echo "== Analysis tests on the baseline (non-AVX2) kernel loops"
ORVANE_KERNELS=baseline MPLBACKEND=agg python -m pytest -q tests/test/signals

if [ -f benchmarks/run.py ]; then
    echo "== Benchmark smoke run"
    MPLBACKEND=agg python benchmarks/run.py --sizes 1000 --repeat 1 --linear "is_constant NaN run"
fi
if [ -f benchmarks/messaging_proxy.py ]; then
    echo "== Messaging proxy benchmark smoke run"
    python benchmarks/messaging_proxy.py --messages 10000 --latency 1000
fi
if [ -f benchmarks/figures.py ]; then
    echo "== Figure benchmark smoke run"
    MPLBACKEND=agg python benchmarks/figures.py --sizes 1000 20000 --repeat 1 --whole-max 20000
fi
if [ -f benchmarks/collection.py ]; then
    echo "== Collection benchmark smoke run"
    python benchmarks/collection.py --files 200 --repeat 1
fi

# --- the newest Python with the newest releases -----------------------------
# The newest interpreter newer than 3.11 with its headers, on the search path or
# among pyenv's versions (newest_python, of scripts/pythons.sh).
newest="$(newest_python || true)"
if [ -z "$newest" ]; then
    echo "== No Python newer than 3.11 with its headers on this machine: no run on the newest Python"
else
    # A fresh build for that Python; every dependency at its newest release
    # within the package's own ranges, so that the next breaking release shows here.
    # VENV relative, as the README writes it: the report tool must resolve.
    VENV=.venv-newest PYTHON="$newest" UPGRADE=1 bash "$root/scripts/setup.sh"
    if ! "$root/.venv-newest/bin/allure" --version >/dev/null; then
        echo "The set-up with a relative VENV left the Allure command line broken" >&2
        exit 1
    fi
    (
        export PATH="$root/.venv-newest/bin:$PATH"
        echo "== Python tests on the newest Python ($(stack_versions))"
        # The C++ core, the kernel variants and the benchmarks do not depend on
        # the Python release: the first run covers them.
        MPLBACKEND=agg python -m pytest -q -n auto "$@"
        echo "== Type stubs against the modules built for the newest Python"
        check_stubs
    )
fi
