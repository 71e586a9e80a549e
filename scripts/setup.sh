#!/usr/bin/env bash
# Sets up everything on a new machine: system packages, a Python 3.11 virtual
# environment in .venv, and a wheel install of the package built from this tree.
# Source it or run it; VENV and PYTHON may be set to override the defaults.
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

find_python() {
    local c
    for c in "${PYTHON:-}" python3.11 python3; do
        [ -n "$c" ] || continue
        if command -v "$c" >/dev/null 2>&1 &&
            "$c" -c 'import sys, sysconfig, venv; sys.exit(sys.version_info[:2] != (3, 11) or not sysconfig.get_config_h_filename())' 2>/dev/null &&
            [ -f "$("$c" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')/Python.h" ]; then
            command -v "$c"
            return 0
        fi
    done
    return 1
}
python_bin="$(find_python || true)"
[ -n "$python_bin" ] || missing+=(python3.11 python3.11-venv python3.11-dev)

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing system packages: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    python_bin="$(find_python)"
fi

# --- virtual environment ----------------------------------------------------
if [ ! -x "$venv/bin/python" ]; then
    "$python_bin" -m venv "$venv"
fi
py="$venv/bin/python"
"$py" -m pip install -q --upgrade pip
# Build tools in the environment too: the core's C++ tests are built with meson.
"$py" -m pip install -q "meson>=1.5,<1.13" "ninja>=1.11"

# --- wheel install from this tree -------------------------------------------
wheelhouse="$root/build/wheelhouse"
rm -rf "$wheelhouse"
"$py" -m pip wheel -q --no-deps -w "$wheelhouse" "$root"
wheel="$(ls "$wheelhouse"/orvane-*.whl)"
"$py" -m pip install -q --force-reinstall --no-deps "$wheel"
"$py" -m pip install -q "${wheel}[test]"

export PATH="$venv/bin:$PATH"
echo "orvane installed into $venv"
