"""Common object traits: identifier, parent, name, attribute store, single instance.

The mix-ins combine by cooperative multiple inheritance: each takes its own
argument, hands every remaining argument to the next class first and only then
sets its attribute, so attributes are set from the base nearest ``object`` up.
"""

import uuid


class Singleton(type):
    """Metaclass giving each class (and each subclass) one instance only."""

    # One registry for every class of this metaclass, keyed by the class itself.
    _instances = {}

    def __call__(cls, *args, **kwargs):
        instances = cls._instances
        if cls not in instances:
            # Stored only after the initialiser succeeded, so a failed first
            # creation is retried by the next call.
            instances[cls] = super().__call__(*args, **kwargs)
        return instances[cls]


CoreIdType = str


class Identifiable(object):
    """Gives the object a fresh time-based UUID text as its identifier."""

    def __init__(self, *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self._id = str(uuid.uuid1())

    def get_id(self) -> CoreIdType:
        return self._id


class Parentable(object):
    """Remembers the owning object."""

    def __init__(self, parent, *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self.parent = parent


class Nameable(object):
    """Remembers a name."""

    def __init__(self, name, *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self.name = name


class AttributeContainer(object):
    """A private store of attributes, keyed by any hashable value.

    It passes no argument on, so it goes after the mix-ins in a class's bases.
    """

    def __init__(self, attrs=None):
        super().__init__()
        # A copy: later changes to the caller's mapping must not reach the store.
        self._attributes = {} if attrs is None else dict(attrs)

    def set_attribute(self, name, value):
        self._attributes[name] = value

    def has_attribute(self, name):
        return name in self._attributes

    def get_attribute(self, name):
        return self._attributes[name]

    def remove_attribute(self, name):
        del self._attributes[name]
