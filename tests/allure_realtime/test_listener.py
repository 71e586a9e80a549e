"""Step listener in real pytest sessions with allure-pytest: the step lines
of fixtures, nested steps, attachments and failing set-ups."""

import json

import pytest

# The toolkit's own plugin makes report steps of its own; it is left out here.
PLAIN = ["-p", "no:cacheprovider", "-p", "no:orvane"]

SESSION = """
import logging

import allure
import pytest


@pytest.fixture(scope="session")
def plant():
    with allure.step("Load model"):
        allure.attach("model text", name="model")
    return "plant"


@pytest.fixture
def source(plant):
    return "V1"


@pytest.fixture
def broken():
    raise RuntimeError("no model")


@allure.step("Set {name}")
def set_value(name, value):
    pass


def test_steps(source):
    with allure.step("Set source"):
        with allure.step("Switch on"):
            allure.attach("on", name=None)
    with pytest.raises(ValueError):
        with allure.step("Trip"):
            raise ValueError("trip")
    set_value("V1", 10)
    # Attached files make no line.
    allure.attach.file(__file__, name="script")
    # Reaches the log capture that wraps the phase, attached when it ends.
    logging.getLogger("plant").warning("overcurrent")


def test_broken_fixture(broken):
    pass


def test_session_fixture_is_reused(plant):
    with allure.step("Check"):
        pass
"""

LINES = [
    "[Fixture] plant",
    "    > Load model",
    "        [Attachment] model",
    "[Fixture] source",
    "> Set source",
    "    > Switch on",
    "        [Attachment] None",
    # The step that raised brings the indentation back.
    "> Trip",
    "> Set 'V1'",
    "    \u251c- name = 'V1'",
    "    \u2514- value = 10",
    "[Attachment] Logs",
    # The fixture line comes before its set-up raises, and the set-up's
    # failure closes it.
    "[Fixture] broken",
    "> Check",
]


@pytest.mark.parametrize(
    "allure_args",
    [[], ["--alluredir", "allure-results"], ["-p", "no:allure_pytest"]],
    ids=["no-alluredir", "alluredir", "allure-pytest-off"],
)
def test_session_prints_the_nesting_of_steps_fixtures_and_attachments(pytester, allure_args):
    pytester.makepyfile(test_session=SESSION)
    results = pytester.path / "allure-results"
    with_report = bool(allure_args) and allure_args[0] == "--alluredir"
    args = ["-s"] + PLAIN + allure_args
    result = pytester.runpytest_subprocess(*args, timeout=120)
    result.assert_outcomes(passed=2, errors=1)
    assert result.errlines == LINES
    if with_report:
        # The report still gets its steps: the listener only listens.
        reports = [json.loads(p.read_text()) for p in results.glob("*-result.json")]
        (steps,) = [r["steps"] for r in reports if r["name"] == "test_steps"]
        assert [s["name"] for s in steps] == ["Set source", "Trip", "Set 'V1'"]
        assert [s["name"] for s in steps[0]["steps"]] == ["Switch on"]
    else:
        assert not results.exists()
