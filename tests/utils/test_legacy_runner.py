"""Script-style tests: loaded, run in their own directory with the APIs quiet, judged by their result."""

import json
import os
import sys
import textwrap

import pytest

import orvane.api.hil as hil
from orvane.api.schematic_editor import model
from orvane.utils.legacy_runner import ContextTestExecutor, get_module

# Whether each API raises on a failed call: with raising off the call returns False.
# The probes are calls that the plugin leaves without a report step.
PROBE = """
def _raising():
    from orvane.api import hil
    from orvane.api.schematic_editor import model
    found = []
    for call in (lambda: hil.read_digital_signal("nothing"),
                 lambda: model._fail("nothing")):
        try:
            call()
        except Exception:
            found.append(True)
        else:
            found.append(False)
    return found
"""

SCRIPTS = {
    "returns.py": """
        def test(value):
            return value
    """,
    "echo_args.py": """
        def test(*args):
            print("args", repr(args))
            return True
    """,
    "probe.py": PROBE + """
import os, sys
print("top-level in", os.getcwd(), _raising())

def test():
    print("test in", os.getcwd(), _raising())
    print("to stderr", file=sys.stderr)
    return True
""",
    "no_test.py": """
        print("loaded without test")
    """,
    "none_test.py": """
        test = None
    """,
    "raises.py": """
        def test():
            print("before the fault")
            raise ValueError("broken script")
    """,
    "main_guard.py": """
        if __name__ == "__main__":
            raise SystemExit("ran as a main program")

        def test():
            print("name", __name__)
            return __name__
    """,
}

CALLER = PROBE + """
import json, os
import pytest
from orvane.api import hil
from orvane.api.schematic_editor import model
from orvane.utils.legacy_runner import run_test

HERE = os.path.dirname(os.path.abspath(__file__))


class LooksSkipped:
    def lower(self):
        return "skipped"

    def __str__(self):
        return "skipped"


class Text(str):
    pass


SPECS = {
    "true": ["scripts/returns.py", True],
    "one": ["scripts/returns.py", 1],
    "list": ["scripts/returns.py", [0]],
    "text_failed": ["scripts/returns.py", "failed"],
    "trailing_blank": ["scripts/returns.py", "skipped "],
    "full_stop": ["scripts/returns.py", "skipped."],
    "looks_skipped": ["scripts/returns.py", LooksSkipped()],
    "bytes": ["scripts/returns.py", b"skipped"],
    "lower": ["scripts/returns.py", "skipped"],
    "upper": ["scripts/returns.py", "SKIPPED"],
    "capital": ["scripts/returns.py", "Skipped"],
    "text_subclass": ("scripts/returns.py", Text("sKiPpEd")),
    "false": ["scripts/returns.py", False],
    "none": ["scripts/returns.py", None],
    "zero": ["scripts/returns.py", 0],
    "empty_text": ["scripts/returns.py", ""],
    "empty_list": ["scripts/returns.py", []],
    "args": ["scripts/echo_args.py", 1, "two", 3.0],
    "no_args": ["scripts/echo_args.py"],
    "probe": ["scripts/probe.py"],
    "absolute": [os.path.join(HERE, "scripts", "..", "scripts", "probe.py")],
    "no_test": ["scripts/no_test.py"],
    "test_none": ["scripts/none_test.py"],
    "raises": ["scripts/raises.py"],
    "main_guard": ["scripts/main_guard.py"],
}


@pytest.mark.parametrize("spec", list(SPECS.values()), ids=list(SPECS))
def test_script(spec, request, capsys):
    hil.raise_exceptions(True)
    model.raise_exceptions(True)
    cwd = os.getcwd()
    try:
        run_test(spec, request, capsys)
    finally:
        with open(os.path.join(HERE, "after.jsonl"), "a") as out:
            out.write(json.dumps({"id": request.node.callspec.id,
                                  "cwd_kept": os.getcwd() == cwd,
                                  "raising": _raising()}) + "\\n")
"""

