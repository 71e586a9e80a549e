"""What the plugin wraps at each plotting level, in which order, and what the
wrapped functions put into a real report."""

import json
import pathlib
import textwrap

HIL_WITHOUT_STEPS = [
    "clstub", "raise_exceptions", "set_debug_level", "timeout_occurred", "capture_in_progress",
    "get_sim_time", "get_analog_signals", "get_digital_signals", "read_digital_signal",
    "read_analog_signal", "get_hw_info", "get_sim_step", "get_device_features",
]
PREDICATES = ["is_step", "is_constant", "is_ramp", "follows_reference", "is_first_order"]

# Several sessions in one process: each configuration wraps again, so the
# layers a session added are those above the ones found before it.
PROBE = textwrap.dedent(
    """
    import json, sys
    import pytest
    import orvane.api.hil as hil
    import orvane.api.schematic_editor as schematic_editor
    import orvane.api.device_manager as device_manager
    import orvane.test.capture as capture
    import orvane.test.harmonic as harmonic
    import orvane.test.rms as rms
    import orvane.test.sources as sources
    import orvane.test.signals as signals

    TARGETS = {
        "hil": hil,
        "SchematicAPI": schematic_editor.SchematicAPI,
        "DeviceManagerAPI": device_manager.DeviceManagerAPI,
        "capture": capture, "harmonic": harmonic, "rms": rms,
        "sources": sources, "signals": signals,
    }

    def layers(function):
        found = []
        while hasattr(function, "__wrapped__"):
            found.append(function.orvane_decorator)
            function = function.__wrapped__
        return found

    def snapshot():
        return {
            "{}.{}".format(name, attr): layers(value)
            for name, target in TARGETS.items()
            for attr, value in vars(target).items()
            if not attr.startswith("_") and callable(value) and not isinstance(value, type)
        }

    levels = {}
    for level in sys.argv[1:]:
        before = snapshot()
        del hil.calls[:], schematic_editor.calls[:]
        code = pytest.main(["-q", "-p", "no:cacheprovider", "--report-plots=" + level, "empty"])
        assert code == pytest.ExitCode.NO_TESTS_COLLECTED
        after = snapshot()
        levels[level] = {
            "added": {k: v[: len(v) - len(before[k])] for k, v in after.items()},
            "hil": [[c[0], list(c[1])] for c in hil.calls],
            "model": [[c[0], list(c[1])] for c in schematic_editor.calls],
        }
    print("LEVELS " + json.dumps(levels))
    """
)

LEVELS = ["all", "ALL", "none", "None", "no-capture", "No-Capture", "", "some"]


def expected_layers(level, names):
    step = "step_with_alias_decorator"
    plots = level.lower() != "none"
    expected = {name: [] for name in names}
    for name in names:
        owner, attr = name.split(".")
        if owner == "hil" and attr not in HIL_WITHOUT_STEPS:
            expected[name] = [step]
        elif owner == "SchematicAPI" and attr not in ("clstub", "raise_exceptions"):
            expected[name] = [step]
        elif owner in ("DeviceManagerAPI", "rms", "signals"):
            expected[name] = [step]
        elif owner == "capture" and attr != "capture_running":
            expected[name] = [step]
    expected["harmonic.thd"] = [step]
    expected["harmonic.frequency_content"] = [step] + ["allure_plot_and_attach_fft_decorator"] * plots
    expected["sources.change_grid"] = [step] + ["plot_and_attach_grid_changes"] * plots
    expected["signals.stepinfo"] = [step] + ["plot_and_attach_stepinfo"] * plots
    for predicate in PREDICATES:
        expected["signals." + predicate] = (
            [step] + ["allure_plot_and_attach_analysis_decorator"] * plots
        )
    if level.lower() == "all":
        expected["capture.get_capture_results"] = [
            step, "allure_plot_and_attach_capture_decorator",
        ]
    return expected


