#!/usr/bin/env bash
# Sets up everything on a new machine: system packages, a Python virtual
# environment in .venv (Python 3.11 unless PYTHON names another interpreter of
# 3.11 or later), and a wheel install of the package built from this tree for
# that Python. Source it or run it; VENV and PYTHON may be set to override the
# defaults, and UPGRADE=1 upgrades every dependency to its newest release.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
venv="${VENV:-$root/.venv}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# --- system packages --------------------------------------------------------
missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
pkg-config --exists libzmq 2>/dev/null || missing+=(libzmq3-dev)
# The Allure 2 command line of the report: a Java runtime, and npm to fetch it.
command -v java >/dev/null 2>&1 || missing+=(default-jre-headless)
command -v npm >/dev/null 2>&1 || missing+=(npm)

# The interpreter's version ("3.12") if it runs, is 3.11 or later, has its
# headers and the venv module; nothing otherwise.
python_version_of() {
    command -v "$1" >/dev/null 2>&1 || return 1
    "$1" -c 'import sys, sysconfig, venv
sys.exit(sys.version_info < (3, 11) or not sysconfig.get_config_h_filename())' 2>/dev/null || return 1
    [ -f "$("$1" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/Python.h" ] || return 1
    "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'
}

find_python() {
    local c
    if [ -n "${PYTHON:-}" ]; then
        python_version_of "$PYTHON" >/dev/null && command -v "$PYTHON"
        return
    fi
    for c in python3.11 python3; do
        if [ "$(python_version_of "$c")" = 3.11 ]; then
            command -v "$c"
            return 0
        fi
    done
    return 1
}
python_bin="$(find_python || true)"
if [ -z "$python_bin" ]; then
    # Debian names its interpreters pythonX.Y, with the headers and venv apart.
    wanted="$(basename "${PYTHON:-python3.11}")"
    case "$wanted" in
        python3.[0-9]*) missing+=("$wanted" "$wanted-venv" "$wanted-dev") ;;
        *) echo "PYTHON=$PYTHON is no Python 3.11 or later with its headers" >&2; exit 1 ;;
    esac
fi

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing system packages: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    python_bin="$(find_python)"
fi

# --- virtual environment ----------------------------------------------------
# An environment of another Python than the chosen one is made anew.
if [ -x "$venv/bin/python" ] &&
    [ "$(python_version_of "$venv/bin/python" || true)" != "$(python_version_of "$python_bin")" ]; then
    rm -rf "$venv"
fi
if [ ! -x "$venv/bin/python" ]; then
    "$python_bin" -m venv "$venv"
fi
py="$venv/bin/python"
upgrade=()
if [ "${UPGRADE:-0}" = 1 ]; then
    upgrade=(--upgrade --upgrade-strategy eager)
fi
"$py" -m pip install -q --upgrade pip
# Build tools in the environment too: the core's C++ tests are built with meson.
"$py" -m pip install -q "${upgrade[@]}" "meson>=1.11" "ninja>=1.11"

# --- wheel install from this tree -------------------------------------------
wheelhouse="$root/build/wheelhouse/python$(python_version_of "$py")"
rm -rf "$wheelhouse"
"$py" -m pip wheel -q --no-deps -w "$wheelhouse" "$root"
wheel="$(ls "$wheelhouse"/orvane-*.whl)"
"$py" -m pip install -q --force-reinstall --no-deps "$wheel"
"$py" -m pip install -q "${upgrade[@]}" "${wheel}[test]"

# --- Allure 2 command line, run by "orvane-allure" ---------------------------
allure_bin="$venv/bin/allure"
if ! "$allure_bin" --version >/dev/null 2>&1; then
    echo "Installing the Allure 2 command line into $venv"
    npm install -q --prefix "$venv/allure-commandline" --no-audit --no-fund "allure-commandline@^2"
    ln -sf "$venv/allure-commandline/node_modules/.bin/allure" "$allure_bin"
fi

export PATH="$venv/bin:$PATH"
echo "orvane installed into $venv"
