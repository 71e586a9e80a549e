"""Stand-in of the platform's start-up of live step lines, loaded by pytest
through the package's entry point "orvane-live-steps".

It registers one step listener with pytest and with the allure commons
library, and gives the logger "alluretestlogger" a console handler that
prints each record's indentation in front of its message:

- with pytest's live logging on (``-o log_cli=true``, or ``--log-cli-level``
  at INFO or below) the lines go to the live log as each test runs;
- with ``-s`` (``--capture=no``) they go to the process's standard error as
  each test runs, and with ``--capture=tee-sys`` there as well;
- otherwise each test phase keeps its lines in a report section of its own,
  "Captured steps setup", "... call" or "... teardown": a failing test shows
  them beside its captured output. They are not written to the captured
  standard error, which allure attaches to every test as "stderr".

pytest's own live log and captured-log sections leave the step lines out, so
that each shows once, indented. ``-p no:orvane-live-steps`` switches all of it off.
"""

import logging
import sys

import allure_commons
import pytest

from orvane.allure_commons import console_steps
from orvane.allure_realtime.listener import AllurePytestLoggerListener

LISTENER_NAME = "orvane-live-steps-listener"
LINE_FORMAT = "%(indentation)s%(message)s"


def _ini(config, name):
    # pytest's logging plugin declares these; switched off (-p no:logging),
    # there is no live log, and its settings count as not given.
    try:
        return config.getini(name)
    except ValueError:
        return None


def _live_log_level(config):
    # The level pytest's live log shows, by pytest's own rule: the first of
    # the two settings that is given, option before ini value.
    for name in ("log_cli_level", "log_level"):
        value = config.getoption(name, None)
        if value is None:
            value = _ini(config, name)
        if value:
            if isinstance(value, str):
                value = value.upper()
            return int(getattr(logging, value, value))
    return logging.NOTSET


# Configurations of the sessions running in this process, innermost last: a
# session may be started from a test of another (pytest.main).
_sessions = []


class ConsoleStepHandler(logging.Handler):
    """Writes step lines where the user of the innermost running session
    sees them."""

    def __init__(self):
        super().__init__()
        # Records of child loggers do not pass the indentation filter.
        self.setFormatter(logging.Formatter(LINE_FORMAT, defaults={"indentation": ""}))

    def emit(self, record):
        try:
            line = self.format(record)
            config = _sessions[-1] if _sessions else None
            terminal = _live_terminal(config) if config is not None else None
            if terminal is not None:
                capture = config.pluginmanager.get_plugin("capturemanager")
                if capture is not None:
                    with capture.global_and_fixture_disabled():
                        terminal.write_line(line)
                else:
                    terminal.write_line(line)
                return
            method = config.getoption("capture", None) if config is not None else None
            own = config.stash.get(_registrations, None) if config is not None else None
            phase_lines = own.phase_lines if own is not None else None
            if phase_lines is not None:
                phase_lines.append(line)
                if method != "tee-sys":
                    return
            # The process's own stream, not the one a test's capsys swaps
            # in: step lines never mix into what a test reads back.
            stream = sys.__stderr__ or sys.stderr
            if stream is not None:
                stream.write(line + "\n")
                stream.flush()
        except Exception:
            self.handleError(record)


def _live_terminal(config):
    if config.getoption("log_cli_level", None) is None and not _ini(config, "log_cli"):
        return None
    if _live_log_level(config) > logging.INFO:
        return None
    # None in xdist workers, which report through their controller.
    return config.pluginmanager.get_plugin("terminalreporter")


def _listener_among(plugins):
    for plugin in plugins:
        if isinstance(plugin, AllurePytestLoggerListener):
            return plugin
    return None


def _not_a_step_line(record):
    return record.name != console_steps.testlogger.name


