"""Single-instance factories and the functional helpers."""

import inspect
from unittest import mock

import pytest

from orvane.utilities import func, singleton
from orvane.utilities.func import compose, for_each, get_calling_func_name, identity, str2bool


@pytest.fixture
def registry(monkeypatch):
    # Rebinding the module attribute resets the registry for every function at once.
    fresh = {}
    monkeypatch.setattr(singleton, "instances", fresh)
    return fresh


def make_class():
    class Device:
        """A device."""

        created = 0

        def __init__(self, port=0):
            type(self).created += 1
            self.port = port

    return Device


# ---------------------------------------------------------------- singleton

def test_factory_replaces_the_class(registry):
    cls = make_class()
    factory = singleton.singleton(cls)
    assert factory.__name__ == "getinstance"
    assert factory.__doc__ is None
    assert factory.new_instance is cls
    first = factory(1)
    assert factory(2) is first and factory(port=3) is first
    assert first.port == 1 and cls.created == 1
    assert registry == {cls: first}


def test_new_instance_bypasses_the_registry(registry):
    cls = make_class()
    factory = singleton.singleton(cls)
    a, b = factory.new_instance(5), factory.new_instance(6)
    assert a is not b and isinstance(a, cls)
    assert registry == {}
    assert factory() is not a


def test_register_and_unregister_mock_ups(registry):
    cls = make_class()
    factory = singleton.singleton(cls)
    real = factory(1)
    double = mock.Mock(spec=cls)
    assert double.__class__ is cls and type(double) is not cls
    assert singleton.register_instance(double) is None
    assert factory(7) is double
    assert singleton.unregister_instance(double) is None
    fresh = factory(8)
    assert fresh is not real and fresh.port == 8 and cls.created == 2
    # The entry of the reported class goes, whatever instance it holds.
    singleton.unregister_instance(double)
    with pytest.raises(KeyError):
        singleton.unregister_instance(double)
    assert registry == {}


def test_register_before_first_use_constructs_nothing(registry):
    cls = make_class()
    factory = singleton.singleton(cls)
    double = mock.Mock(spec=cls)
    singleton.register_instance(double)
    assert factory() is double and cls.created == 0


def test_factory_retries_after_failed_construction(registry):
    attempts = []

    @singleton.singleton
    class Flaky:
        def __init__(self):
            attempts.append(None)
            if len(attempts) == 1:
                raise OSError("port busy")

    with pytest.raises(OSError):
        Flaky()
    assert registry == {}
    assert Flaky() is Flaky() and len(attempts) == 2


def test_module_registry_starts_separate_from_the_metaclass_one():
    from orvane.utilities.abstract import Singleton
    assert singleton.instances is not Singleton._instances


# ---------------------------------------------------------------- func

def test_identity_returns_the_same_object():
    obj = [1]
    assert identity(obj) is obj


def test_compose():
    calls = []

    def step(tag, op):
        def run(x):
            calls.append(tag)
            return op(x)
        return run

    assert compose() is identity
    inc = step("inc", lambda x: x + 1)
    assert compose(inc) is inc
    assert compose(42) == 42  # a single value comes back unchecked
    double = step("double", lambda x: x * 2)
    assert compose(inc, double)(5) == 11
    calls.clear()
    neg = step("neg", lambda x: -x)
    assert compose(inc, double, neg)(5) == -9
    assert calls == ["neg", "double", "inc"]
    with pytest.raises(TypeError):
        compose(inc, double)(1, 2)
    broken = compose(inc, None)
    with pytest.raises(TypeError):
        broken(1)


def test_for_each():
    seen = []
    assert for_each(seen.append, []) is None and seen == []
    gen = (i * i for i in range(4))
    assert for_each(seen.append, gen) is None
    assert seen == [0, 1, 4, 9]
    assert list(gen) == []

    def fail_on_two(x):
        if x == 2:
            raise ValueError(x)
        seen.append(x)

    seen.clear()
    with pytest.raises(ValueError):
        for_each(fail_on_two, [1, 2, 3])
    assert seen == [1]


def test_get_calling_func_name():
    def outer_function():
        return get_calling_func_name()

    class Widget:
        def method_name(self):
            return get_calling_func_name()

    assert outer_function() == "outer_function"
    assert Widget().method_name() == "method_name"
    namespace = {"get_calling_func_name": get_calling_func_name}
    exec(compile("result = get_calling_func_name()", "<script>", "exec"), namespace)
    assert namespace["result"] == "<module>"


@pytest.mark.parametrize(
    "text, expected",
    [("yes", True), ("YES", True), ("True", True), ("tRuE", True), ("t", True), ("T", True),
     ("1", True), (" yes", False), ("true ", False), ("0", False), ("", False), ("y", False),
     ("no", False), (b"yes", False), (b"1", False)],
)
def test_str2bool(text, expected):
    assert str2bool(text) is expected


def test_str2bool_needs_lower():
    with pytest.raises(AttributeError):
        str2bool(1)


def test_func_signatures():
    assert list(inspect.signature(func.for_each).parameters) == ["callable", "iterable"]
    assert str(inspect.signature(func.compose)) == "(*funcs)"
