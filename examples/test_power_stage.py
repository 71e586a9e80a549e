"""Example test session: judging the captures of a buck converter and of a
grid-connected stage.

Run it with `bash scripts/demo.sh`, or `python -m pytest examples
--alluredir build/allure-results` in a prepared environment. Every verdict
draws itself into build/figures and into the allure report.
"""

import pandas as pd

import orvane.test.signals as signals

# --- buck converter ---------------------------------------------------------


def test_soft_start_ramps_at_250_volts_per_second(buck_vout, report):
    # 0 V to 5 V in 20 ms; judged from 1 ms to 19 ms, where the ramp starts
    # at 0.25 V.
    result = signals.is_ramp(buck_vout, slope=250, tol=0.03, during=(0.001, 0.019),
                             initial_value=0.25)
    report(result, "soft_start")
    assert result, result.msg


def test_output_is_regulated_before_the_load_step(buck_vout, report):
    result = signals.is_constant(buck_vout, (4.95, 5.05), during=(0.025, 0.0599))
    report(result, "regulation")
    assert result == True  # noqa: E712 - a verdict compares with True


def test_load_step_recovers_as_a_first_order_response(buck_vout, report):
    # The 0.3 V dip at 60 ms recovers with the 2 ms time constant of the loop.
    result = signals.is_first_order(buck_vout, time_constant=0.002, init_value=4.7,
                                    final_value=5.0, tol=0.03, during=(0.060, 0.075),
                                    strictness=1)
    report(result, "load_step")
    assert result, result.msg


def test_a_wrong_time_constant_is_detected(buck_vout):
    result = signals.is_first_order(buck_vout, 0.004, 4.7, 5.0, 0.03, (0.060, 0.075), 1)
    signals.assert_analysis(result, False)
    assert "stays inside region for" in result.msg


def test_set_point_change_is_a_step_to_3v3(buck_vout, report):
    result = signals.is_step(buck_vout, from_value=(4.95, 5.05), to_value=(3.15, 3.45),
                             at_t=(0.080, 0.0825), during=(0.070, 0.100))
    report(result, "set_point_step")
    assert result, result.msg


def test_set_point_step_response_metrics(buck_vout, report):
    info = signals.stepinfo(buck_vout, settling_time_threshold=2,
                            settling_time_threshold_abs=None, rise_time_thresholds=(0.1, 0.9),
                            ss_during=(0.090, 0.100), initial_value_override=None,
                            final_value_override=3.3, evaluate_from_time=0.079)
    report(info, "step_response")
    assert abs(info.initial_value - 5.0) < 0.02
    assert info.rise_time < pd.Timedelta("1ms")
    assert 3 < info.overshoot < 7
    assert info.settling_time < pd.Timedelta("3ms")
    assert abs(info.ss_average - 3.3) < 0.005
    assert info.ss_ripple_abs < 0.04


def test_regulation_after_the_set_point_change(buck_vout):
    # The assertion form: fails with the verdict's explanation.
    signals.assert_is_constant(buck_vout, (3.25, 3.35), during=(0.085, 0.100))


# --- grid-connected stage ---------------------------------------------------


def test_grid_voltage_follows_the_model(grid_va, grid_reference, report):
    # The sensor lags by 30 us: a time tolerance of 50 us absorbs it. The
    # reference, logged every 50 us, is interpolated in time onto the capture.
    result = signals.follows_reference(grid_va, grid_reference, tol=10, time_tol=50e-6)
    report(result, "grid_follows_model")
    assert result, result.msg


def test_grid_sag_is_detected(grid_va_with_sag, grid_reference, report):
    result = signals.follows_reference(grid_va_with_sag, grid_reference, tol=10,
                                       time_tol=50e-6)
    report(result, "grid_sag")
    signals.assert_analysis(result, False)
    signals.assert_follows_reference(grid_va_with_sag, grid_reference, tol=10,
                                     during=(0.0, 0.119), time_tol=50e-6)
