"""The development set-up of docs/development.md, made for this clone in
build/development: a virtual environment with the build requirements, an editable install of the
clone with its test extras, and the report tool installed alone. Its meson
build directory lies there too, apart from the one of a developer's own
editable install. Made once, it is brought up to date in seconds.

The test command makes it in the background while the C++ core is fuzzed, on
cores the fuzzing leaves idle:

    python tests/development_env.py
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tomllib

CLONE = pathlib.Path(__file__).resolve().parents[1]
HOME = CLONE / "build" / "development"
VENV = HOME / "venv"
PYTHON = VENV / "bin" / "python"


def environment():
    """The process environment of the activated set-up."""
    env = {key: value for key, value in os.environ.items() if key != "PYTHONHOME"}
    env["VIRTUAL_ENV"] = str(VENV)
    env["PATH"] = os.pathsep.join([str(VENV / "bin"), env.get("PATH", os.defpath)])
    return env


def _run(*command, **extra):
    run = subprocess.run(
        command, cwd=CLONE, env=dict(environment(), **extra), capture_output=True, text=True,
        timeout=1800,
    )
    if run.returncode != 0:
        raise RuntimeError("{} failed ({}):\n{}{}".format(
            " ".join(command), run.returncode, run.stdout, run.stderr))


def prepare():
    """Makes or updates the set-up; returns the path of its interpreter."""
    if PYTHON.exists() and subprocess.run([PYTHON, "-c", ""]).returncode != 0:
        shutil.rmtree(VENV)  # its base interpreter is gone
    if not PYTHON.exists():
        subprocess.run([sys.executable, "-m", "venv", VENV], check=True, timeout=300)
    with open(CLONE / "pyproject.toml", "rb") as project:
        requires = tomllib.load(project)["build-system"]["requires"]
    _run(str(PYTHON), "-m", "pip", "install", "-q", *requires)
    _run(
        str(PYTHON), "-m", "pip", "install", "-q", "--no-build-isolation",
        "--config-settings=build-dir={}".format(HOME / "meson"), "-e", ".[test]",
    )
    _run("bash", "scripts/setup.sh", REPORT_TOOL_ONLY="1", VENV=str(VENV))
    return PYTHON


if __name__ == "__main__":
    print("development set-up ready:", prepare())
