"""The toolkit's pytest plugin: options, configuration of the platform APIs and
test-support modules for a run, the collection filter of script-style test
directories, the ``test_info`` fixture, assertion hooks and the life cycle of
the allure report (report-opening script, result history, HTML report)."""

import os
import os.path
import shlex
import shutil
import stat
import subprocess
import sys
import sysconfig

import allure_commons

import orvane.allure_step
from orvane.allure_commons import empty_step, shorten, step

import orvane.api.hil
import orvane.test.capture
import orvane.api.schematic_editor
import orvane.test.signals
import orvane.test.harmonic
import orvane.test.rms
import orvane.test.sources
import orvane.api.device_manager

from orvane.pytest_orvane import decorators
from orvane._hooks import hook
from orvane.pytest_orvane.live_report import OrvaneTestPlugin

import pytest
import logging

test_executor_name = "test_executor_tests.py"

logging.captureWarnings(True)


# ---------------------------------------------------------------------------
# Options, configuration, collection, fixture and assertion hooks

@hook
def pytest_addoption(parser):
    parser.addoption(
        "--open-allure", action="store_true",
        help="Automatically open allure interactive report",
    )
    parser.addoption("--msg_proxy_path", help="Path of proxy file")
    parser.addoption(
        "--no-compilation", action="store_true",
        help="Value for no_compilation fixture (should be implemented in test code to skip compilation)",
    )
    parser.addoption(
        "--keep-history", action="store_true",
        help="Keeps result history from previous test sessions and adds results history graph to allure report",
    )
    parser.addoption(
        "--report-plots", default="all",
        help="Specify plotting level in allure reports:"
        "none: no plots will be present; "
        "no-capture: get_capture_results plots won't be present; "
        "all: all plots will be present.",
    )


@pytest.hookimpl(trylast=True)
@hook
def pytest_configure(config):
    # pyplot costs most of a second to import; only configuration needs it.
    import matplotlib.pyplot as plt

    plt.switch_backend("agg")
    config._orvane = PytestOrvane(config)
    config.pluginmanager.register(config._orvane)
    config._livereport = OrvaneTestPlugin(config)
    config.pluginmanager.register(config._livereport)
    _bound_test_parameters(config)


@hook
def pytest_unconfigure(config):
    orvane_plugin = getattr(config, "_orvane", None)
    if orvane_plugin:
        del config._orvane
        config.pluginmanager.unregister(orvane_plugin)


@hook
def pytest_ignore_collect(collection_path, config):
    # In a directory of script-style tests only the runner file is collected.
    path = str(collection_path)
    if os.path.isfile(path):
        directory = os.path.dirname(os.path.abspath(path))
    elif os.path.isdir(path):
        directory = os.path.join(os.path.abspath(path), "..")
    else:
        # Neither file nor directory (a dangling link): nothing to decide on.
        return None
    if test_executor_name in os.path.basename(path):
        return None
    # One look-up, not a listing: pytest asks about every entry of a folder,
    # and listing the folder for each would make collection quadratic. A
    # dangling link of that name is an entry too, as in a listing.
    if os.path.lexists(os.path.join(directory, test_executor_name)):
        return True
    return None


def _alluredir(config):
    # The option belongs to allure's plugin; switched off, it has no results
    # directory to give.
    return config.getoption("--alluredir", None)


class _BoundedTestParameters(object):
    """Bounds the parameter texts of each test result (its parametrize
    values and the parameters it adds itself) as step parameters are
    bounded. They are bounded as the result is handed over to be written:
    allure has taken the test's history id from the full values by then, so
    each test keeps its history across runs."""

    # First, before the results file is written.
    @allure_commons.hookimpl(tryfirst=True)
    @hook
    def report_result(self, result):
        for parameter in getattr(result, "parameters", None) or ():
            if isinstance(parameter.value, str):
                parameter.value = shorten(parameter.value)


def _bound_test_parameters(config):
    if not _alluredir(config):
        # No results are written; a result hook would make the figure
        # decorators believe otherwise.
        return
    bounded = _BoundedTestParameters()
    allure_commons.plugin_manager.register(bounded)
    # allure's hooks outlive a session run in-process: leave none behind.
    config.add_cleanup(lambda: allure_commons.plugin_manager.unregister(bounded))


@pytest.fixture
def test_info(request):
    return {
        "test_id": request.node.name,
        "test_name": request.node.originalname,
        "alluredir": _alluredir(request.config),
    }


def _analysis_explanation(result, expected):
    return [
        "Analysis result for",
        "'{}'".format(result.title),
        "is {}, expected {}.".format(result.result, expected),
    ]


@hook
def pytest_assertrepr_compare(op, left, right):
    if op != "==":
        return None
    analysis_result = orvane.test.signals.impl.AnalysisResult
    if isinstance(left, analysis_result) and isinstance(right, bool):
        return _analysis_explanation(left, right)
    if isinstance(right, analysis_result) and isinstance(left, bool):
        return _analysis_explanation(right, left)
    return None


