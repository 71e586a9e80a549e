"""Stand-in of the platform's report-step helpers over the allure commons library.

``step(title)`` opens a report step for the duration of a ``with`` block,
``empty_step(title)`` records a step without a body inside the open one, and
``AllureCatchLogs`` gathers the log records of a block and attaches them to
the report. ``represent(value)`` is the text a step shows for a parameter;
``register_representation`` lets other modules shorten it for their types.
``shorten`` bounds a text; ``display_text`` is the bounded ``str()`` of a
value. Neither ever raises for the value's sake: a report is no reason for a
test to fail.
"""

import logging
import threading

import allure
from allure_commons._allure import StepContext
from allure_commons.utils import represent as _allure_represent

__all__ = [
    "step",
    "empty_step",
    "AllureCatchLogs",
    "represent",
    "register_representation",
    "shorten",
    "display_text",
    "TEXT_LIMIT",
]

# The longest parameter text a step shows: a whole capture or a list of a
# million values would otherwise make megabyte-long console lines and results.
TEXT_LIMIT = 300

# (type, function) pairs, the latest registration first.
_representations: list = []
_lock = threading.Lock()


def register_representation(cls, func):
    """Show parameters that are instances of ``cls`` as ``func(value)``.

    The latest registration for a type wins over earlier ones.
    """
    with _lock:
        _representations.insert(0, (cls, func))


def shorten(text, limit=TEXT_LIMIT):
    """``text`` when it has at most ``limit`` characters; otherwise its head
    and an ellipsis that says how long the whole was, ``limit`` characters
    in all."""
    if len(text) <= limit:
        return text
    tail = "... ({} characters in all)".format(len(text))
    return text[: max(0, limit - len(tail))] + tail


def _failed_text(value, exc):
    # Only names, which cannot fail: the value's own text is what failed.
    return "<{} object: its text failed ({})>".format(
        type(value).__qualname__, type(exc).__qualname__
    )


def _represent(value):
    for cls, func in tuple(_representations):
        if isinstance(value, cls):
            return func(value)
    if callable(getattr(value, "has_custom_alias", None)):
        # Aliased values show their alias with the value.
        return str(value)
    return _allure_represent(value)


def represent(value):
    """Short text of a step parameter: at most ``TEXT_LIMIT`` characters,
    and a text naming the value's type when its own text cannot be made."""
    try:
        text = _represent(value)
        if not isinstance(text, str):
            text = str(text)
    except Exception as exc:
        return _failed_text(value, exc)
    return shorten(text)


def display_text(value):
    """``str(value)``, shortened like a parameter text; a text naming the
    value's type when ``str()`` fails."""
    try:
        text = "{}".format(value)
    except Exception as exc:
        return _failed_text(value, exc)
    return shorten(text)


def step(title, params=None):
    """Context manager of a report step titled ``title``."""
    return StepContext(str(title), dict(params or {}))


def empty_step(title, params=None):
    """Record a report step titled ``title`` with no body."""
    with step(title, params):
        pass


class _Records(logging.Handler):
    def __init__(self):
        super().__init__(logging.NOTSET)
        self.lines = []
        self.setFormatter(logging.Formatter("%(levelname)s %(name)s: %(message)s"))

    def emit(self, record):
        try:
            self.lines.append(self.format(record))
        except Exception:
            self.handleError(record)


class AllureCatchLogs(object):
    """Collects what reaches the root logger inside the block and attaches it
    to the report as the text "Logs". The same object may be entered again
    after it has been left; it never swallows an exception."""

    def __init__(self, name="Logs"):
        self.name = name
        self._handler = None

    def __enter__(self):
        self._handler = _Records()
        logging.getLogger().addHandler(self._handler)
        return self

    def __exit__(self, exc_type, exc_value, traceback):
        handler, self._handler = self._handler, None
        if handler is None:
            return False
        logging.getLogger().removeHandler(handler)
        if handler.lines:
            allure.attach(
                "\n".join(handler.lines) + "\n",
                name=self.name,
                attachment_type=allure.attachment_type.TEXT,
            )
        return False
