"""Mix-in bases, the Singleton metaclass and Task."""

import inspect
import re
import uuid

import pytest

from orvane.utilities.abstract import (
    AttributeContainer,
    CoreIdType,
    Identifiable,
    Nameable,
    Parentable,
    Singleton,
)
from orvane.utilities.task import Task

UUID_TEXT = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


class NamedText(str):
    pass


class ProxyLike(Task):
    """A subclass passing its name up by keyword, as the messaging proxy does."""

    def __init__(self, name):
        super().__init__(name=name)
        self.started = False

    def execute(self):
        self.started = True


# ---------------------------------------------------------------- Task

def test_task_sets_id_first_then_name():
    task = Task("job")
    assert list(vars(task)) == ["_id", "name"]
    assert task.name == "job"
    assert task.get_id() == task._id
    assert Task(name="kw").name == "kw"
    assert Task(None).name is None
    assert Task.__mro__ == (Task, Nameable, Identifiable, object)


@pytest.mark.parametrize(
    "value, got",
    [(1, "int"), (NamedText("job"), "NamedText"), (b"job", "bytes"), (["job"], "list")],
)
def test_task_refuses_names_that_are_not_exactly_str(value, got):
    task = Task.__new__(Task)
    with pytest.raises(TypeError) as excinfo:
        Task.__init__(task, value)
    assert str(excinfo.value) == (
        f"Argument 'name' has incorrect type (expected str, got {got})")
    assert vars(task) == {}
    with pytest.raises(TypeError, match="^Argument 'name' has incorrect type"):
        ProxyLike(5)


def test_task_takes_exactly_one_argument():
    with pytest.raises(TypeError):
        Task()
    with pytest.raises(TypeError):
        Task("a", "b")


def test_task_signatures():
    init = inspect.signature(Task.__init__, eval_str=True)
    assert list(init.parameters) == ["self", "name"]
    assert init.parameters["name"].annotation is str
    assert init.return_annotation is None
    assert inspect.signature(Task.execute, eval_str=True).return_annotation is None
    get_id = inspect.signature(Task.get_id, eval_str=True)
    assert get_id.return_annotation is CoreIdType is str


def test_task_execute_is_left_to_subclasses():
    with pytest.raises(NotImplementedError) as excinfo:
        Task("job").execute()
    assert excinfo.value.args == ()
    proxy = ProxyLike("proxy")
    proxy.execute()
    assert proxy.started
    assert list(vars(proxy)) == ["_id", "name", "started"]


def test_identifiers_are_fresh_time_based_uuids():
    objects = [Task("a"), Task("a"), Identifiable(), Identifiable()]
    ids = [obj.get_id() for obj in objects]
    assert len(set(ids)) == len(ids)
    for obj, ident in zip(objects, ids):
        assert UUID_TEXT.fullmatch(ident)
        assert uuid.UUID(ident).version == 1
        assert obj.get_id() == ident


# ---------------------------------------------------------------- mix-ins

class ParentNamed(Parentable, Nameable):
    pass


class NamedParentIdentified(Nameable, Parentable, Identifiable):
    pass


class NamedStore(Nameable, AttributeContainer):
    pass


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {"parent": "p", "name": "n"}), ((), {"name": "n", "parent": "p"}),
     (("p", "n"), {}), (("p",), {"name": "n"})],
)
def test_mixins_take_their_own_argument_and_forward_the_rest(args, kwargs):
    obj = ParentNamed(*args, **kwargs)
    assert (obj.parent, obj.name) == ("p", "n")


def test_mixins_set_attributes_in_reverse_method_resolution_order():
    obj = NamedParentIdentified(name="n", parent="p")
    assert list(vars(obj)) == ["_id", "parent", "name"]
    # Stored as given, without a type test.
    obj = ParentNamed(parent=3, name=[1])
    assert (obj.parent, obj.name) == (3, [1])


def test_leftover_arguments_reach_object_and_are_refused():
    with pytest.raises(TypeError):
        Identifiable(1)
    with pytest.raises(TypeError):
        Identifiable(x=1)
    with pytest.raises(TypeError):
        ParentNamed("p", "n", "extra")
    with pytest.raises(TypeError):
        Nameable()


def test_attribute_container_combined_after_mixins():
    obj = NamedStore("n", {"a": 1})
    assert obj.name == "n"
    assert obj.get_attribute("a") == 1
    with pytest.raises(TypeError):
        AttributeContainer({}, 1)


# ---------------------------------------------------------------- store

def test_attribute_container_owns_a_copy():
    source = {"a": 1}
    store = AttributeContainer(source)
    source["b"] = 2
    source["a"] = 9
    assert store.has_attribute("a") and not store.has_attribute("b")
    assert store.get_attribute("a") == 1
    assert AttributeContainer([("x", 1)]).get_attribute("x") == 1
    for empty in (AttributeContainer(), AttributeContainer(None), AttributeContainer([])):
        assert empty._attributes == {}


def test_attribute_container_operations():
    store = AttributeContainer()
    assert not store.has_attribute(("k", 1))
    assert store.set_attribute(("k", 1), "v") is None
    assert store.has_attribute(("k", 1))
    store.set_attribute(("k", 1), "w")
    assert store.get_attribute(("k", 1)) == "w"
    assert store.remove_attribute(("k", 1)) is None
    assert not store.has_attribute(("k", 1))
    for operation in (store.get_attribute, store.remove_attribute):
        with pytest.raises(KeyError) as excinfo:
            operation("absent")
        assert excinfo.value.args == ("absent",)
    assert store._attributes == {}


# ---------------------------------------------------------------- Singleton

def test_singleton_metaclass_keeps_one_instance_per_class():
    calls = []

    class Service(metaclass=Singleton):
        def __init__(self, value):
            calls.append(value)
            self.value = value

    class SubService(Service):
        pass

    first = Service(1)
    assert Service(2) is first and Service() is first
    assert first.value == 1 and calls == [1]
    sub = SubService(3)
    assert sub is not first and SubService(4) is sub
    assert calls == [1, 3]
    assert Singleton._instances[Service] is first
    assert Singleton._instances[SubService] is sub


def test_singleton_metaclass_retries_after_failed_creation():
    attempts = []

    class Flaky(metaclass=Singleton):
        def __init__(self):
            attempts.append(None)
            if len(attempts) == 1:
                raise RuntimeError("first creation fails")

    with pytest.raises(RuntimeError):
        Flaky()
    assert Flaky not in Singleton._instances
    instance = Flaky()
    assert Flaky() is instance and len(attempts) == 2