@hook
def pytest_assertion_pass(item, lineno, orig, expl):
    with step("[Assertion Passed] {}".format(orig)):
        if expl != orig:
            empty_step("[Assertion Details] {}".format(expl))


# ---------------------------------------------------------------------------
# Report steps and figures of the platform APIs and test-support modules

_hil_without_steps = [
    "clstub",
    "raise_exceptions",
    "set_debug_level",
    "timeout_occurred",
    "capture_in_progress",
    "get_sim_time",
    "get_analog_signals",
    "get_digital_signals",
    "read_digital_signal",
    "read_analog_signal",
    "get_hw_info",
    "get_sim_step",
    "get_device_features",
]


class PytestOrvane(object):
    """Puts the platform APIs into the modes of a test run and wraps the
    public functions of the APIs and test-support modules, in place, in
    report steps and, by the "--report-plots" level, in figure attachments."""

    def __init__(self, config):
        level = config.getoption("--report-plots").lower()
        hil = orvane.api.hil
        capture = orvane.test.capture
        harmonic = orvane.test.harmonic
        sources = orvane.test.sources
        signals = orvane.test.signals
        apply = decorators.decorate_module_public_attr
        with_step = decorators.step_with_alias_decorator

        hil.set_text_mode(hil.RM_SYSTEM)
        hil.raise_exceptions(True)
        orvane.api.schematic_editor.model.raise_exceptions(True)

        # Figures first, so that each report step encloses the figure of its call.
        if level == "all":
            capture.get_capture_results = decorators.allure_plot_and_attach_capture_decorator(
                capture.get_capture_results
            )
        if level != "none":
            harmonic.frequency_content = decorators.allure_plot_and_attach_fft_decorator(
                harmonic.frequency_content
            )
            sources.change_grid = decorators.plot_and_attach_grid_changes(sources.change_grid)
            apply(
                signals,
                decorators.allure_plot_and_attach_analysis_decorator,
                inclusion_list=[
                    "is_step", "is_constant", "is_ramp", "follows_reference", "is_first_order",
                ],
            )
            signals.stepinfo = decorators.plot_and_attach_stepinfo(signals.stepinfo)

        apply(hil, with_step, exclusion_list=list(_hil_without_steps))
        apply(
            orvane.api.schematic_editor.SchematicAPI, with_step,
            exclusion_list=["clstub", "raise_exceptions"],
        )
        apply(orvane.api.device_manager.DeviceManagerAPI, with_step)
        apply(capture, with_step, exclusion_list=["capture_running"])
        apply(signals, with_step)
        apply(orvane.test.rms, with_step)
        apply(harmonic, with_step, inclusion_list=["thd", "frequency_content"])
        apply(sources, with_step, inclusion_list=["change_grid"])


# ---------------------------------------------------------------------------
# Allure report life cycle

open_report_template_windows = """
@echo off
echo OrvaneTest pytest plugin.
echo This window should remain opened for the report browser page to work.
echo After you close the browser page you can close this window.
echo ---
orvane-allure serve {}
"""

open_report_template_linux = """
echo OrvaneTest pytest plugin.
echo This window should remain opened for the report browser page to work.
echo After you close the browser page you can close this window.
echo ---
orvane-allure serve {}
"""


def _on_windows():
    return sys.platform.startswith("win")


def open_allure_exec_name(alluredir):
    dir_name = os.path.basename(os.path.normpath(alluredir))
    if _on_windows():
        return "open_{}.cmd".format(dir_name)
    return "open_{}.sh".format(dir_name)


def get_allure_history_path():
    allure_history_path = os.path.join(os.getcwd(), "allure-html", "history")
    if os.path.exists(allure_history_path):
        return allure_history_path
    return None


def _script_argument(alluredir):
    # The results directory must reach the command as one unchanged argument.
    if _on_windows():
        return '"{}"'.format(alluredir.replace("%", "%%"))
    return shlex.quote(alluredir)


def _write_open_script(exec_name, alluredir):
    with open(exec_name, "w") as script:
        if _on_windows():
            script.write(open_report_template_windows.format(_script_argument(alluredir)))
        else:
            script.write(open_report_template_linux.format(_script_argument(alluredir)))
            mode = os.fstat(script.fileno()).st_mode
            os.chmod(exec_name, mode | stat.S_IEXEC)


def _remove_tree(directory):
    """Remove a directory and everything below it, deepest first. A directory
    that cannot be listed ends the removal with its error; an entry that cannot
    be removed is reported and skipped."""

    def failed(function, path, exc):
        if function in (os.scandir, os.listdir, os.open):
            raise exc
        sys.stderr.write("warning: error removing {}: {}\n".format(directory, exc))

    if sys.version_info >= (3, 12):
        shutil.rmtree(directory, onexc=failed)
    else:
        shutil.rmtree(directory, onerror=lambda function, path, info: failed(function, path, info[1]))


def _report_command():
    """Path of "orvane-allure", or None. Installing the package puts it beside
    the running interpreter's scripts, which is looked at first: the command
    then belongs to this environment, also when it is not activated."""
    for directory in (sysconfig.get_path("scripts"), os.path.dirname(os.path.abspath(sys.executable))):
        if directory:
            found = shutil.which("orvane-allure", path=directory)
            if found:
                return found
    return shutil.which("orvane-allure")


