"""The example session keeps working: run by pytest in a process of its own,
on small captures."""

import json
import os
import pathlib
import re
import shlex
import subprocess
import sys

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def test_example_session_passes_and_reports_its_figures(pytester, monkeypatch, tmp_path):
    monkeypatch.setenv("ORVANE_EXAMPLE_SAMPLES", "20000")
    monkeypatch.setenv("ORVANE_FIGURES_DIR", str(tmp_path / "figures"))
    results = tmp_path / "allure-results"
    run = pytester.runpytest_subprocess(str(EXAMPLES), "-q", "-p", "no:cacheprovider",
                                        "--alluredir", str(results), timeout=300)
    assert run.ret == 0, run.stdout.str()
    outcomes = run.parseoutcomes()
    assert outcomes.get("passed", 0) > 0 and set(outcomes) <= {"passed"}
    figures = sorted(p.name for p in (tmp_path / "figures").glob("*.png"))
    assert len(figures) == 7
    assert "test_set_point_step_response_metrics-step_response.png" in figures
    # The conftest attaches the 7 to their tests; the plugin, which a user's
    # session loads, attaches each verdict's figure to the verdict's step.
    saved, on_steps = verdict_figures(results)
    assert len(saved) == 7
    assert on_steps and all(on_steps.values())


def verdict_figures(results):
    """The figures attached to each test itself, and, by test, those of its
    steps."""
    saved, on_steps = [], {}

    def step_figures(node):
        return sum(
            sum(a["type"] == "image/png" for a in step.get("attachments", [])) + step_figures(step)
            for step in node.get("steps", [])
        )

    for path in results.glob("*-result.json"):
        result = json.loads(path.read_text())
        saved += [a["name"] for a in result.get("attachments", []) if a["type"] == "image/png"]
        on_steps[result["name"]] = step_figures(result)
    return saved, on_steps


def test_the_docstring_command_gives_its_report_in_the_clone_s_root(clone_root, monkeypatch):
    # A user's session there, under pytest's defaults: the plugin runs,
    # and finds "orvane-allure" beside the interpreter without an activated environment.
    doc = (EXAMPLES / "test_power_stage.py").read_text(encoding="utf-8")
    command = shlex.split(re.search(r"`(python -m pytest examples\s+--alluredir \S+)`", doc).group(1))
    monkeypatch.setenv("ORVANE_EXAMPLE_SAMPLES", "20000")
    monkeypatch.delenv("ORVANE_FIGURES_DIR", raising=False)
    monkeypatch.setenv("PATH", os.pathsep.join(d for d in os.defpath.split(os.pathsep) if d != "."))
    run = subprocess.run([sys.executable, *command[1:]], cwd=clone_root, capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    assert len(list((clone_root / "build" / "figures").glob("*.png"))) == 7
    saved, on_steps = verdict_figures(clone_root / command[command.index("--alluredir") + 1])
    assert len(saved) == 7 and on_steps and all(on_steps.values())
    assert (clone_root / "allure-html" / "index.html").exists()
