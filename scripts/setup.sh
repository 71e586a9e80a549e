#!/usr/bin/env bash
# Sets up everything on a new machine: system packages, a Python virtual
# environment in .venv (Python 3.11 unless PYTHON names another interpreter of
# 3.11 or later), and a wheel install of the package built from this tree for
# that Python. Source it or run it; VENV and PYTHON may be set to override the
# defaults, and UPGRADE=1 upgrades every dependency to its newest release.
# REPORT_TOOL_ONLY=1 installs the report tool (the Allure 2 command line) alone,
# into the existing environment VENV, such as the development set-up's.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A relative VENV names a directory below the one the command was run from.
venv="${VENV:-$root/.venv}"
case "$venv" in
    /*) ;;
    *) venv="$(realpath -ms "$PWD/$venv")" ;;
esac
# So does an interpreter named by a relative path.
case "${PYTHON:-}" in
    /* | "") ;;
    */*) PYTHON="$PWD/$PYTHON" ;;
esac
cd "$root"
source "$root/scripts/pythons.sh"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# --- Allure 2 command line, run by "orvane-allure" ---------------------------
# A Java runtime runs it; npm fetches it.
report_tool_packages() {
    command -v java >/dev/null 2>&1 || echo default-jre-headless
    command -v npm >/dev/null 2>&1 || echo npm
}

install_report_tool() {
    echo "setup: checking the report tool (the Allure 2 command line)"
    local allure_bin="$venv/bin/allure"
    if ! "$allure_bin" --version >/dev/null 2>&1; then
        echo "setup: installing the Allure 2 command line into $venv (npm)"
        npm install -q --prefix "$venv/allure-commandline" --no-audit --no-fund "allure-commandline@^2"
        # An absolute link, which also replaces a broken one of an earlier set-up.
        ln -sfn "$venv/allure-commandline/node_modules/.bin/allure" "$allure_bin"
        if ! "$allure_bin" --version >/dev/null; then
            echo "setup: the Allure 2 command line $allure_bin does not run" >&2
            exit 1
        fi
    fi
}

if [ "${REPORT_TOOL_ONLY:-0}" = 1 ]; then
    if [ ! -x "$venv/bin/python" ]; then
        echo "setup: there is no virtual environment $venv to install the report tool into" >&2
        exit 1
    fi
    missing=($(report_tool_packages))
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "setup: installing system packages: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    install_report_tool
    echo "The report tool is installed into $venv"
    exit 0
fi

# --- system packages --------------------------------------------------------
echo "setup: checking the system packages"
missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
pkg-config --exists libzmq 2>/dev/null || missing+=(libzmq3-dev)
missing+=($(report_tool_packages))

# Whether Debian's package lists offer every one of the packages named.
apt_has() {
    local p
    for p in "$@"; do
        # grep reads it all: "grep -q" would stop at the match and end
        # apt-cache by SIGPIPE, which pipefail takes as a failure.
        apt-cache policy "$p" 2>/dev/null | grep 'Candidate: [^(]' >/dev/null || return 1
    done
}

apt_updated=0
wanted="${PYTHON:-python3.11}"
python_bin="$(find_python "$wanted" || true)"
if [ -z "$python_bin" ] && [ -z "${PYTHON:-}" ] && [ "$(python_version_of python3 || true)" = 3.11 ]; then
    python_bin="$(command -v python3)"
fi
if [ -z "$python_bin" ]; then
    # Debian names its interpreters pythonX.Y, with the headers and venv apart;
    # not every release has every version, so only one it offers is installed.
    name="$(basename "$wanted")"
    debian=()
    if [[ "$wanted" != */* && "$name" == python3.[0-9]* ]] && command -v apt-get >/dev/null 2>&1; then
        echo "setup: looking for $name among Debian's packages"
        as_root apt-get update -q >/dev/null
        apt_updated=1
        if apt_has "$name" "$name-venv" "$name-dev"; then
            debian=("$name" "$name-venv" "$name-dev")
        fi
    fi
    if [ "${#debian[@]}" -gt 0 ]; then
        missing+=("${debian[@]}")
    else
        {
            echo "setup: no Python for the set-up; Debian's package lists offer no $name either."
            no_python_message "$wanted"
        } >&2
        exit 1
    fi
fi

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing system packages: ${missing[*]}"
    [ "$apt_updated" = 1 ] || as_root apt-get update -q
    # What the packages need to work, without what they recommend: none of it
    # (git for npm, the C++ binding of libzmq, ...) is used here.
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    python_bin="$(find_python "$wanted")"
fi
echo "setup: Python $(python_version_of "$python_bin") at $python_bin"

# --- virtual environment ----------------------------------------------------
# An environment of another Python than the chosen one is made anew.
if [ -x "$venv/bin/python" ] &&
    [ "$(python_version_of "$venv/bin/python" || true)" != "$(python_version_of "$python_bin")" ]; then
    rm -rf "$venv"
fi
if [ ! -x "$venv/bin/python" ]; then
    echo "setup: creating the virtual environment $venv"
    "$python_bin" -m venv "$venv"
else
    echo "setup: using the virtual environment $venv"
fi
py="$venv/bin/python"
upgrade=()
if [ "${UPGRADE:-0}" = 1 ]; then
    upgrade=(--upgrade --upgrade-strategy eager)
fi
echo "setup: installing pip, meson and ninja into it"
"$py" -m pip install -q --upgrade pip
# Build tools in the environment too: the core's C++ tests are built with meson.
"$py" -m pip install -q "${upgrade[@]}" "meson>=1.11" "ninja>=1.11"

# --- wheel install from this tree -------------------------------------------
wheelhouse="$root/build/wheelhouse/python$(python_version_of "$py")"
# What the wheel is built of: the sources, the build files and the README (its
# description). The wheel of the same is not built again (but under UPGRADE=1,
# which takes the newest build tools too), nor installed again where it is
# installed: a new build differs in its bytes, and an environment set up once
# more keeps the very wheel it has (pip freeze shows its hash).
sources="$(find README.md pyproject.toml meson.build meson.options build_backend core src \
    -type f ! -name '*.pyc' -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)"
wheel=""
if [ "${UPGRADE:-0}" != 1 ] &&
    [ "$(cat "$wheelhouse/sources.sha256" 2>/dev/null || true)" = "$sources" ]; then
    wheel="$(ls "$wheelhouse"/orvane-*.whl 2>/dev/null || true)"
fi
if [ -n "$wheel" ]; then
    echo "setup: the wheel of this tree as it is was built before: $wheel"
else
    rm -rf "$wheelhouse"
    echo "setup: building the wheel of this tree (compiles the C++ core and the Cython modules; a few minutes)"
    "$py" -m pip wheel -q --no-deps -w "$wheelhouse" "$root"
    wheel="$(ls "$wheelhouse"/orvane-*.whl)"
    echo "$sources" >"$wheelhouse/sources.sha256"
fi
wheel_hash="$(sha256sum "$wheel" | cut -d " " -f 1)"
# grep reads all of it (see apt_has).
if "$py" -m pip freeze 2>/dev/null | grep "^orvane @ .*#sha256=$wheel_hash\$" >/dev/null; then
    echo "setup: that wheel is installed in $venv; checking its dependencies"
else
    echo "setup: installing the wheel and its dependencies"
    "$py" -m pip install -q --force-reinstall --no-deps "$wheel"
fi
"$py" -m pip install -q "${upgrade[@]}" "${wheel}[test]"

install_report_tool

export PATH="$venv/bin:$PATH"
echo "orvane installed into $venv"
