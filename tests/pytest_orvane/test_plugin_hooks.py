"""Options, configuration, the collection filter, the fixture and the
assertion hooks of the plugin."""

import inspect
import json
import pathlib

import numpy as np
import pandas as pd
import pytest

from orvane.pytest_orvane import plugin
from orvane.test.signals import impl

HELP = {
    "--open-allure": "Automatically open allure interactive report",
    "--msg_proxy_path": "Path of proxy file",
    "--no-compilation": "Value for no_compilation fixture (should be implemented in test code "
    "to skip compilation)",
    "--keep-history": "Keeps result history from previous test sessions and adds results "
    "history graph to allure report",
    "--report-plots": "Specify plotting level in allure reports:none: no plots will be present; "
    "no-capture: get_capture_results plots won't be present; all: all plots will be present.",
}


def test_hook_markers():
    # pytest drives the run-loop hook wrapper as a generator around its loop.
    assert inspect.isgeneratorfunction(plugin.pytest_runtestloop)
    marks = {"wrapper", "hookwrapper", "tryfirst", "trylast"}
    wrapper_marks = plugin.pytest_runtestloop.pytest_impl
    configure_marks = plugin.pytest_configure.pytest_impl
    assert {k for k in marks if wrapper_marks[k]} == {"hookwrapper"}
    assert {k for k in marks if configure_marks[k]} == {"trylast"}
    for name in ("pytest_addoption", "pytest_unconfigure", "pytest_ignore_collect",
                 "pytest_assertrepr_compare", "pytest_assertion_pass"):
        assert not hasattr(getattr(plugin, name), "pytest_impl"), name


def test_options_are_declared_with_their_help_texts(pytester, monkeypatch):
    monkeypatch.setenv("COLUMNS", "300")
    result = pytester.runpytest_subprocess("--help", timeout=120)
    text = " ".join(result.stdout.str().split())
    for option, help_text in HELP.items():
        assert " ".join(help_text.split()) in text, option


@pytest.mark.parametrize(
    "args, values",
    [
        ([], [False, None, False, False, "all"]),
        (
            ["--open-allure", "--msg_proxy_path=a?b", "--no-compilation", "--keep-history",
             "--report-plots=Sometimes"],
            [True, "a?b", True, True, "Sometimes"],
        ),
    ],
)
def test_option_values_and_defaults(pytester, args, values):
    config = pytester.parseconfig(*args)
    assert [config.getoption(name) for name in HELP] == values


def test_configuration_registers_both_plugin_objects_and_unconfiguration_only_one(
    pytester, monkeypatch
):
    # A back end that is not "agg" before the plugin configures the run.
    monkeypatch.setenv("MPLBACKEND", "template")
    pytester.makeconftest(
        """
        import json, pytest

        @pytest.hookimpl(trylast=True)
        def pytest_unconfigure(config):
            pm = config.pluginmanager
            print("AFTER " + json.dumps([
                hasattr(config, "_orvane"),
                pm.is_registered(config._livereport),
                any(type(p).__name__ == "PytestOrvane" for p in pm.get_plugins()),
            ]))
        """
    )
    pytester.makepyfile(
        """
        import matplotlib
        from orvane.pytest_orvane.plugin import PytestOrvane
        from orvane.pytest_orvane.live_report import OrvaneTestPlugin

        def test_configured(pytestconfig):
            pm = pytestconfig.pluginmanager
            assert type(pytestconfig._orvane) is PytestOrvane
            assert type(pytestconfig._livereport) is OrvaneTestPlugin
            assert pm.is_registered(pytestconfig._orvane)
            assert pm.is_registered(pytestconfig._livereport)
            assert matplotlib.get_backend() == "agg"
        """
    )
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "-s", timeout=120)
    result.assert_outcomes(passed=1)
    result.stdout.fnmatch_lines(["AFTER [false, true, false]"])


def test_unconfiguration_without_or_after_configuration_does_nothing(pytester):
    config = pytester.parseconfig()
    assert plugin.pytest_unconfigure(config) is None
    registered = object.__new__(plugin.PytestOrvane)
    config._orvane = registered
    config.pluginmanager.register(registered)
    plugin.pytest_unconfigure(config)
    assert not hasattr(config, "_orvane")
    assert not config.pluginmanager.is_registered(registered)
    plugin.pytest_unconfigure(config)
    assert not hasattr(config, "_orvane")


# --- collection filter -------------------------------------------------------


@pytest.fixture
def script_tree(tmp_path):
    """top/ holds a runner file; so does top/suite/; top/other/ holds none."""
    top = tmp_path / "top"
    for directory in (top / "suite" / "nested", top / "other"):
        directory.mkdir(parents=True)
    for path in (
        top / "test_executor_tests.py",
        top / "suite" / "test_executor_tests.py",
        top / "suite" / "test_other.py",
        top / "suite" / "my_test_executor_tests.py",
        top / "other" / "test_plain.py",
    ):
        path.write_text("")
    return top


