"""The README's examples and their commands work as written, and the analysis page's
arguments are those of the functions."""

import inspect
import json
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

import pytest

import development_env
import orvane.test.signals as signals

CLONE = pathlib.Path(__file__).resolve().parents[2]
README = CLONE / "README.md"
ANALYSIS = CLONE / "docs" / "analysis.md"


def _writing_a_test():
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## Writing a test\n", 1)[1].split("\n## ", 1)[0]
    (name,) = re.findall(r"Save this as `([^`]+)`", section)
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    command = re.search(r"```sh\n(.*?)```", section, re.S).group(1).strip()
    return name, code, shlex.split(command)


def test_the_readme_test_file_runs_and_passes_with_its_command(pytester, fake_allure):
    name, code, command = _writing_a_test()
    assert command[:3] == ["python", "-m", "pytest"] and name in command
    pytester.path.joinpath(name).write_text(code)
    results = pytester.path / command[command.index("--alluredir") + 1]
    for _ in range(2):
        run = pytester.run(sys.executable, *command[1:], "-p", "no:cacheprovider", timeout=180)
        assert run.ret == 0, run.stdout.str() + run.stderr.str()
        run.assert_outcomes(passed=1)
    # Emptied before each run: the report holds this run's result only.
    (result,) = [json.loads(p.read_text()) for p in results.glob("*-result.json")]
    assert result["status"] == "passed"
    steps = [step["name"] for step in result["steps"]]
    assert steps[:6] == [
        "load_model", "set_source_constant_characteristics", "set_source_sine_characteristics",
        "start_simulation", "start_capture", "get_capture_results",
    ]
    assert {"is_constant", "assert_follows_reference"} <= set(steps)
    assert [call["args"][0] for call in fake_allure.calls()] == ["generate", "generate"]
    assert (pytester.path / "open_{}.sh".format(results.name)).exists()


def test_the_readme_s_verdicts_against_a_reference_hold():
    # Its asserts are the verdicts that the README explains.
    text = README.read_text(encoding="utf-8")
    section = text.split("\n### Judging against a reference\n", 1)[1].split("\n## ", 1)[0]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    exec(compile(code, str(README), "exec"), {})


def test_the_analysis_page_gives_the_arguments_of_the_predicates_and_stepinfo():
    text = ANALYSIS.read_text(encoding="utf-8")
    section = text.split("\n## The arguments of the predicates and of `stepinfo`\n", 1)[1]
    block = re.search(r"```text\n(.*?)```", section.split("\n## ", 1)[0], re.S).group(1)
    written = {name: " ".join(params.split())
               for name, params in re.findall(r"^(\w+)\(([^)]*)\)", block, re.M)}
    assert set(written) == {"is_constant", "is_step", "is_ramp", "is_first_order",
                            "follows_reference", "stepinfo"}
    for name, params in written.items():
        assert "({})".format(params) == str(inspect.signature(getattr(signals, name))), name
        if name != "stepinfo":
            assert inspect.signature(getattr(signals, "assert_" + name)) == \
                inspect.signature(getattr(signals, name))


# A user's test and the module it imports, saved side by side: log10(0)
# warns and gives -inf.
USER_TEST = """
import numpy as np

from levels import decibels


def test_a_silent_channel_has_no_level():
    assert list(decibels([0.0, 1.0, 10.0])) == [-np.inf, 0.0, 20.0]
"""
USER_HELPER = """
import numpy as np


def decibels(values):
    return 20 * np.log10(values)
"""


@pytest.mark.parametrize("folder", [".", "mytests"])
def test_a_user_s_test_runs_in_the_clone_as_anywhere_else(clone_root, tmp_path, folder):
    # The suite's settings (warnings as errors, among them) are not the
    # user's: the same test passes, with its warning, in either place.
    for root in (clone_root, tmp_path / "elsewhere"):
        saved = root / folder
        saved.mkdir(parents=True, exist_ok=True)
        (saved / "test_levels.py").write_text(USER_TEST)
        (saved / "levels.py").write_text(USER_HELPER)
        run = subprocess.run(
            [sys.executable, "-m", "pytest", str(pathlib.Path(folder, "test_levels.py"))],
            cwd=root, capture_output=True, text=True, timeout=300,
        )
        assert run.returncode == 0, run.stdout + run.stderr
        assert re.search(r"^=+ 1 passed, 1 warning in ", run.stdout, re.M), run.stdout
        assert "RuntimeWarning: divide by zero encountered in log10" in run.stdout


def test_the_suite_runs_under_its_own_settings(request):
    # Every command that runs the suite names paths under tests/, where
    # pytest finds them.
    assert request.config.inipath == CLONE / "tests" / "pytest.ini"
    assert request.config.getini("filterwarnings") == ["error"]
    assert "--strict-markers" in request.config.getini("addopts")


def _git(root, *args):
    return subprocess.run(
        ["git", "-c", "user.name=orvane", "-c", "user.email=orvane@localhost", *args], cwd=root,
        check=True, capture_output=True, text=True,
    ).stdout


def test_the_readme_command_gives_its_report_in_the_clone_s_root(clone_root, fake_allure):
    # A user's session there, under pytest's defaults, with the plugin on.
    name, code, command = _writing_a_test()
    shutil.copy(CLONE / ".gitignore", clone_root)
    _git(clone_root, "init", "-q")
    _git(clone_root, "add", "-A")
    _git(clone_root, "commit", "-q", "-m", "clone")
    (clone_root / name).write_text(code)
    run = subprocess.run([sys.executable, *command[1:]], cwd=clone_root, capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    results = clone_root / command[command.index("--alluredir") + 1]
    (result,) = [json.loads(p.read_text()) for p in results.glob("*-result.json")]
    steps = [step["name"] for step in result["steps"]]
    assert {"get_capture_results", "is_constant", "assert_follows_reference"} <= set(steps)
    (call,) = fake_allure.calls()
    assert call["args"][:2] == ["generate", results.name] and call["cwd"] == str(clone_root)
    # What the example leaves, the HTML report too (which this stand-in of
    # the report command does not write), is no change to the clone.
    assert _git(clone_root, "status", "--porcelain", "--untracked-files=all") == ""
    _git(clone_root, "check-ignore", "-q", "allure-html/index.html")


def test_the_readme_command_runs_in_the_development_set_up_elsewhere(tmp_path):
    # Its editable install imports a loader module at start-up, before pytest
    # could rewrite it: no session of the set-up warns of that, in any directory.
    development_env.prepare()
    env = development_env.environment()
    name, code, command = _writing_a_test()
    assert shutil.which(command[0], path=env["PATH"]) == str(development_env.PYTHON)
    (tmp_path / name).write_text(code)
    run = subprocess.run(command, cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    assert re.search(r"^=+ 1 passed in [^=]*=+$", run.stdout, re.M), run.stdout
    assert "warning" not in run.stdout.lower() and "Warning" not in run.stderr
    # The report tool, installed into the set-up alone, made the report.
    assert (tmp_path / "allure-html" / "index.html").is_file()