def test_layers_added_by_each_plotting_level_and_api_modes(pytester):
    pytester.chdir()
    (pytester.path / "empty").mkdir()
    probe = pytester.path / "probe.py"
    probe.write_text(PROBE)
    result = pytester.runpython_c(
        "import runpy, sys; sys.argv[1:] = {!r}; runpy.run_path({!r})".format(LEVELS, str(probe))
    )
    (line,) = [line for line in result.stdout.lines if line.startswith("LEVELS ")]
    levels = json.loads(line[len("LEVELS "):])
    for level in LEVELS:
        found = levels[level]
        assert "signals.assert_is_step" in found["added"]
        assert "hil.load_model" in found["added"]
        assert found["added"] == expected_layers(level, found["added"]), level
        # Text mode and exception raising, once per configuration.
        assert found["hil"] == [["set_text_mode", ["system"]], ["raise_exceptions", [True]]]
        assert found["model"] == [["raise_exceptions", [True]]]


def _results(directory):
    found = {}
    for path in pathlib.Path(directory).glob("*-result.json"):
        data = json.loads(path.read_text())
        found[data["name"]] = data
    return found


def _flatten(steps, depth=0):
    for step in steps:
        yield depth, step
        yield from _flatten(step.get("steps", []), depth + 1)


def test_steps_carry_arguments_and_figures_attach_to_their_steps(pytester, fake_allure):
    pytester.makepyfile(
        """
        import numpy as np, pandas as pd
        import orvane.test.signals as signals
        from orvane.api import hil
        from orvane.api.schematic_editor import model
        from orvane.test import capture, harmonic, rms, sources

        def test_session():
            hil.load_model("buck.tse")
            hil.set_source_sine_characteristics("Va", rms=230.0, frequency=50.0)
            model.load("buck.tse")
            sources.change_grid(["Va"], rms=207.0)
            capture.start_capture(0.04, 10000, ["Va"])
            table = capture.get_capture_results()
            assert abs(rms.rms(table["Va"]) - 207.0) < 0.5
            content = harmonic.frequency_content(table["Va"], max_frequency=500)
            assert abs(content.magnitude_at(50.0) - 207.0 * np.sqrt(2)) < 0.5
            step = pd.Series(np.r_[np.zeros(50), np.ones(50)],
                             index=pd.to_timedelta(np.arange(100), unit="ms"), name="Vout")
            signals.assert_is_step(step, 0, 1, (0.045, 0.055))
            assert hil.read_analog_signal("Va") is not None
        """
    )
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "--alluredir", "res",
                                           timeout=120)
    result.assert_outcomes(passed=1)
    (test,) = _results(pytester.path / "res").values()
    steps = [(depth, s["name"], {p["name"]: p["value"] for p in s.get("parameters", [])},
              [a["type"] for a in s.get("attachments", [])])
             for depth, s in _flatten(test["steps"])]
    assert steps == [
        # Arguments as given in the call; defaults left out.
        (0, "load_model", {"file": "'buck.tse'"}, []),
        (0, "set_source_sine_characteristics",
         {"sourceName": "'Va'", "rms": "230.0", "frequency": "50.0"}, []),
        (0, "SchematicAPI.load", {"filename": "'buck.tse'"}, []),
        (0, "change_grid", {"source_names": "['Va']", "rms": "207.0"}, ["image/png"]),
        # The grid change sets the source through the HIL API: a nested step.
        (1, "set_source_sine_characteristics",
         {"sourceName": "'Va'", "rms": "207.0", "frequency": "None", "phase": "None"}, []),
        (0, "start_capture", {"duration": "0.04", "rate": "10000", "signals": "['Va']"}, []),
        (0, "get_capture_results", {}, ["image/png"]),
        (0, "rms", {"signal": "Series 'Va' (400 samples, 0s to 39.9ms)"}, []),
        (0, "frequency_content",
         {"signal": "Series 'Va' (400 samples, 0s to 39.9ms)", "max_frequency": "500"},
         ["image/png"]),
        (0, "assert_is_step",
         {"signal": "Series 'Vout' (100 samples, 0s to 99ms)", "from_value": "0",
          "to_value": "1", "at_t": "(0.045, 0.055)"}, []),
        # The assertion reaches the wrapped predicate through the package.
        (1, "is_step",
         {"signal": "Series 'Vout' (100 samples, 0s to 99ms)", "from_value": "0",
          "to_value": "1", "at_t": "(0.045, 0.055)", "during": "None", "strictness": "1",
          "find_start": "True"},
         ["image/png"]),
    ]
    for attachment in _flatten(test["steps"]):
        for item in attachment[1].get("attachments", []):
            assert (pytester.path / "res" / item["source"]).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_parameter_text_that_fails_or_is_huge_changes_no_outcome(pytester, fake_allure):
    pytester.makepyfile(
        """
        from orvane.api import hil

        class Weird:
            def __repr__(self):
                raise RuntimeError("repr boom")
            __str__ = __repr__

        def test_weird():
            value = Weird()
            assert hil.set_scada_input_value("Ref", value) is True
            # The call ran with its argument as it was given.
            assert hil.calls[-1][1][1] is value

        def test_huge():
            values = list(range(200000))
            assert hil.set_scada_input_value("Ref", values) is True
            assert hil.calls[-1][1][1] is values
        """
    )
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "--alluredir", "res",
                                           "-o", "log_cli=true", timeout=120)
    result.assert_outcomes(passed=2)
    huge = repr(list(range(200000)))
    tail = "... ({} characters in all)".format(len(huge))
    shown = huge[: 300 - len(tail)] + tail
    values = {
        name: [p["value"] for p in test["steps"][0]["parameters"]]
        for name, test in _results(pytester.path / "res").items()
    }
    assert values == {
        "test_weird": ["'Ref'", "<Weird object: its text failed (RuntimeError)>"],
        "test_huge": ["'Ref'", shown],
    }
    # The live step lines show the same bounded texts.
    assert "    \u2514- value = <Weird object: its text failed (RuntimeError)>" in result.outlines
    assert "    \u2514- value = " + shown in result.outlines
    assert max(len(line) for line in result.outlines) < 400


