"""Every system module is a compiled extension module at its import path."""

import importlib
import importlib.machinery

import pytest

SYSTEM_MODULES = [
    "orvane.utilities.abstract",
    "orvane.utilities.task",
    "orvane.utilities.singleton",
    "orvane.utilities.func",
    "orvane.utilities.dotquad",
    "orvane.utilities.bits",
    "orvane.utilities.collections",
    "orvane.utilities.loops",
    "orvane.utilities.environment",
    "orvane.utilities.loggers",
    "orvane.types.alias",
    "orvane.types.phasors",
    "orvane.test.ranges",
    "orvane.utils.plotting",
    "orvane.test.signals.impl",
    "orvane.messaging.proxy",
    "orvane.messaging.topics",
    "orvane.pytest_orvane.plugin",
    "orvane.allure_realtime.listener",
    "orvane.allure_commons.console_steps",
]


@pytest.mark.parametrize("name", SYSTEM_MODULES)
def test_module_is_compiled_extension(name):
    module = importlib.import_module(name)
    assert module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)