@pytest.mark.parametrize(
    "relative, ignored",
    [
        ("suite/test_executor_tests.py", None),  # the runner file itself
        ("suite/my_test_executor_tests.py", None),  # its name inside another
        ("suite/test_other.py", True),
        ("suite/nested", True),  # a subdirectory of a runner's directory
        ("suite", True),  # its parent holds a runner file too
        ("other/test_plain.py", None),  # no runner beside it
        ("other", True),
        (".", None),  # the parent of "top" holds no runner file
        ("dangling", None),
    ],
)
def test_collection_filter(script_tree, relative, ignored, monkeypatch):
    (script_tree / "dangling").symlink_to(script_tree / "missing")
    path = script_tree / relative

    def listing(*args, **kwargs):
        raise AssertionError("a folder was listed")

    # Each answer is one look-up: pytest asks about every entry of a folder,
    # and a listing for each would make collection quadratic in its size.
    with monkeypatch.context() as m:
        m.setattr("os.listdir", listing)
        m.setattr("os.scandir", listing)
        answer = plugin.pytest_ignore_collect(collection_path=path, config=None)
    assert answer is ignored


def test_a_dangling_runner_link_counts_as_a_runner_file(script_tree):
    (script_tree / "other" / "test_executor_tests.py").symlink_to(script_tree / "missing")
    path = script_tree / "other" / "test_plain.py"
    assert plugin.pytest_ignore_collect(collection_path=path, config=None) is True


def test_a_runner_file_added_later_takes_effect(tmp_path):
    other = tmp_path / "test_other.py"
    other.write_text("")
    assert plugin.pytest_ignore_collect(collection_path=other, config=None) is None
    (tmp_path / "test_executor_tests.py").write_text("")
    assert plugin.pytest_ignore_collect(collection_path=other, config=None) is True


def test_a_session_in_a_script_directory_collects_only_the_runner_file(pytester):
    pytester.makepyfile(
        test_executor_tests="def test_runner():\n    pass\n",
        test_other="def test_other():\n    pass\n",
    )
    sub = pytester.mkpydir("sub")
    (sub / "test_sub.py").write_text("def test_sub():\n    pass\n")
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "-v", timeout=120)
    result.assert_outcomes(passed=1)
    result.stdout.fnmatch_lines(["*test_executor_tests.py::test_runner PASSED*"])


# --- assertion hooks, fixture ------------------------------------------------


def capture(values):
    index = pd.to_timedelta(np.arange(len(values)), unit="ms")
    return pd.Series(np.asarray(values, dtype=float), index=index, name="V")


@pytest.fixture(scope="module")
def verdicts():
    failed = impl.is_constant(capture([0.0, 1.0, 0.0]), 0.0)
    passed = impl.is_constant(capture([0.0, 0.0, 0.0]), 0.0)
    assert (failed.result, passed.result) == (False, True)
    return {"failed": failed, "passed": passed}


@pytest.mark.parametrize(
    "op, left, right, last",
    [
        ("==", "failed", True, "is False, expected True."),
        ("==", True, "failed", "is False, expected True."),
        ("==", "passed", False, "is True, expected False."),
        ("==", False, "passed", "is True, expected False."),
        ("!=", "failed", True, None),
        ("<", "failed", True, None),
        ("==", "failed", 1, None),
        ("==", 1.0, "failed", None),
        ("==", "failed", "passed", None),
        ("==", True, False, None),
    ],
)
def test_comparison_explanation(verdicts, op, left, right, last):
    left = verdicts.get(left, left) if isinstance(left, str) else left
    right = verdicts.get(right, right) if isinstance(right, str) else right
    explanation = plugin.pytest_assertrepr_compare(op=op, left=left, right=right)
    if last is None:
        assert explanation is None
    else:
        result = left if isinstance(left, impl.AnalysisResult) else right
        assert explanation == ["Analysis result for", "'{}'".format(result.title), last]


def _steps(results_dir):
    found = {}
    for path in pathlib.Path(results_dir).glob("*-result.json"):
        data = json.loads(path.read_text())
        found[data["name"]] = data
    return found


def _titles(steps):
    return [[step["name"], _titles(step.get("steps", []))] for step in steps]


def test_session_with_fixture_explanations_and_passed_assertion_steps(pytester, fake_allure):
    pytester.makeini("[pytest]\nenable_assertion_pass_hook = true\n")
    pytester.makepyfile(
        """
        import numpy as np, pandas as pd, pytest
        import orvane.test.signals as signals

        @pytest.mark.parametrize("x", [1, 2])
        def test_info_of(test_info, x):
            assert list(test_info) == ["test_id", "test_name", "alluredir"]
            assert test_info == {"test_id": "test_info_of[{}]".format(x),
                                 "test_name": "test_info_of", "alluredir": "res"}

        def test_assertions():
            x = 1
            assert True
            assert x == 1

        def test_failed_verdict():
            capture = pd.Series([0.0, 1.0], index=pd.to_timedelta([0, 1], unit="ms"), name="V")
            assert signals.is_constant(capture, 0.0) == True
        """
    )
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "--alluredir", "res",
                                           timeout=120)
    result.assert_outcomes(passed=3, failed=1)
    result.stdout.fnmatch_lines(
        ["*Analysis result for", "*'is_constant signal=V*'", "*is False, expected True."]
    )
    steps = _steps(pytester.path / "res")
    assert _titles(steps["test_assertions"]["steps"]) == [
        ["[Assertion Passed] True", []],
        ["[Assertion Passed] x == 1", [["[Assertion Details] 1 == 1", []]]],
    ]
