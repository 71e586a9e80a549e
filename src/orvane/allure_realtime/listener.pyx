"""Listener that echoes report steps, attachments and fixture set-ups as
console step lines and runs each test phase inside log capture."""

import pytest
import allure_commons

from orvane.allure_commons import AllureCatchLogs
from orvane.allure_commons import console_steps
from orvane._hooks import hook


class AllurePytestLoggerListener(object):
    """Just listens to allure and pytest hooks and dispatches them to the
    console step logger, which does the real job.

    In normal execution it reacts to every allure step (through the hooks of
    the allure pytest plugin) and makes a step entry on the ``testlogger`` of
    the console step logger.
    """

    def __init__(self):
        self.catchlogs = AllureCatchLogs()

    @allure_commons.hookimpl
    @hook
    def start_step(self, uuid, title, params):
        console_steps.start_step(title, params)

    @allure_commons.hookimpl
    @hook
    def stop_step(self, uuid, exc_type, exc_val, exc_tb):
        # A step that raised closes like any other: the indentation must come
        # back to where it was.
        console_steps.stop_step()

    @allure_commons.hookimpl
    @hook
    def attach_data(self, body, name, attachment_type, extension):
        console_steps.log("[Attachment] {}".format(name))

    # trylast: the phase's own implementations run directly inside the log
    # capture, outside every other wrapper.
    @pytest.hookimpl(hookwrapper=True, trylast=True)
    @hook
    def pytest_runtest_setup(self):
        with self.catchlogs:
            yield

    @pytest.hookimpl(hookwrapper=True, trylast=True)
    @hook
    def pytest_runtest_call(self):
        with self.catchlogs:
            yield

    @pytest.hookimpl(hookwrapper=True, trylast=True)
    @hook
    def pytest_runtest_teardown(self):
        with self.catchlogs:
            yield

    @pytest.hookimpl(hookwrapper=True)
    @hook
    def pytest_fixture_setup(self, fixturedef, request):
        if console_steps is not None:
            console_steps.start_fixture(fixturedef.argname)
        yield
        if console_steps is not None:
            console_steps.stop_fixture()
