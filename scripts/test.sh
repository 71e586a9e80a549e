#!/usr/bin/env bash
# Sets everything up, then runs the C++ core tests (under AddressSanitizer and
# UndefinedBehaviorSanitizer) and the Python test suite against the installed wheel
# on Python 3.11 with the oldest supported stack, in .venv-oldest; then the Python
# test suite once more on the newest Python of the machine with the newest releases
# of every dependency, in .venv-newest. The demo's environment .venv is left as the
# set-up made it. Arguments go to both runs of the suite (tests/pytest.ini holds
# its settings). Each stage starts with its "==" line; the last line says what
# passed, or which stage failed, and how long it took.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# --- stages and the closing line ---------------------------------------------
passed=()
current=""
# Starts a stage: prints its "==" line, and names it in the closing line by
# its first argument (short) or its heading.
stage() {
    [ -z "$current" ] || passed+=("$current")
    current="$1"
    echo "== ${2:-$1}"
}
took() {
    printf '%d min %d s' $((SECONDS / 60)) $((SECONDS % 60))
}
joined() {
    local IFS=";"
    local text="${*}"
    echo "${text//;/, }"
}
closing_line() {
    local status=$?
    if [ "$status" -eq 0 ]; then
        [ -z "$current" ] || passed+=("$current")
        echo "test.sh: all ${#passed[@]} stages passed in $(took): $(joined "${passed[@]}")"
    else
        echo "test.sh: FAILED at stage \"$current\" (exit status $status) after $(took)" \
            "(passed before it: $(joined "${passed[@]:-none}"))"
    fi
}
trap closing_line EXIT

# --- set-up -------------------------------------------------------------------
stage "set-up" "Set-up: system packages, .venv, the wheel of this tree (scripts/setup.sh)"
# The whole set-up: not the report tool alone, after which nothing would run.
unset REPORT_TOOL_ONLY
source "$root/scripts/setup.sh"
cd "$root"

# The development set-up of docs/development.md (an editable install, built
# from scratch), which a test runs the README's example in: made in the
# background, on the cores that the C++ checks and the fuzzing minute below
# leave idle; the test then only brings it up to date.
mkdir -p build
python tests/development_env.py >build/development.log 2>&1 &
development_setup=$!

# The tests open the generated HTML report in headless Chromium; the core's
# C++ is checked with clang-format. Their recommended packages (desktop
# services, printing, fonts) are not needed for either.
stage "test packages" "System packages for the tests: chromium, clang-format"
tools=()
command -v chromium >/dev/null 2>&1 || tools+=(chromium)
command -v clang-format >/dev/null 2>&1 || tools+=(clang-format)
if [ "${#tools[@]}" -gt 0 ]; then
    echo "Installing ${tools[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${tools[@]}"
fi