class _Registrations(object):
    """What this session added, so that it takes away only that."""

    def __init__(self):
        self.pytest_listener = None
        self.allure_listener = None
        self.handler = None
        self.level = logging.NOTSET
        self.pytest_handlers = []
        # The step lines of the running test phase, while they are kept for
        # its report rather than shown as they come.
        self.phase_lines = None


_registrations = pytest.StashKey()


@pytest.hookimpl(trylast=True)
def pytest_configure(config):
    own = config.stash[_registrations] = _Registrations()
    _sessions.append(config)
    # One listener per plugin manager, or every line would come twice and
    # every step would indent by 8: a conftest may have registered its own,
    # and allure's plugin manager is one per process, shared by a session
    # started inside another (pytest.main from a test).
    listener = AllurePytestLoggerListener()
    if _listener_among(config.pluginmanager.get_plugins()) is None:
        config.pluginmanager.register(listener, LISTENER_NAME)
        own.pytest_listener = listener
    if _listener_among(allure_commons.plugin_manager.get_plugins()) is None:
        allure_commons.plugin_manager.register(listener)
        own.allure_listener = listener
    logger = console_steps.testlogger
    # Handlers already there (an outer session's, or the user's own) show
    # the lines already; pytest's own, which a running outer session hands
    # to every logger, do not count.
    if not any(not type(h).__module__.startswith("_pytest.") for h in logger.handlers):
        own.handler = ConsoleStepHandler()
        own.level = logger.level
        logger.setLevel(logging.INFO)
        logger.addHandler(own.handler)


def pytest_sessionstart(session):
    # pytest hands its live log and report handlers to every logger that does
    # not propagate; the step lines are written, indented, by the handler
    # above, and must not come a second time without their indentation.
    own = session.config.stash.get(_registrations, None)
    logger = console_steps.testlogger
    if own is None or not any(isinstance(h, ConsoleStepHandler) for h in logger.handlers):
        return
    logging_plugin = session.config.pluginmanager.get_plugin("logging-plugin")
    for name in ("log_cli_handler", "report_handler"):
        handler = getattr(logging_plugin, name, None)
        if handler is not None:
            handler.addFilter(_not_a_step_line)
            own.pytest_handlers.append(handler)


def _kept_for_the_report(config):
    return config.getoption("capture", None) != "no" and _live_terminal(config) is None


def _phase_section(item, when):
    own = item.config.stash.get(_registrations, None)
    if own is None or not _kept_for_the_report(item.config):
        return (yield)
    own.phase_lines = lines = []
    try:
        return (yield)
    finally:
        own.phase_lines = None
        if lines:
            # A section of its own, like the captured output: shown with a
            # failing test, and never among the outputs that allure attaches.
            item.add_report_section(when, "steps", "\n".join(lines) + "\n")


# tryfirst: around every other wrapper of the phase, so that the lines of
# their steps and attachments (the listener's log capture among them) count.
@pytest.hookimpl(wrapper=True, tryfirst=True)
def pytest_runtest_setup(item):
    return (yield from _phase_section(item, "setup"))


@pytest.hookimpl(wrapper=True, tryfirst=True)
def pytest_runtest_call(item):
    return (yield from _phase_section(item, "call"))


@pytest.hookimpl(wrapper=True, tryfirst=True)
def pytest_runtest_teardown(item):
    return (yield from _phase_section(item, "teardown"))


def pytest_unconfigure(config):
    own = config.stash.get(_registrations, None)
    if own is None:
        return
    del config.stash[_registrations]
    if config in _sessions:
        _sessions.remove(config)
    for handler in own.pytest_handlers:
        handler.removeFilter(_not_a_step_line)
    if own.handler is not None:
        logger = console_steps.testlogger
        logger.removeHandler(own.handler)
        logger.setLevel(own.level)
    if own.allure_listener is not None:
        allure_commons.plugin_manager.unregister(own.allure_listener)
    if own.pytest_listener is not None:
        config.pluginmanager.unregister(own.pytest_listener)
