"""Runs script-style tests: files whose module-level ``test`` returns the verdict."""

import sys
import os

import pytest
import allure
import importlib.util

import orvane.api.hil as hil
from orvane.api.schematic_editor import model


def get_module(filepath):
    """Loads a Python source file as a new module and runs its top-level code."""
    # Every load makes a fresh module, kept out of sys.modules, so one script
    # can run many times with its top-level code run each time.
    spec = importlib.util.spec_from_file_location("module.name", filepath)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ContextTestExecutor(object):
    """Runs a block in ``tmp_cwd`` with the APIs' exception raising off.

    On exit both APIs raise again, the working directory is the one read at
    construction, and the captured output and errors are attached to the
    report, whether the block ended normally or by an exception.
    """

    def __init__(self, tmp_cwd, capsys):
        self.tmp_cwd = tmp_cwd
        self.orig_cwd = os.getcwd()
        self.capsys = capsys

    def __enter__(self):
        os.chdir(self.tmp_cwd)
        # A failed switch undoes the switches already made: nothing of a run
        # that never started may outlive it.
        try:
            hil.raise_exceptions(False)
            try:
                model.raise_exceptions(False)
            except BaseException:
                hil.raise_exceptions(True)
                raise
        except BaseException:
            os.chdir(self.orig_cwd)
            raise
        return None

    def __exit__(self, exc_type, exc_value, exc_traceback):
        # Each restoration is tried even when an earlier one fails; the first
        # failure, in the order of the steps, is raised after the output has
        # been attached.
        failures = []
        try:
            model.raise_exceptions(True)
        except BaseException as error:
            failures.append(error)
        try:
            hil.raise_exceptions(True)
        except BaseException as error:
            failures.append(error)
        try:
            os.chdir(self.orig_cwd)
        except BaseException as error:
            failures.append(error)
        try:
            sys.stdout.flush()
            stdcapture = self.capsys.readouterr()
            allure.attach(stdcapture.out, "Output (stdout)",
                          attachment_type=allure.attachment_type.TEXT)
            allure.attach(stdcapture.err, "Errors (stderr)",
                          attachment_type=allure.attachment_type.TEXT)
        finally:
            if failures:
                raise failures[0]
        return None


def run_test(test_spec, request, capsys):
    """Runs one script: ``test_spec`` is its path, then the arguments of its ``test``.

    A relative path is taken from the directory of the file that holds the
    calling test. The script passes, is skipped when ``test`` returns
    "skipped" (any letter case), and fails when ``test`` returns a false value.
    """
    filedir = os.path.abspath(os.path.dirname(str(request.path)))
    test_filename = os.path.abspath(os.path.normpath(os.path.join(filedir, test_spec[0])))
    test_dir = os.path.dirname(test_filename)
    parameters = test_spec[1:]
    test_function = getattr(get_module(test_filename), "test", None)
    if test_function is None:
        pytest.skip("Test file doesn't have correct main test function")
    with ContextTestExecutor(test_dir, capsys):
        with allure.step("Test run"):
            result = test_function(*parameters)
    if isinstance(result, str) and result.lower() == "skipped":
        pytest.skip("Test code skipped the test.")
    # Not an assert statement: a failed script must fail under ``python -O`` too.
    if not result:
        raise AssertionError("Test returned Failed status.")
    return None