_REPORT_COMMAND_MISSING = (
    "orvane-allure failed to start: the command is neither beside this interpreter ({}) nor "
    "on the search path; it comes with the orvane package: run scripts/setup.sh, or pip install "
    "the package into this environment\n"
)


def _clear_history(allure_history_dst, keep_history):
    # Anything but a directory in the history's place (a stray file, a
    # dangling link) holds no history: it goes, kept or not, as the
    # directory would. A link to a directory that is not kept goes as a
    # link, its target left alone.
    if not os.path.lexists(allure_history_dst):
        return
    if not os.path.isdir(allure_history_dst):
        os.remove(allure_history_dst)
    elif not keep_history:
        if os.path.islink(allure_history_dst):
            os.remove(allure_history_dst)
        else:
            _remove_tree(allure_history_dst)


def _script_environment():
    # The script runs "orvane-allure" by its name: the directory where it was
    # found goes first on the script's search path.
    command = _report_command()
    if command is None:
        return None
    path = [os.path.dirname(command)] + [d for d in os.environ.get("PATH", "").split(os.pathsep) if d]
    return dict(os.environ, PATH=os.pathsep.join(path))


def _open_report(exec_name):
    if _on_windows():
        # A console window of its own, which keeps serving after the run;
        # the name goes to the shell's file association as one quoted argument.
        os.startfile(exec_name)
    else:
        script = subprocess.Popen(["sh", "./" + exec_name], env=_script_environment())
        while True:
            try:
                script.wait()
                return
            except KeyboardInterrupt:
                # Ctrl+C is how the served report is ended; the terminal
                # sends it to the serving command too. Wait for that to end
                # and go on to the report rather than abandon the run.
                continue


def _generate_report(alluredir):
    command = _report_command()
    if command is None:
        sys.stderr.write(_REPORT_COMMAND_MISSING.format(os.path.abspath(sys.executable)))
        return
    try:
        subprocess.call([command, "generate", alluredir, "--clean", "-o", "allure-html"])
    except OSError as exc:
        sys.stderr.write("orvane-allure failed to start: {}\n".format(exc))


def _write_final_progress(terminal):
    # pytest writes the last progress mark of the dots line ("[100%]") in its
    # terminal reporter's own wrapper of the run loop, which is registered
    # after this module and so runs after this one. Write the mark now, in
    # the reporter's own form, and turn the reporter's later write off, so
    # that the mark ends the line before the report commands write.
    if terminal.config.get_verbosity(pytest.Config.VERBOSITY_TEST_CASES) > 0:
        return  # each verbose line carries its own progress
    if not hasattr(type(terminal), "pytest_runtestloop"):
        return  # a reporter that writes the mark with the last test
    write = getattr(terminal, "_write_progress_information_filling_space", None)
    if write is None or not getattr(terminal, "_show_progress_info", None):
        return
    if not getattr(terminal, "reported_progress", 0):
        return
    write()
    terminal._show_progress_info = False


def _end_progress_line(config, loop_completed):
    # The report commands write straight to the terminal; their lines start
    # on a line of their own, after pytest's last progress mark.
    terminal = config.pluginmanager.get_plugin("terminalreporter")
    if terminal is not None:
        # pytest writes no mark after a loop that ended early (-x, Ctrl+C).
        if loop_completed:
            _write_final_progress(terminal)
        terminal.ensure_newline()
        # The quiet progress line of dots is not one the reporter ends itself.
        writer = getattr(terminal, "_tw", None)
        if writer is not None and getattr(writer, "width_of_current_line", 0):
            writer.line()
        terminal.flush()
    sys.stdout.flush()


@pytest.hookimpl(hookwrapper=True)
@hook
def pytest_runtestloop(session):
    config = session.config
    alluredir = _alluredir(config)
    keep_history = config.getoption("--keep-history")
    # Under pytest-xdist the controller alone owns the script and the report;
    # the workers only write their results into the shared directory.
    report_here = bool(alluredir) and not hasattr(config, "workerinput")
    if report_here:
        alluredir_abs_path = os.path.abspath(alluredir)
        allure_history_dst = os.path.join(alluredir_abs_path, "history")
        exec_name = open_allure_exec_name(alluredir)
        _write_open_script(exec_name, alluredir)
        _clear_history(allure_history_dst, keep_history)

    outcome = yield

    autorun_report = config.getoption("--open-allure")
    collectonly = config.getoption("--collect-only")
    if report_here:
        _end_progress_line(config, getattr(outcome, "excinfo", None) is None)
    if report_here and autorun_report and not collectonly:
        _open_report(open_allure_exec_name(alluredir))
    if report_here:
        allure_history_src = get_allure_history_path()
        if keep_history and allure_history_src is not None:
            shutil.copytree(allure_history_src, allure_history_dst, dirs_exist_ok=True)
        _generate_report(alluredir)