def test_a_test_parameter_text_is_bounded_and_the_test_keeps_its_history(pytester,
                                                                         fake_allure):
    pytester.makepyfile(
        """
        import allure, pytest

        @pytest.mark.parametrize("value", ["x" * 4998, "short"])
        def test_value(value):
            allure.dynamic.parameter("note", "y" * 4998)
        """
    )
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", "--alluredir", "bounded",
                                           timeout=120)
    result.assert_outcomes(passed=2)
    # Without the plugin, allure-pytest writes the whole texts.
    result = pytester.runpytest_inprocess("-p", "no:cacheprovider", "-p", "no:orvane",
                                          "-p", "no:orvane-live-steps", "--alluredir", "whole")
    result.assert_outcomes(passed=2)
    bounded, whole = _results(pytester.path / "bounded"), _results(pytester.path / "whole")
    assert len(bounded) == 2 and bounded.keys() == whole.keys()
    x, y = repr("x" * 4998), repr("y" * 4998)
    tail = "... (5000 characters in all)"
    for name, test in bounded.items():
        values = {p["name"]: p["value"] for p in test["parameters"]}
        if "short" in name:
            assert values == {"value": "'short'", "note": y[: 300 - len(tail)] + tail}
        else:
            assert values == {"value": x[: 300 - len(tail)] + tail,
                              "note": y[: 300 - len(tail)] + tail}
        assert {p["name"]: p["value"] for p in whole[name]["parameters"]} == {
            "value": "'short'" if "short" in name else x, "note": y}
        # The same test as far as the report's history goes.
        assert test["historyId"] == whole[name]["historyId"]
        assert test["testCaseId"] == whole[name]["testCaseId"]
    assert len({test["historyId"] for test in bounded.values()}) == 2
