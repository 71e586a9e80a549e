"""The toolkit's pytest and allure hooks register with the pluggy installed
here, each of a kind that pluggy finds without calling it."""

import inspect
import types

import pluggy
import pytest
from allure_commons._hooks import AllureDeveloperHooks, AllureUserHooks

from orvane.allure_realtime import listener, startup
from orvane.pytest_orvane import live_report, plugin

PYTEST_HOOKS = {
    "plugin module": {
        "pytest_addoption", "pytest_configure", "pytest_unconfigure", "pytest_ignore_collect",
        "pytest_assertrepr_compare", "pytest_assertion_pass", "pytest_runtestloop",
    },
    "live report module": {"pytest_configure"},
    "live report": {
        "pytest_runtest_logstart", "pytest_runtest_logreport", "pytest_collection_finish",
        "pytest_deselected",
    },
    "start-up module": {"pytest_configure", "pytest_sessionstart", "pytest_unconfigure"},
    "listener": {
        "pytest_runtest_setup", "pytest_runtest_call", "pytest_runtest_teardown",
        "pytest_fixture_setup",
    },
    # Its work is done in its constructor.
    "plugin object": set(),
}
ALLURE_HOOKS = {"start_step", "stop_step", "attach_data"}
WRAPPERS = {
    "pytest_runtestloop", "pytest_runtest_setup", "pytest_runtest_call",
    "pytest_runtest_teardown", "pytest_fixture_setup",
}


@pytest.fixture
def plugins(pytester):
    config = pytester.parseconfig()
    return {
        "plugin module": plugin,
        "live report module": live_report,
        "live report": live_report.OrvaneTestPlugin(config),
        "start-up module": startup,
        "listener": listener.AllurePytestLoggerListener(),
        "plugin object": object.__new__(plugin.PytestOrvane),
    }


def _hook_names(obj):
    return {
        name for name in dir(obj)
        if (name.startswith("pytest_") and callable(getattr(obj, name)))
        or hasattr(getattr(obj, name), "allure_impl")
    }


def _found_without_calling(obj, name):
    # What pluggy documents as hookable, looked up as it looks: statically.
    value = inspect.getattr_static(obj, name)
    return inspect.isfunction(value) or isinstance(
        value, (types.MethodType, staticmethod, classmethod)
    )


@pytest.mark.parametrize("kind", sorted(PYTEST_HOOKS))
def test_every_hook_is_of_a_kind_pluggy_finds(plugins, kind):
    obj = plugins[kind]
    names = _hook_names(obj)
    assert names >= PYTEST_HOOKS[kind] | (ALLURE_HOOKS if kind == "listener" else set())
    assert {name for name in names if not _found_without_calling(obj, name)} == set()


@pytest.mark.parametrize("kind", sorted(PYTEST_HOOKS))
def test_pytest_hooks_register_with_the_installed_pluggy(plugins, kind):
    obj = plugins[kind]
    manager = pytest.PytestPluginManager()
    manager.register(obj, kind)
    callers = manager.get_hookcallers(obj) or []
    # None is left out, whatever the pluggy.
    registered = {caller.name for caller in callers}
    assert registered == {name for name in _hook_names(obj) if name.startswith("pytest_")}
    assert registered >= PYTEST_HOOKS[kind]
    wrappers = set()
    for caller in callers:
        (impl,) = [impl for impl in caller.get_hookimpls() if impl.plugin is obj]
        if impl.hookwrapper or impl.wrapper:
            wrappers.add(caller.name)
        # The arguments pluggy hands over are read from the signature.
        parameters = list(inspect.signature(getattr(obj, caller.name)).parameters)
        assert list(impl.argnames) == parameters, caller.name
    assert wrappers >= WRAPPERS & PYTEST_HOOKS[kind]
    assert not (wrappers & (PYTEST_HOOKS[kind] - WRAPPERS))
    manager.unregister(obj)


def test_listener_registers_with_allure_through_the_installed_pluggy(plugins):
    manager = pluggy.PluginManager("allure")
    manager.add_hookspecs(AllureUserHooks)
    manager.add_hookspecs(AllureDeveloperHooks)
    obj = plugins["listener"]
    manager.register(obj)
    registered = {caller.name for caller in manager.get_hookcallers(obj)}
    assert registered == {name for name in _hook_names(obj) if not name.startswith("pytest_")}
    assert registered >= ALLURE_HOOKS