PASSED = ("passed", None)
FAILED = ("failed", "AssertionError: Test returned Failed status.")
SKIPPED_BY_RESULT = ("skipped", "Test code skipped the test.")
NO_TEST = ("skipped", "Test file doesn't have correct main test function")

EXPECTED = {
    "true": PASSED, "one": PASSED, "list": PASSED, "text_failed": PASSED,
    "trailing_blank": PASSED, "full_stop": PASSED, "looks_skipped": PASSED, "bytes": PASSED,
    "lower": SKIPPED_BY_RESULT, "upper": SKIPPED_BY_RESULT, "capital": SKIPPED_BY_RESULT,
    "text_subclass": SKIPPED_BY_RESULT,
    "false": FAILED, "none": FAILED, "zero": FAILED, "empty_text": FAILED, "empty_list": FAILED,
    "args": PASSED, "no_args": PASSED, "probe": PASSED, "absolute": PASSED,
    "no_test": NO_TEST, "test_none": NO_TEST,
    "raises": ("broken", "ValueError: broken script"),
    "main_guard": PASSED,
}


def _write_suite(pytester):
    suite = pytester.mkdir("suite")
    (suite / "scripts").mkdir()
    for name, text in SCRIPTS.items():
        (suite / "scripts" / name).write_text(textwrap.dedent(text))
    (suite / "test_executor_tests.py").write_text(CALLER)
    return suite


def _allure_results(directory):
    results = {}
    for path in directory.glob("*-result.json"):
        data = json.loads(path.read_text())
        results[data["name"].partition("[")[2].rstrip("]")] = data
    return results


OUTPUT_NAMES = ("Output (stdout)", "Errors (stderr)")


def _attachments(directory, entry):
    # allure-pytest adds its own "stdout"/"stderr" for output left uncaptured.
    return [(a["name"], (directory / a["source"]).read_text())
            for a in entry.get("attachments", []) if a["name"] in OUTPUT_NAMES]


# Under -O an assert statement is dropped: a false result must fail all the same.
@pytest.mark.parametrize("flags", [[], ["-O"]], ids=["asserts", "optimised"])
def test_scripts_run_judged_and_reported(pytester, flags):
    suite = _write_suite(pytester)
    results_dir = pytester.path / "allure-results"
    # The session runs from above the suite, so relative script paths can only
    # resolve against the caller's file.
    run = pytester.run(sys.executable, *flags, "-m", "pytest", "-p", "no:cacheprovider",
                       str(suite), "--alluredir", str(results_dir), timeout=120)
    assert run.ret == pytest.ExitCode.TESTS_FAILED, run.stdout.str()
    results = _allure_results(results_dir)
    assert set(results) == set(EXPECTED)

    for case, (status, message) in EXPECTED.items():
        entry = results[case]
        assert entry["status"] == status, case
        if message is not None:
            assert message in entry["statusDetails"]["message"], case

    after = {}
    for line in (suite / "after.jsonl").read_text().splitlines():
        record = json.loads(line)
        after[record["id"]] = record
    for case in EXPECTED:
        # Whatever the outcome, the directory is back and both APIs raise again.
        assert after[case]["cwd_kept"] and after[case]["raising"] == [True, True], case

    without_test = ("no_test", "test_none")
    for case in without_test:
        assert results[case].get("steps", []) == [], case
        assert _attachments(results_dir, results[case]) == [], case

    for case in EXPECTED:
        if case in without_test:
            continue
        # One step "Test run" holding no attachment, closed before the result
        # is judged; the output after it.
        steps = results[case]["steps"]
        assert [s["name"] for s in steps] == ["Test run"], case
        assert steps[0]["status"] == ("broken" if case == "raises" else "passed"), case
        assert not steps[0].get("attachments"), case
        names = [name for name, _ in _attachments(results_dir, results[case])]
        assert names == list(OUTPUT_NAMES), case

    scripts_dir = str(suite / "scripts")
    for case in ("probe", "absolute"):
        out, err = _attachments(results_dir, results[case])
        assert out[1] == (
            "top-level in {} [True, True]\ntest in {} [False, False]\n".format(pytester.path, scripts_dir)
        ), case
        assert err[1] == "to stderr\n", case
    assert _attachments(results_dir, results["true"]) == [("Output (stdout)", ""), ("Errors (stderr)", "")]
    assert _attachments(results_dir, results["args"])[0][1] == "args (1, 'two', 3.0)\n"
    assert _attachments(results_dir, results["no_args"])[0][1] == "args ()\n"
    assert _attachments(results_dir, results["raises"])[0][1] == "before the fault\n"
    assert _attachments(results_dir, results["main_guard"])[0][1] == "name module.name\n"


