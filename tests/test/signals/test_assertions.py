"""Analysis assertions."""

import inspect
import subprocess
import sys

import pytest

import orvane.test.signals as signals
from orvane.test.signals import impl
from orvane.test.signals.impl import AnalysisResult
from reference.judge_data import capture

STEADY = capture([5.0, 5.0, 5.0], name="Vout")
LEAVING = capture([5.0, 5.0, 6.0], name="Vout")


def verdict(value, msg="why"):
    r = AnalysisResult(STEADY, "t")
    r.result, r.msg = value, msg
    return r


@pytest.mark.parametrize("expectation", [True, 1, "yes"])
def test_assert_analysis_true_expectation(expectation):
    assert impl.assert_analysis(verdict(True), expectation) is None
    with pytest.raises(AssertionError) as info:
        impl.assert_analysis(verdict(False, "it left"), expectation)
    assert info.value.args == ("it left",)


@pytest.mark.parametrize("expectation", [False, 0, None])
def test_assert_analysis_false_expectation(expectation):
    assert impl.assert_analysis(verdict(False), expectation) is None
    with pytest.raises(AssertionError):
        impl.assert_analysis(verdict(True), expectation)


@pytest.mark.parametrize("value", [True, None, "result"])
def test_assert_analysis_needs_a_verdict(value):
    with pytest.raises(TypeError) as info:
        impl.assert_analysis(value, True)
    assert str(info.value) == "Expected an AnalysisResult object."


def test_false_verdict_fails_under_optimised_interpreter():
    code = (
        "from orvane.test.signals.impl import AnalysisResult, assert_analysis\n"
        "r = AnalysisResult(None, 't'); r.result = False; r.msg = 'no'\n"
        "try:\n    assert_analysis(r, True)\n"
        "except AssertionError as e:\n    print('raised', e)\n"
    )
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "raised no"


def test_assert_is_constant_passes_or_fails_with_the_verdict_message():
    assert signals.assert_is_constant(STEADY, (4.9, 5.1)) is None
    with pytest.raises(AssertionError) as info:
        signals.assert_is_constant(LEAVING, (4.9, 5.1))
    assert str(info.value) == signals.is_constant(LEAVING, (4.9, 5.1)).msg


def test_predicate_errors_pass_through_unchanged():
    with pytest.raises(ValueError, match="^'tol' argument should be positive number.$"):
        signals.assert_is_ramp(STEADY, 2.0, -0.1)
    with pytest.raises(TypeError):
        signals.assert_is_first_order(STEADY, 0.1, 0, 1, 0.1)


WRAPPERS = [
    ("assert_is_step", "is_step", (STEADY, 5, 5, (0, 1)), (None, 1, True)),
    ("assert_is_constant", "is_constant", (STEADY, 5), (None, 1)),
    ("assert_is_first_order", "is_first_order", (STEADY, 0.1, 0, 1, 0.1, None, 1), (0,)),
    ("assert_follows_reference", "follows_reference", (STEADY, STEADY, 0.1), (None, 1, 0)),
    ("assert_is_ramp", "is_ramp", (STEADY, 2.0, 0.1), (None, 1, 0, None)),
]


@pytest.mark.parametrize("wrapper, predicate, given, defaults", WRAPPERS)
def test_wrappers_look_the_predicate_up_in_the_package_at_each_call(
    monkeypatch, wrapper, predicate, given, defaults
):
    calls = []

    def replacement(*args, **kwargs):
        calls.append((args, kwargs))
        return verdict(len(calls) == 1, "second call fails")

    monkeypatch.setattr(signals, predicate, replacement, raising=False)
    assert getattr(signals, wrapper)(*given) is None
    assert calls == [(given + defaults, {})]
    with pytest.raises(AssertionError, match="second call fails"):
        getattr(impl, wrapper)(*given)
    monkeypatch.setattr(signals, predicate, lambda *a: True)
    with pytest.raises(TypeError, match="Expected an AnalysisResult object."):
        getattr(signals, wrapper)(*given)


E = inspect.Parameter.empty
PARAMETERS = {
    "assert_is_step": [("signal", E), ("from_value", E), ("to_value", E), ("at_t", E),
                       ("during", None), ("strictness", 1), ("find_start", True)],
    "assert_is_constant": [("signal", E), ("at_value", E), ("during", None), ("strictness", 1)],
    "assert_is_first_order": [("signal", E), ("time_constant", E), ("init_value", E),
                              ("final_value", E), ("tol", E), ("during", E), ("strictness", E),
                              ("time_tol", 0)],
    "assert_follows_reference": [("signal", E), ("ref_signal", E), ("tol", E), ("during", None),
                                 ("strictness", 1), ("time_tol", 0)],
    "assert_is_ramp": [("signal", E), ("slope", E), ("tol", E), ("during", None),
                       ("strictness", 1), ("time_tol", 0), ("initial_value", None)],
}  # fmt: skip


@pytest.mark.parametrize("wrapper", PARAMETERS)
def test_wrappers_take_the_predicates_parameters(wrapper):
    parameters = inspect.signature(getattr(impl, wrapper)).parameters.values()
    assert [(p.name, p.default) for p in parameters] == PARAMETERS[wrapper]
    predicate = getattr(impl, wrapper[len("assert_"):], None)
    if predicate is not None:
        assert inspect.signature(predicate) == inspect.signature(getattr(impl, wrapper))


def test_public_face_offers_the_predicates_of_the_module():
    for name in ["is_constant", "follows_reference", "is_ramp", "is_first_order", "stepinfo",
                 "StepInfo", "assert_analysis", "assert_is_step", "assert_is_constant",
                 "assert_is_first_order", "assert_follows_reference", "assert_is_ramp"]:
        assert getattr(signals, name) is getattr(impl, name)


def test_signature_defaults_are_the_exact_values():
    defaults = {
        name: [p.default for p in inspect.signature(getattr(impl, name)).parameters.values()]
        for name in ["is_constant", "is_ramp", "follows_reference", "_follows_reference", "stepinfo"]
    }
    empty = inspect.Parameter.empty
    assert defaults["is_constant"] == [empty, empty, None, 1]
    assert defaults["is_ramp"] == [empty, empty, empty, None, 1, 0, None]
    assert defaults["follows_reference"] == [empty, empty, empty, None, 1, 0]
    assert defaults["_follows_reference"] == [empty] * 5 + [0]
    assert defaults["stepinfo"] == [empty] * 8
    assert all(type(d) is int for d in (defaults["is_constant"][3], defaults["is_ramp"][5]))
