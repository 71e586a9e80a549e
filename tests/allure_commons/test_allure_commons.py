"""Report-step helpers in a real session with allure results."""

import json
import pathlib

import pytest

from orvane.allure_commons import TEXT_LIMIT, display_text, represent, shorten


def test_steps_and_log_capture_in_the_results(pytester):
    pytester.makepyfile(
        """
        import logging, pytest
        from orvane.allure_commons import AllureCatchLogs, empty_step, step

        def test_helpers():
            catch = AllureCatchLogs()
            with step("outer"):
                empty_step("inner")
            for text in ("first", "second"):  # one object, entered again
                with catch:
                    logging.getLogger("stand.in").warning(text)
            with catch:
                pass  # nothing logged: nothing attached
            with pytest.raises(ValueError):
                with catch:
                    raise ValueError("not swallowed")
        """
    )
    # The helpers need allure's own plugin only; the live step lines' log
    # capture of each phase would attach the same records once more.
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "-p", "no:orvane",
                                           "-p", "no:orvane-live-steps",
                                           "--alluredir", "res", timeout=120)
    result.assert_outcomes(passed=1)
    (path,) = pathlib.Path(pytester.path, "res").glob("*-result.json")
    data = json.loads(path.read_text())
    assert [(s["name"], [n["name"] for n in s.get("steps", [])]) for s in data["steps"]] == [
        ("outer", ["inner"])
    ]
    logs = [a for a in data["attachments"] if a["name"] == "Logs"]
    texts = [(pytester.path / "res" / a["source"]).read_text() for a in logs]
    assert texts == ["WARNING stand.in: first\n", "WARNING stand.in: second\n"]


class _Unprintable(object):
    def __repr__(self):
        raise RuntimeError("repr boom")

    __str__ = __repr__


@pytest.mark.parametrize(
    "text, limit, expected",
    [
        ("x" * 300, 300, "x" * 300),
        ("x" * 301, 300, "x" * 273 + "... (301 characters in all)"),
        ("0123456789" * 10, 40, "0123456789012... (100 characters in all)"),
        # A limit below the ellipsis keeps the ellipsis alone.
        ("x" * 50, 5, "... (50 characters in all)"),
    ],
)
def test_shorten_keeps_a_head_and_says_how_long_the_whole_was(text, limit, expected):
    assert shorten(text, limit) == expected


def test_parameter_texts_are_bounded_and_never_raise():
    values = list(range(200000))
    whole = repr(values)
    text = represent(values)
    assert len(text) == TEXT_LIMIT
    assert text.startswith("[0, 1, 2, 3, ")
    assert text.endswith("... ({} characters in all)".format(len(whole)))
    assert represent("V1") == "'V1'"
    for make in (represent, display_text):
        assert make(_Unprintable()) == "<_Unprintable object: its text failed (RuntimeError)>"
    assert display_text("v" * 1000) == shorten("v" * 1000)
    assert display_text(None) == "None"
