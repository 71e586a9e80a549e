"""The set-up and the test command find the machine's interpreters with
scripts/pythons.sh: on the search path, then among pyenv's versions, whose
shims on the path fail for a version that is not selected."""

import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

PYTHONS_SH = pathlib.Path(__file__).resolve().parents[1] / "scripts" / "pythons.sh"
VERSION = "{}.{}".format(*sys.version_info[:2])
NAME = "python" + VERSION
# The interpreter itself, not this environment's link to it.
REAL_PYTHON = os.path.realpath(getattr(sys, "_base_executable", sys.executable))

# pyenv's shim of a version that is not selected.
SHIM = textwrap.dedent(
    """\
    #!/bin/sh
    echo "pyenv: $(basename "$0"): command not found" >&2
    echo "The \\`$(basename "$0")' command exists in these Python versions:" >&2
    exit 127
    """
)


@pytest.fixture
def pyenv_machine(tmp_path):
    """A search path of pyenv's shims only (beside the few tools the functions
    use), and pyenv's versions: VERSION.0, a real interpreter, and a broken one."""
    shims = tmp_path / "shims"
    tools = tmp_path / "tools"
    shims.mkdir()
    tools.mkdir()
    for name in (NAME, "python3.99", "python3"):
        (shims / name).write_text(SHIM)
        (shims / name).chmod(0o755)
    for tool in ("grep", "sort", "tail"):
        (tools / tool).symlink_to(shutil.which(tool))
    root = tmp_path / "pyenv"
    good = root / "versions" / (VERSION + ".0") / "bin"
    good.mkdir(parents=True)
    (good / NAME).symlink_to(REAL_PYTHON)
    # An older release of the same version that does not run.
    broken = root / "versions" / (VERSION + ".0rc1") / "bin"
    broken.mkdir(parents=True)
    (broken / NAME).write_text("#!/bin/sh\nexit 1\n")
    (broken / NAME).chmod(0o755)
    env = {"PATH": os.pathsep.join([str(shims), str(tools)]), "PYENV_ROOT": str(root),
           "HOME": str(tmp_path)}
    return env, good / NAME


def _run(env, script):
    return subprocess.run(
        [shutil.which("bash"), "-c", 'source "$0"; ' + script, str(PYTHONS_SH)],
        env=env, capture_output=True, text=True, timeout=120,
    )


def test_a_version_whose_shim_fails_is_found_among_pyenv_s_versions(pyenv_machine):
    env, interpreter = pyenv_machine
    run = _run(env, "find_python {}".format(NAME))
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == str(interpreter)
    # The path that it gives runs that version.
    version = subprocess.run([run.stdout.strip(), "-c", "import sys; print(sys.version_info[:2])"],
                             capture_output=True, text=True, check=True)
    assert version.stdout.strip() == str(sys.version_info[:2])


@pytest.mark.parametrize(
    "name, found",
    [
        # A path is taken as it is, when it runs.
        (REAL_PYTHON, REAL_PYTHON),
        ("/nonexistent/python3.12", None),
        # No such version anywhere; a name of no version is not looked up.
        ("python3.99", None),
        ("python3", None),
    ],
)
def test_names_and_paths(pyenv_machine, name, found):
    env, _ = pyenv_machine
    run = _run(env, "find_python {}".format(name))
    assert (run.returncode == 0) == (found is not None)
    assert run.stdout.strip() == (found or "")


def test_without_it_the_message_lists_the_interpreters_found_and_how_to_name_one(pyenv_machine):
    env, interpreter = pyenv_machine
    run = _run(env, "no_python_message python3.99")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert "python3.99" in lines[0]
    assert "  {} ({})".format(interpreter, VERSION) in lines
    # The shims, which fail, and the broken release are no interpreters.
    assert sum(line.startswith("  ") for line in lines) == 1
    assert lines[-1] == "Name one by its path: PYTHON=/path/to/python3.X bash scripts/setup.sh"
