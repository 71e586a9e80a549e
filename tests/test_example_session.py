"""The example session keeps working: run by pytest in a process of its own,
on small captures."""

import pathlib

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
    assert len(list(results.glob("*-attachment.png"))) == 7
