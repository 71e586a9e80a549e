"""Report-opening script, result history and report generation around the
run loop, in real pytest sessions run as subprocesses."""

import os
import pathlib
import stat
import subprocess
import sys
import textwrap
import types

import pytest

from orvane.pytest_orvane import plugin


def generate_args(alluredir):
    return ["generate", alluredir, "--clean", "-o", "allure-html"]


def run(pytester, *args):
    return pytester.runpytest_subprocess("-p", "no:cacheprovider", *args, timeout=120)


@pytest.mark.parametrize(
    "alluredir, posix_name",
    [
        ("results", "open_results.sh"),
        ("results/", "open_results.sh"),
        ("out/../results", "open_results.sh"),
        ("/tmp/a/results", "open_results.sh"),
        (".", "open_..sh"),
    ],
)
def test_script_name_is_the_last_component_of_the_results_directory(alluredir, posix_name):
    assert plugin.open_allure_exec_name(alluredir) == posix_name


def test_script_name_on_windows_ends_in_cmd(monkeypatch):
    monkeypatch.setattr("sys.platform", "win32")
    assert plugin.open_allure_exec_name("out/../results/") == "open_results.cmd"


def test_report_history_path_exists_only_when_a_report_has_one(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert plugin.get_allure_history_path() is None
    (tmp_path / "allure-html").mkdir()
    assert plugin.get_allure_history_path() is None
    (tmp_path / "allure-html" / "history").mkdir()
    assert plugin.get_allure_history_path() == str(tmp_path / "allure-html" / "history")


def test_templates_begin_with_an_empty_line_and_end_with_the_serve_line():
    windows = plugin.open_report_template_windows.split("\n")
    linux = plugin.open_report_template_linux.split("\n")
    assert windows[:2] == ["", "@echo off"] and "@echo off" not in linux
    assert windows[-2:] == linux[-2:] == ["orvane-allure serve {}", ""]
    assert windows[2:-2] == linux[1:-2]


def test_on_windows_the_batch_script_quotes_the_results_directory_and_is_left_unexecutable(
    pytester, monkeypatch
):
    alluredir = "res 'q' ;&% x"
    config = pytester.parseconfig("--alluredir", alluredir)
    loop = plugin.pytest_runtestloop(types.SimpleNamespace(config=config))
    monkeypatch.setattr(sys, "platform", "win32")
    next(loop)  # the part before the run loop
    monkeypatch.undo()
    loop.close()  # the part after it (opening, generation) is not wanted here

    script = pathlib.Path(pytester.path, "open_res 'q' ;&% x.cmd")
    assert script.read_text().split("\n") == [
        "",
        "@echo off",
        "echo OrvaneTest pytest plugin.",
        "echo This window should remain opened for the report browser page to work.",
        "echo After you close the browser page you can close this window.",
        "echo ---",
        'orvane-allure serve "res \'q\' ;&%% x"',
        "",
    ]
    assert not script.stat().st_mode & stat.S_IXUSR


def test_script_serves_an_awkward_results_directory_and_history_goes_before_the_loop(
    pytester, fake_allure, results_history
):
    # Blanks, quotes, a semicolon, an ampersand, a percent sign and $(...)
    # must reach the command as one unchanged argument, from the hook and
    # from the script.
    alluredir = "res 'q' ;&% $(echo x)"
    history = pathlib.Path(pytester.path, alluredir, "history")
    history.mkdir(parents=True)
    (history / "old.json").write_text("results")
    pytester.makepyfile(
        """
        import os
        def test_history_is_gone_when_the_first_test_starts():
            assert not os.path.exists(os.path.join({!r}, "history"))
            assert os.path.exists("res/history")  # another results directory
        """.format(alluredir)
    )
    result = run(pytester, "--alluredir", alluredir, "--open-allure")
    result.assert_outcomes(passed=1)

    script = pathlib.Path(pytester.path, "open_res 'q' ;&% $(echo x).sh")
    assert script.stat().st_mode & stat.S_IXUSR
    lines = script.read_text().split("\n")
    assert lines[0] == "" and lines[1] == "echo OrvaneTest pytest plugin."
    assert not pathlib.Path(pytester.path, alluredir, "open_res 'q' ;&% $(echo x).sh").exists()
    # Opened (through the script) before the report is generated.
    assert [call["args"] for call in fake_allure.calls()] == [
        ["serve", alluredir],
        generate_args(alluredir),
    ]
    assert {call["cwd"] for call in fake_allure.calls()} == {str(pytester.path)}


# A serving command ended by Ctrl+C at the terminal, which signals the whole
# foreground process group: the run, the shell of the script and the command.
SERVE_UNTIL_CTRL_C = textwrap.dedent(
    """\
    #!{python}
    import json, os, signal, sys, time
    with open({log!r}, "a") as log:
        log.write(json.dumps({{"args": sys.argv[1:]}}) + "\\n")
    if sys.argv[1] == "serve":
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        os.killpg(0, signal.SIGINT)
        time.sleep(1)  # still serving while the others get the signal
        sys.exit(130)
    """
)


def test_ending_the_served_report_with_ctrl_c_goes_on_to_the_report(pytester, fake_allure):
    command = fake_allure.bin / "orvane-allure"
    command.write_text(SERVE_UNTIL_CTRL_C.format(python=sys.executable, log=str(fake_allure.log)))
    pytester.makepyfile("def test_passes():\n    pass\n")
    # A process group of its own, so that the signal reaches this session only.
    run = pytester.popen(
        [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "--alluredir", "res",
         "--open-allure"],
        stdin=subprocess.DEVNULL,
        start_new_session=True,
    )
    try:
        out, err = run.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        run.kill()
        raise
    assert run.returncode == pytest.ExitCode.OK, out.decode() + err.decode()
    assert [call["args"] for call in fake_allure.calls()] == [["serve", "res"], generate_args("res")]


def test_keep_history_leaves_the_results_history_and_merges_the_report_history_into_it(
    pytester, fake_allure, results_history
):
    report_history = pathlib.Path(pytester.path, "allure-html", "history")
    report_history.mkdir(parents=True)
    (report_history / "shared.json").write_text("report")
    (report_history / "trend.json").write_text("report")
    os.utime(report_history / "trend.json", (1_000_000_000, 1_000_000_000))
    pytester.makepyfile(
        """
        import os
        def test_history_is_untouched_before_the_loop():
            assert sorted(os.listdir("res/history")) == ["old.json", "shared.json"]
        """
    )
    result = run(pytester, "--alluredir", "res", "--keep-history")
    result.assert_outcomes(passed=1)

    # The generator saw the merged history: report files over results files.
    (call,) = fake_allure.calls()
    assert call["args"] == generate_args("res")
    assert call["history"] == [
        ["old.json", "results"],
        ["shared.json", "report"],
        ["trend.json", "report"],
    ]
    assert (results_history / "trend.json").stat().st_mtime == 1_000_000_000


@pytest.mark.parametrize(
    "args, outcome, expected_calls",
    [
        # Collect only: written, not opened, generated all the same.
        (["--alluredir", "res", "--collect-only", "--open-allure"], {}, [generate_args("res")]),
        # No results directory (or an empty one): nothing before or after.
        (["--open-allure", "--keep-history"], {"failed": 1}, []),
        (["--alluredir=", "--open-allure"], {"failed": 1}, []),
    ],
)
def test_what_runs_around_the_loop(pytester, fake_allure, args, outcome, expected_calls):
    pytester.makepyfile("def test_fails():\n    assert 0\n")
    result = run(pytester, *args)
    if outcome:
        result.assert_outcomes(**outcome)
    assert [call["args"] for call in fake_allure.calls()] == expected_calls
    scripts = sorted(p.name for p in pytester.path.glob("open_*"))
    assert scripts == (["open_res.sh"] if expected_calls else [])


@pytest.mark.parametrize(
    "mode",
    [["-q"], ["-v"], ["-rA"], ["-n", "2", "-q"], ["-n", "2", "-v"]],
    ids=" ".join,
)
def test_the_report_commands_write_on_lines_of_their_own(pytester, fake_allure, mode):
    pytester.makepyfile("def test_passes():\n    pass\n\ndef test_fails():\n    assert 0\n")
    result = run(pytester, *mode, "--alluredir", "res", "--open-allure")
    result.assert_outcomes(passed=1, failed=1)
    # After the last progress mark, not on its line; the mark is written once.
    lines = result.outlines
    script = lines.index("OrvaneTest pytest plugin.")
    if mode[-1] == "-v" and "-n" in mode:
        assert lines[script - 1].startswith(("[gw0] [100%] ", "[gw1] [100%] "))
    else:
        assert lines[script - 1].endswith("[100%]")
    assert sum("[100%]" in line for line in lines) == 1
    served = lines.index("orvane-allure serve res")
    assert lines[served + 1] == "orvane-allure " + " ".join(generate_args("res"))


def test_a_loop_ended_early_gets_no_progress_mark(pytester, fake_allure):
    # pytest writes no mark after -x stops the loop; neither does the report.
    pytester.makepyfile("def test_fails():\n    assert 0\n\ndef test_passes():\n    pass\n")
    result = run(pytester, "-x", "--alluredir", "res")
    result.assert_outcomes(failed=1)
    lines = result.outlines
    generated = lines.index("orvane-allure " + " ".join(generate_args("res")))
    assert lines[generated - 1].endswith(".py F")
    assert not any("%]" in line for line in lines)


def test_without_allure_s_plugin_there_is_no_results_directory(pytester, fake_allure):
    pytester.makepyfile(
        "def test_info_of(test_info):\n    assert test_info['alluredir'] is None\n"
    )
    result = run(pytester, "-p", "no:allure_pytest", "--open-allure", "--keep-history")
    result.assert_outcomes(passed=1)
    assert result.ret == pytest.ExitCode.OK
    assert fake_allure.calls() == []
    assert list(pathlib.Path(pytester.path).glob("open_*")) == []


@pytest.mark.parametrize("command", ["failing", "missing"])
def test_a_failing_or_missing_report_command_leaves_the_outcome_alone(
    pytester, fake_allure, command
):
    if command == "failing":
        fake_allure.install(status=3)
    else:
        (fake_allure.bin / "orvane-allure").unlink()
    pytester.makepyfile("def test_passes():\n    pass\n")
    result = run(pytester, "--alluredir", "res")
    assert result.ret == pytest.ExitCode.OK
    result.assert_outcomes(passed=1)
    if command == "missing":
        # Neither beside the interpreter nor on the search path: how to get it.
        message = result.stderr.str()
        assert "orvane-allure failed to start" in message and "scripts/setup.sh" in message
        assert fake_allure.calls() == []
    else:
        assert [call["args"] for call in fake_allure.calls()] == [generate_args("res")]


@pytest.mark.parametrize("keep", [[], ["--keep-history"]], ids=["removed", "kept"])
def test_a_file_in_the_place_of_the_results_history_goes_as_the_directory_would(
    pytester, fake_allure, keep
):
    pathlib.Path(pytester.path, "res").mkdir()
    pathlib.Path(pytester.path, "res", "history").write_text("not a directory")
    report_history = pathlib.Path(pytester.path, "allure-html", "history")
    report_history.mkdir(parents=True)
    (report_history / "trend.json").write_text("report")
    pytester.makepyfile(
        "import os\n"
        "def test_runs():\n"
        "    assert not os.path.lexists('res/history')\n"
    )
    result = run(pytester, "--alluredir", "res", *keep)
    assert result.ret == pytest.ExitCode.OK, result.stdout.str() + result.stderr.str()
    result.assert_outcomes(passed=1)
    # Kept, the report's history takes its place.
    (call,) = fake_allure.calls()
    assert call["history"] == ([["trend.json", "report"]] if keep else [])


def test_under_xdist_only_the_controller_writes_opens_and_generates(pytester, fake_allure):
    pytester.makepyfile(
        """
        import pytest
        @pytest.mark.parametrize("n", range(6))
        def test_many(n):
            assert n >= 0
        """
    )
    result = run(pytester, "-n", "2", "--alluredir", "res", "--open-allure")
    result.assert_outcomes(passed=6)
    assert [call["args"] for call in fake_allure.calls()] == [
        ["serve", "res"],
        generate_args("res"),
    ]
    assert len(list(pathlib.Path(pytester.path, "res").glob("*-result.json"))) == 6
