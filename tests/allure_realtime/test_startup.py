"""The pytest start-up of live step lines: where the lines show, how they are
switched off, xdist workers, sessions started inside a session and the
example session."""

import json
import pathlib

import pytest

# The toolkit's own plugin makes report steps of its own; it is left out here.
PLAIN = ["-p", "no:cacheprovider", "-p", "no:orvane"]

SESSION = """
import allure
import pytest


@pytest.fixture
def plant():
    return "plant"


@allure.step("Passing")
def passing(V1):
    pass


def test_passes(plant):
    passing(10)


def test_fails(plant):
    with allure.step("Failing"):
        pass
    assert False
"""

PASSING = ["[Fixture] plant", "> Passing", "    \u2514- V1 = 10"]
FAILING = ["[Fixture] plant", "> Failing"]


def _count(lines, wanted):
    return [lines.count(line) for line in wanted]


@pytest.mark.parametrize(
    "args, on_stdout, on_stderr",
    [
        # Captured per test: only a failing test shows them, in its report.
        ([], FAILING, []),
        (["--capture=sys"], FAILING, []),
        # Live as they come, and kept for the report too.
        (["--capture=tee-sys"], FAILING, PASSING + FAILING),
        (["-s"], [], PASSING + FAILING),
        # Live logging shows them as tests run, once, with their indentation.
        (["-o", "log_cli=true"], PASSING + FAILING, []),
        (["--log-cli-level=WARNING"], FAILING, []),
        # Without pytest's logging plugin its options count as not given.
        (["-p", "no:logging"], FAILING, []),
        (["-s", "-p", "no:orvane-live-steps"], [], []),
    ],
    ids=["captured", "capture-sys", "tee-sys", "no-capture", "log-cli", "log-cli-warning",
         "no-logging-plugin", "switched-off"],
)
def test_where_the_lines_show(pytester, args, on_stdout, on_stderr):
    pytester.makepyfile(test_session=SESSION)
    result = pytester.runpytest_subprocess(*PLAIN, *args, timeout=120)
    result.assert_outcomes(passed=1, failed=1)
    assert result.errlines == on_stderr
    step_lines = set(PASSING + FAILING)
    assert [line for line in result.outlines if line in step_lines] == on_stdout
    # Never in pytest's own format as well.
    assert "alluretestlogger" not in result.stdout.str()


def test_a_failing_test_shows_its_steps_and_no_test_gets_them_as_output(pytester):
    pytester.makepyfile(test_session=SESSION)
    result = pytester.runpytest_subprocess(*PLAIN, "--alluredir", "res", timeout=120)
    result.assert_outcomes(passed=1, failed=1)
    result.stdout.fnmatch_lines([
        "*_ test_fails _*",
        "*- Captured steps setup -*",
        "[[]Fixture[]] plant",
        "*- Captured steps call -*",
        "> Failing",
    ])
    results = [json.loads(p.read_text()) for p in (pytester.path / "res").glob("*-result.json")]
    assert sorted(r["name"] for r in results) == ["test_fails", "test_passes"]
    for data in results:
        # The report shows the steps themselves; allure attaches each test's
        # captured output, which must not repeat them.
        assert data["steps"]
        assert not {"stdout", "stderr"} & {a["name"] for a in data.get("attachments", [])}


def test_xdist_workers_keep_the_lines_of_each_test(pytester):
    pytester.makepyfile(test_session=SESSION)
    result = pytester.runpytest_subprocess(*PLAIN, "-n", "2", timeout=120)
    result.assert_outcomes(passed=1, failed=1)
    # Registered once in the worker: each line of the failing test once.
    assert _count(result.outlines, FAILING) == [1, 1]
    assert "> Passing" not in result.outlines
    assert "alluretestlogger" not in result.stdout.str()


OUTER = """
import pathlib

import allure
import pathlib

import pytest


def test_runs_a_session_inside(request):
    inner = pathlib.Path(str(request.config.rootpath)) / "inner"
    code = pytest.main(
        ["-o", "log_cli=true", "-q", "-p", "no:cacheprovider", "-p", "no:orvane", str(inner)]
    )
    assert code == pytest.ExitCode.OK
    with allure.step("After the inner session"):
        pass
"""

INNER = """
import allure
import pathlib

import pytest


@pytest.fixture
def plant():
    with allure.step("Load model"):
        pass


@allure.step("Set source")
def set_source(V1):
    allure.attach("on", name="Output")


def test_inner(plant):
    set_source(10)
"""


def test_a_session_inside_a_session_prints_each_line_once(pytester):
    pytester.makepyfile(test_outer=OUTER)
    pytester.mkdir("inner")
    (pytester.path / "inner" / "test_inner.py").write_text(INNER)
    result = pytester.runpytest_subprocess("-s", *PLAIN, "test_outer.py", timeout=120)
    result.assert_outcomes(passed=1)
    inner_lines = [
        "[Fixture] plant",
        "    > Load model",
        "> Set source",
        "    \u2514- V1 = 10",
        "    [Attachment] Output",
    ]
    # The inner session's live log shows its lines, each once; the outer
    # session's listener and handler outlive it.
    assert [line for line in result.outlines if line in inner_lines] == inner_lines
    assert result.errlines == ["> After the inner session"]


EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def test_the_example_session_shows_its_step_lines_live(pytester, monkeypatch, tmp_path):
    monkeypatch.setenv("ORVANE_EXAMPLE_SAMPLES", "20000")
    monkeypatch.setenv("ORVANE_FIGURES_DIR", str(tmp_path / "figures"))
    monkeypatch.setenv("MPLBACKEND", "agg")
    # As a user runs it: with the toolkit's plugin, without this project's
    # test settings.
    result = pytester.runpytest_subprocess(
        str(EXAMPLES), "-o", "addopts=", "-p", "no:cacheprovider", "-o", "log_cli=true",
        "-k", "soft_start", timeout=120,
    )
    result.assert_outcomes(passed=1)
    lines = result.outlines
    assert "[Fixture] buck_vout" in lines
    first_step = next(i for i, line in enumerate(lines) if line.startswith("> "))
    assert lines[first_step + 1].startswith("    \u251c- ")
    assert "    \u2514- initial_value = 0.25" in lines[first_step + 1:]


OWN_SETUP = """
import logging
import sys

import allure_commons

from orvane.allure_realtime.listener import AllurePytestLoggerListener


class Lines(logging.Handler):
    def emit(self, record):
        sys.__stderr__.write("own: " + record.indentation + record.getMessage() + "\\n")


listener = AllurePytestLoggerListener()
handler = Lines()


def pytest_configure(config):
    config.pluginmanager.register(listener, "own-listener")
    allure_commons.plugin_manager.register(listener)
    logger = logging.getLogger("alluretestlogger")
    logger.setLevel(logging.INFO)
    logger.addHandler(handler)


def pytest_unconfigure(config):
    allure_commons.plugin_manager.unregister(listener)
    logging.getLogger("alluretestlogger").removeHandler(handler)
"""


def test_a_set_up_of_ones_own_is_not_doubled(pytester):
    pytester.makeconftest(OWN_SETUP)
    pytester.makepyfile(test_session=SESSION)
    result = pytester.runpytest_subprocess("-s", *PLAIN, timeout=120)
    result.assert_outcomes(passed=1, failed=1)
    assert result.errlines == ["own: " + line for line in PASSING + FAILING]