def test_each_load_is_a_new_module_outside_the_module_table(tmp_path):
    script = tmp_path / "counted.py"
    log = tmp_path / "loads.txt"
    script.write_text(textwrap.dedent("""
        with open({log!r}, "a") as out:
            out.write(__name__ + "\\n")
        if __name__ == "__main__":
            raise SystemExit("ran as a main program")
        value = []
    """.format(log=str(log))))
    first, second = get_module(str(script)), get_module(str(script))
    assert first is not second and first.value is not second.value
    assert log.read_text() == "module.name\nmodule.name\n"
    assert first.__name__ == "module.name"
    assert "module.name" not in sys.modules


@pytest.fixture
def apis_raising():
    hil.raise_exceptions(True)
    model.raise_exceptions(True)
    yield
    hil.raise_exceptions(True)
    model.raise_exceptions(True)


def _raising():
    namespace = {}
    exec(PROBE, namespace)
    return namespace["_raising"]()


def test_executor_binds_none_and_restores_after_an_exception(tmp_path, capsys, monkeypatch, apis_raising):
    monkeypatch.chdir(tmp_path)
    work = tmp_path / "work"
    work.mkdir()
    with pytest.raises(ZeroDivisionError):
        with ContextTestExecutor(str(work), capsys) as target:
            assert target is None
            assert os.getcwd() == str(work) and _raising() == [False, False]
            print("inside")
            1 / 0
    assert os.getcwd() == str(tmp_path) and _raising() == [True, True]
    # The exit has read the capture to attach it.
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("model_refuses", [False, True], ids=["directory_gone", "model_refuses_too"])
def test_exit_restores_what_it_can_and_raises_the_first_failure(
        tmp_path, capsys, apis_raising, monkeypatch, model_refuses):
    # apis_raising first: its teardown must run after the refusing switch is undone.
    gone, work = tmp_path / "gone", tmp_path / "work"
    gone.mkdir()
    work.mkdir()
    monkeypatch.chdir(gone)
    expected = FileNotFoundError
    if model_refuses:
        switch = model.raise_exceptions

        def refuse_on(flag):
            if flag:
                raise RuntimeError("model refuses")
            switch(flag)

        monkeypatch.setattr(model, "raise_exceptions", refuse_on)
        expected = RuntimeError
    with pytest.raises(expected):
        with ContextTestExecutor(str(work), capsys):
            print("inside")
            gone.rmdir()
    # The HIL raises again although a step before it failed, and the output
    # has been read for the report.
    assert os.getcwd() == str(work) and _raising() == [True, not model_refuses]
    assert capsys.readouterr().out == ""


def test_failed_entry_leaves_directory_and_modes_as_they_were(tmp_path, capsys, monkeypatch, apis_raising):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError):
        with ContextTestExecutor(str(tmp_path / "missing"), capsys):
            pass  # pragma: no cover
    assert os.getcwd() == str(tmp_path) and _raising() == [True, True]

    def refuse(flag):
        raise RuntimeError("model refuses")

    (tmp_path / "work").mkdir()
    monkeypatch.setattr(model, "raise_exceptions", refuse)
    with pytest.raises(RuntimeError, match="model refuses"):
        with ContextTestExecutor(str(tmp_path / "work"), capsys):
            pass  # pragma: no cover
    monkeypatch.delattr(model, "raise_exceptions")
    assert os.getcwd() == str(tmp_path) and _raising() == [True, True]
