"""The analysis module's bindings, the verdict object and the call title."""

import inspect
import logging

import numpy as np
import pandas as pd
import pytest

import orvane.test.signals
import orvane.utils
import orvane.utils.plotting
from orvane.test import check_if_internal_capture
from orvane.test.signals import impl
from orvane.test.signals.impl import AnalysisResult
from orvane.types.timedelta import Timedelta as td


def make_series(values=(1.0, 2.0), name="Vout"):
    index = pd.to_timedelta(np.arange(len(values)), unit="ms")
    return pd.Series(values, index=index, name=name)


def test_module_bindings_in_order():
    names = list(vars(impl))
    bound = ["pd", "td", "orvane", "check_if_internal_capture", "utils", "plotting",
             "plt", "textwrap", "collections", "inspect", "itertools", "np", "logging",
             "attr", "logger", "_float", "_get_func_with_args_str",
             "_calc_transition_region", "AnalysisResult"]
    positions = [names.index(n) for n in bound]
    assert positions == sorted(positions)
    assert impl.pd is pd and impl.np is np and impl.td is td
    assert impl.utils is orvane.utils and impl.plotting is orvane.utils.plotting
    assert impl.check_if_internal_capture is check_if_internal_capture
    assert impl.orvane.test.signals is orvane.test.signals
    assert impl.logger is logging.getLogger("orvane.test.signals.impl")
    assert impl.logger.handlers == [] and impl.logger.level == logging.NOTSET


def test_float_counts_nanoseconds():
    assert impl._float(td("1ms")) == 1000000.0
    assert impl._float(pd.Timedelta(3, unit="us").as_unit("us")) == 3000.0
    assert isinstance(impl._float(td(0)), float)
    with pytest.raises(TypeError):
        impl._float(td_val=td(1))
    with pytest.raises(TypeError):
        impl._float(td(1), td(2))


@pytest.mark.parametrize("ranges, expected", [
    (((1, 2), (5, 4)), (1, 5)),
    (((2, 3), (2, 3)), (2, 3)),
    (((4.5, 5.5), (0, 1)), (0, 5.5)),
])
def test_transition_region_spans_all_bounds(ranges, expected):
    assert impl._calc_transition_region(*ranges) == expected
    assert impl._calc_transition_region(from_range=ranges[0], to_range=ranges[1]) == expected


class TestAnalysisResult:
    def test_fresh_object(self):
        s = make_series()
        r = AnalysisResult(s, "t")
        assert r.series is s and r.title == "t"
        assert r.refsig is None and r.msg is None and r.result is None
        assert r.spans == {} and r.duringspans == {} and r.vlines == {} and r.hlines == {}
        other = AnalysisResult(s, title="u")
        for attr in ("spans", "duringspans", "vlines", "hlines"):
            assert getattr(r, attr) is not getattr(other, attr)
        assert list(vars(r)) == ["series", "title", "refsig", "spans", "duringspans",
                                 "vlines", "hlines", "msg", "result"]
        assert repr(r) == str(r) == "None: AnalysisResult(t)"
        with pytest.raises(TypeError):
            bool(r)
        with pytest.raises(TypeError):
            r == True  # noqa: E712
        with pytest.raises(TypeError):
            True == r  # noqa: E712

    def test_truth_and_equality(self):
        r = AnalysisResult(make_series(), "t")
        r.result = True
        assert bool(r) is True and r.__nonzero__() is True
        assert r == True and r == 1 and r == "x" and r != False  # noqa: E712
        assert repr(r) == "True: AnalysisResult(t)"
        f = AnalysisResult(make_series(), "other")
        f.result = False
        assert not f
        for falsy in (False, None, 0, [], ""):
            assert f == falsy
        assert f != True  # noqa: E712
        g = AnalysisResult(None, "g")
        g.result = False
        assert f == g and r != g
        with pytest.raises(ValueError):
            r == pd.Series([1, 2])
        with pytest.raises(TypeError):
            hash(r)
        with pytest.raises(TypeError):
            {r}

    def test_method_order_and_doc(self):
        methods = [n for n in vars(AnalysisResult) if not n.startswith("__") or n in
                   ("__init__", "__bool__", "__nonzero__", "__eq__", "__repr__")]
        assert methods[:6] == ["__init__", "__bool__", "__nonzero__", "__eq__", "__repr__",
                               "_filename_from_title"]
        assert "True" in AnalysisResult.__doc__
        assert AnalysisResult.__hash__ is None

    @pytest.mark.parametrize("title, expected", [
        ("is_constant signal=Vout at_value=(4.9, 5.1) during=None strictness=1",
         "is_constant_signal_Vout_at_value_[4.9_and__5.1]_during_None_strictness_1"),
        ("is_step at_t=(0 days 00:00:01, 0 days 00:00:02)",
         "is_step_at_t_[0_days_00_00_01_and__0_days_00_00_02]"),
        ('a/b\\c<d>e:f"g|h?i*j\nk\tl', "a_b_c_d_e_f_g_h_i_j_k_l"),
        ("ends with dot.", "ends_with_dot_"),
        ("", ""),
    ])
    def test_file_name_from_title(self, title, expected):
        r = AnalysisResult(None, title)
        assert r._filename_from_title() == expected

    def test_file_name_needs_text(self):
        with pytest.raises(AttributeError):
            AnalysisResult(None, 5)._filename_from_title()


class TestCallTitle:
    def test_from_frame(self):
        def follows_reference(signal, ref_signal, tol, during=None, strictness=1, time_tol=0,
                              *args, **kwargs):
            local = 1  # noqa: F841
            return impl._get_func_with_args_str(inspect.currentframe())

        title = follows_reference(make_series(name="Vout"), make_series(name="Vref"), 0.5,
                                  extra=1)
        assert title == ("follows_reference signal=Vout ref_signal=Vref tol=0.5 during=None "
                         "strictness=1 time_tol=0")

    def test_values_and_self(self):
        class Probe:
            def is_constant(self, signal, at_value, during=None):
                at_value = (at_value, at_value)
                return impl._get_func_with_args_str(inspect.currentframe())

        assert Probe().is_constant(make_series(name=None), 5) == \
            "is_constant signal=None at_value=(5, 5) during=None"
        frame_df = pd.DataFrame({"a": [1]})

        def g(x):
            return impl._get_func_with_args_str(inspect.currentframe())

        assert g(frame_df) == "g x=" + str(frame_df)

    def test_needs_a_frame(self):
        with pytest.raises(Exception):
            impl._get_func_with_args_str("not a frame")
        with pytest.raises(TypeError):
            impl._get_func_with_args_str(frame=inspect.currentframe())


def test_public_face_reexports_the_step_predicate():
    assert orvane.test.signals.is_step is impl.is_step
