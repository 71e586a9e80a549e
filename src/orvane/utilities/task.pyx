"""A named, identified unit of work."""

from orvane.utilities.abstract import Identifiable, Nameable


class Task(Nameable, Identifiable):
    """Unit of work whose operation, ``execute()``, subclasses supply."""

    # The typed argument refuses anything but exactly ``str`` or None before
    # the body runs, so a refused task gets no attributes at all.
    def __init__(self, str name) -> None:
        super().__init__(name=name)

    # A typed argument leaves no annotation behind; state it for introspection.
    __init__.__annotations__ = {"name": "str", "return": "None"}

    def execute(self) -> None:
        raise NotImplementedError