stage "C++ format" "C++ core format"
find core \( -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 clang-format --style=file --dry-run -Werror

stage "C++ tests" "C++ core tests (ASan + UBSan)"
rm -rf build/core-asan
meson setup build/core-asan -Dpython=false -Dtests=true \
    -Dbuildtype=debug -Db_sanitize=address,undefined >/dev/null
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    meson test -C build/core-asan --print-errorlogs

stage "fuzzing" "Fuzzing the C++ core (libFuzzer, ASan + UBSan), one minute"
bash "$root/scripts/fuzz.sh" 60

stage "lint" "Lint (ruff)"
ruff check --no-cache .

# --- the oldest supported stack -------------------------------------------------
# The first run holds the oldest pluggy the package supports, in an environment
# of its own made from the wheel just built; the run on the newest Python below
# takes the newest. The Allure command line is the one of .venv.
oldest="$root/.venv-oldest"
stage "oldest stack" "Environment of the oldest supported stack: $oldest"
if [ -x "$oldest/bin/python" ] &&
    [ "$(python_version_of "$oldest/bin/python" || true)" != "$(python_version_of "$py")" ]; then
    rm -rf "$oldest"
fi
[ -x "$oldest/bin/python" ] || "$python_bin" -m venv "$oldest"
"$oldest/bin/python" -m pip install -q --upgrade pip
"$oldest/bin/python" -m pip install -q --force-reinstall --no-deps "$wheel"
"$oldest/bin/python" -m pip install -q "${wheel}[test]" "pluggy==1.6.*"
ln -sfn "$venv/bin/allure" "$oldest/bin/allure"
export PATH="$oldest/bin:$PATH"

stack_versions() {
    python -c 'import platform, numpy, pandas, pluggy, pytest
print("Python %s, pluggy %s, pytest %s, numpy %s, pandas %s" % (platform.python_version(),
      pluggy.__version__, pytest.__version__, numpy.__version__, pandas.__version__))'
}

if ! wait "$development_setup"; then
    echo "The development set-up failed in the background (build/development.log); its test makes it anew"
fi
stage "Python tests ($(python_version_of python), oldest stack)" "Python tests ($(stack_versions))"
MPLBACKEND=agg python -m pytest -q tests "$@"

check_stubs() {
    MPLBACKEND=agg python -m mypy.stubtest --mypy-config-file pyproject.toml \
        --allowlist tests/stubtest_allowlist.txt orvane.test.signals.impl orvane.test.ranges \
        orvane.types.alias orvane.types.phasors orvane.utils.plotting orvane.utils.legacy_runner \
        orvane.messaging.proxy orvane.messaging.topics orvane.env_api.stub \
        orvane.pytest_orvane.live_report orvane.allure_commons.console_steps
}
stage "type stubs" "Type stubs against the built modules"
check_stubs

stage "baseline kernels" "Analysis tests on the baseline (non-AVX2) kernel loops"
ORVANE_KERNELS=baseline MPLBACKEND=agg python -m pytest -q tests/test/signals

# The messaging tests under the umask of users with a group of their own:
# the proxy's directory must be one that its check takes.
stage "messaging under umask 002" "Messaging tests under umask 002"
(umask 002 && MPLBACKEND=agg python -m pytest -q -n 4 tests/messaging)

if [ -f benchmarks/run.py ]; then
    stage "benchmark smoke" "Benchmark smoke run"
    MPLBACKEND=agg python benchmarks/run.py --sizes 1000 --repeat 1 --linear "is_constant NaN run"
fi
if [ -f benchmarks/messaging_proxy.py ]; then
    stage "proxy benchmark smoke" "Messaging proxy benchmark smoke run"
    python benchmarks/messaging_proxy.py --messages 10000 --latency 1000
fi
if [ -f benchmarks/figures.py ]; then
    stage "figure benchmark smoke" "Figure benchmark smoke run"
    MPLBACKEND=agg python benchmarks/figures.py --sizes 1000 20000 --repeat 1 --whole-max 20000
fi
if [ -f benchmarks/collection.py ]; then
    stage "collection benchmark smoke" "Collection benchmark smoke run"
    python benchmarks/collection.py --files 200 --repeat 1
fi

# --- the newest Python with the newest releases -----------------------------
# The newest interpreter newer than 3.11 with its headers, on the search path or
# among pyenv's versions (newest_python, of scripts/pythons.sh).
newest="$(newest_python || true)"
if [ -z "$newest" ]; then
    stage "no newest Python" \
        "No Python newer than 3.11 with its headers on this machine: no run on the newest Python"
else
    newest_version="$(python_version_of "$newest")"
    # A fresh build for that Python; every dependency at its newest release
    # within the package's own ranges, so that the next breaking release shows here.
    # VENV relative, as docs/development.md writes it: the report tool must resolve.
    stage "set-up ($newest_version)" \
        "Set-up on the newest Python ($newest) with the newest releases, in .venv-newest"
    VENV=.venv-newest PYTHON="$newest" UPGRADE=1 bash "$root/scripts/setup.sh"
    if ! "$root/.venv-newest/bin/allure" --version >/dev/null; then
        echo "The set-up with a relative VENV left the Allure command line broken" >&2
        exit 1
    fi
    export PATH="$root/.venv-newest/bin:$PATH"
    stage "Python tests ($newest_version, newest stack)" \
        "Python tests on the newest Python ($(stack_versions))"
    # The C++ core, the kernel variants and the benchmarks do not depend on
    # the Python release: the first run covers them.
    MPLBACKEND=agg python -m pytest -q -n auto tests "$@"
    stage "type stubs ($newest_version)" "Type stubs against the modules built for the newest Python"
    check_stubs
fi
