"""Report-step helpers in a real session with allure results."""

import json
import pathlib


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
