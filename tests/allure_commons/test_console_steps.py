"""Console step logger: record texts, their indentation and the counter."""

import contextlib
import json
import logging
import subprocess
import sys

import pytest

from orvane.allure_commons import console_steps

logger = console_steps.testlogger


class _Records(logging.Handler):
    def __init__(self):
        super().__init__()
        self.lines = []

    def emit(self, record):
        self.lines.append((record.indentation, record.getMessage()))


@contextlib.contextmanager
def recorded(level=logging.INFO):
    # Used inside the test body: a step listener in the session would move
    # the counter while fixtures are set up.
    handler = _Records()
    saved = logger.indentation, logger.level
    logger.indentation = 0
    logger.setLevel(level)
    logger.addHandler(handler)
    try:
        yield handler.lines
    finally:
        logger.removeHandler(handler)
        logger.indentation = saved[0]
        logger.setLevel(saved[1])


def test_a_fixture_a_step_with_parameters_and_an_attachment_nest():
    with recorded() as lines:
        console_steps.start_fixture("plant")
        console_steps.start_step("Set source", {"name": "V1", "value": 10})
        console_steps.log("[Attachment] Output")
        inside = logger.indentation
        console_steps.stop_step()
        after_step = logger.indentation
        console_steps.stop_fixture()
        after_fixture = logger.indentation
    assert lines == [
        ("", "[Fixture] plant"),
        ("    ", "> Set source"),
        ("    ", "    \u251c- name = V1"),
        ("    ", "    \u2514- value = 10"),
        ("        ", "[Attachment] Output"),
    ]
    assert (inside, after_step, after_fixture) == (8, 4, 0)


@pytest.mark.parametrize(
    "title, params, messages",
    [
        ("Idle", {}, ["> Idle"]),
        ("Idle", None, ["> Idle"]),
        ("One", {"a": 1}, ["> One", "    \u2514- a = 1"]),
        (
            "Three",
            {"a": 1, "b": "x y", "c": None},
            ["> Three", "    \u251c- a = 1", "    \u251c- b = x y", "    \u2514- c = None"],
        ),
        (42, None, ["> 42"]),
        (None, None, ["> None"]),
        ("Duty 50 %s %d", {"%s": "%d"}, ["> Duty 50 %s %d", "    \u2514- %s = %d"]),
    ],
)
def test_step_lines(title, params, messages):
    with recorded() as lines:
        console_steps.start_step(title, params)
        counter = logger.indentation
    assert lines == [("", m) for m in messages]
    assert counter == 4


class _NoText(object):
    def __str__(self):
        raise RuntimeError("str boom")


def test_parameter_values_are_bounded_and_never_fail():
    with recorded() as lines:
        console_steps.start_step("T", {"long": "v" * 5000, "odd": _NoText(), "last": 1})
        counter = logger.indentation
    assert [m for _, m in lines] == [
        "> T",
        "    \u251c- long = " + "v" * 272 + "... (5000 characters in all)",
        "    \u251c- odd = <_NoText object: its text failed (RuntimeError)>",
        "    \u2514- last = 1",
    ]
    assert counter == 4


def test_log_and_stops_write_nothing_and_stops_may_go_below_zero():
    with recorded() as lines:
        console_steps.log("first")
        console_steps.stop_step()
        below = logger.indentation
        console_steps.log("at -4")
        console_steps.start_fixture("plant")
        console_steps.start_step("inside", None)
        console_steps.log("one level deep")
        console_steps.stop_step()
        console_steps.stop_fixture()
        end = logger.indentation
    assert lines == [
        ("", "first"),
        ("", "at -4"),
        ("", "[Fixture] plant"),
        ("", "> inside"),
        ("    ", "one level deep"),
    ]
    assert (below, end) == (-4, -4)


class _BadItems(object):
    def items(self):
        return [("a", 1), "xyz"]


@pytest.mark.parametrize(
    "params, error, written",
    [
        (["not", "a", "mapping"], AttributeError, ["> T"]),
        (_BadItems(), ValueError, ["> T", "    \u251c- a = 1"]),
    ],
)
def test_parameters_that_are_no_mapping_raise_and_leave_the_counter(params, error, written):
    with recorded() as lines:
        with pytest.raises(error):
            console_steps.start_step("T", params)
        counter = logger.indentation
    assert [m for _, m in lines] == written
    assert counter == 0


@pytest.mark.parametrize(
    "argval, expected",
    [
        ("a\nb", "a b"),
        ("a\r\nb", "a\r b"),
        ("x" * 100, "x" * 100),
        # The head is three characters and the tail the last 100: at 101
        # they overlap.
        ("abc" + "d" * 97 + "e", "abc ... bc" + "d" * 97 + "e"),
        ("0123456789" * 30, "012 ... " + ("0123456789" * 10)),
        # Line feeds become blanks before the length is judged.
        ("\n" * 101, "    ... " + " " * 100),
        ("\u251c" * 101, "\u251c" * 3 + " ... " + "\u251c" * 100),
    ],
)
def test_format_argval_puts_values_on_one_line_and_shortens_them(argval, expected):
    assert console_steps._format_argval(argval) == expected


def test_format_argval_lengths():
    assert [len(console_steps._format_argval("x" * n)) for n in (100, 101, 107, 108, 300)] == [
        100,
        108,
        108,
        108,
        108,
    ]


def test_format_argval_takes_texts_only():
    with pytest.raises(TypeError):
        console_steps._format_argval(b"a\nb")


def test_fresh_import_state_and_default_levels_show_nothing_but_count():
    # A fresh interpreter: the module attaches no handler and sets no level.
    script = """
import json, logging
from orvane.allure_commons import console_steps as c
got = []
class H(logging.Handler):
    def emit(self, record):
        got.append([record.indentation, record.getMessage()])
log = c.testlogger
state = {
    "same": log is logging.getLogger("alluretestlogger"),
    "propagate": log.propagate,
    "level": log.level,
    "handlers": len(log.handlers),
    "filters": [type(f).__name__ for f in log.filters],
    "counter": log.indentation,
}
log.addHandler(H())
c.start_fixture("plant")
c.start_step("Set", {"a": 1})
c.log("quiet")
state["counter_unshown"] = log.indentation
state["unshown"] = list(got)
c.stop_step()
c.stop_fixture()
log.setLevel(logging.INFO)
c.log("shown")
state["shown"] = got
print(json.dumps(state))
"""
    out = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60, check=True
    ).stdout
    assert json.loads(out) == {
        "same": True,
        "propagate": False,
        "level": logging.NOTSET,
        "handlers": 0,
        "filters": ["IndentationFilter"],
        "counter": 0,
        "counter_unshown": 8,
        "unshown": [],
        "shown": [["", "shown"]],
    }
