"""The example session keeps working: run in-process on small captures."""

import pathlib

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def test_example_session_passes_and_reports_its_figures(monkeypatch, tmp_path):
    monkeypatch.setenv("ORVANE_EXAMPLE_SAMPLES", "20000")
    monkeypatch.setenv("ORVANE_FIGURES_DIR", str(tmp_path / "figures"))
    results = tmp_path / "allure-results"
    code = pytest.main([str(EXAMPLES), "-q", "-p", "no:cacheprovider", "--alluredir", str(results)])
    assert code == pytest.ExitCode.OK
    figures = sorted(p.name for p in (tmp_path / "figures").glob("*.png"))
    assert len(figures) == 7
    assert "test_set_point_step_response_metrics-step_response.png" in figures
    assert len(list(results.glob("*-attachment.png"))) == 7
