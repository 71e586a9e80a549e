import logging
import sys
from types import FrameType
from typing import Any, Literal

import attr
import pandas as pd

from orvane.types.timedelta import Timedelta as td

_Region = Literal["at", "above", "below", "outside"]

logger: logging.Logger

def _float(td_val: Any, /) -> float: ...
def _get_func_with_args_str(frame: FrameType, /) -> str: ...
def _calc_transition_region(from_range: Any, to_range: Any) -> tuple[Any, Any]: ...

class AnalysisResult:
    series: pd.Series
    title: str
    refsig: dict[str, Any] | None
    spans: dict[str, tuple[float, float, Any, Any]]
    duringspans: dict[str, tuple[float, float]]
    vlines: dict[str, float]
    hlines: dict[str, Any]
    msg: str | None
    result: bool | None
    def __init__(self, series: pd.Series, title: str) -> None: ...
    def __bool__(self) -> bool: ...
    def __nonzero__(self) -> bool: ...
    def __eq__(self, other: object) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    def _filename_from_title(self) -> str: ...
    def plot(self, buffer: Any = None, filename: str | None = None) -> None: ...

def assert_analysis(result: AnalysisResult, expectation: Any) -> None: ...
def find(signal: Any, region: _Region, value: Any, from_region: _Region | None = None,
         during: Any = None, alias: str | None = None) -> td: ...
def find_all_slow(signal: Any, region: _Region, value: Any, from_region: _Region | None = None,
                  during: Any = None, only_first_index: bool = False) -> pd.TimedeltaIndex: ...
def find_all(signal: pd.Series, region: _Region, value: Any,
             from_region: _Region | None = None, during: Any = None) -> pd.TimedeltaIndex: ...
def find_edges(signal: pd.Series, value: float, rising: bool = False, falling: bool = False,
               during: Any = None) -> pd.TimedeltaIndex: ...
def is_constant(signal: pd.Series, at_value: Any, during: Any = None,
                strictness: float = 1) -> AnalysisResult: ...
def is_first_order(signal: pd.Series, time_constant: float, init_value: float,
                   final_value: float, tol: float, during: Any, strictness: float,
                   time_tol: Any = 0) -> AnalysisResult: ...
def is_step(signal: pd.Series, from_value: Any, to_value: Any, at_t: Any, during: Any = None,
            strictness: float = 1, find_start: Any = True) -> AnalysisResult: ...
def is_ramp(signal: pd.Series, slope: float, tol: float, during: Any = None,
            strictness: float = 1, time_tol: Any = 0,
            initial_value: float | None = None) -> AnalysisResult: ...
def follows_reference(signal: pd.Series, ref_signal: Any, tol: float, during: Any = None,
                      strictness: float = 1, time_tol: Any = 0) -> AnalysisResult: ...
def _follows_reference(signal: pd.Series, ref_signal: Any, tol: float, strictness: float,
                       result: AnalysisResult, time_tol: Any = 0) -> AnalysisResult: ...
def assert_is_step(signal: pd.Series, from_value: Any, to_value: Any, at_t: Any,
                   during: Any = None, strictness: float = 1, find_start: Any = True) -> None: ...
def assert_is_constant(signal: pd.Series, at_value: Any, during: Any = None,
                       strictness: float = 1) -> None: ...
def assert_is_first_order(signal: pd.Series, time_constant: float, init_value: float,
                          final_value: float, tol: float, during: Any, strictness: float,
                          time_tol: Any = 0) -> None: ...
def assert_follows_reference(signal: pd.Series, ref_signal: Any, tol: float,
                             during: Any = None, strictness: float = 1,
                             time_tol: Any = 0) -> None: ...
def assert_is_ramp(signal: pd.Series, slope: float, tol: float, during: Any = None,
                   strictness: float = 1, time_tol: Any = 0,
                   initial_value: float | None = None) -> None: ...

@attr.s(auto_attribs=True)
class StepInfo:
    signal: pd.Series
    evaluate_from_time: Any
    initial_value: Any
    final_value: Any
    rise_start: Any
    rise_end: Any
    rise_time: Any
    rise_time_thresholds: Any
    rise_time_thresholds_abs: Any
    settling_time: Any
    settling_time_threshold: Any
    settling_time_thresholds_abs: Any
    overshoot: Any
    overshoot_abs: Any
    undershoot: Any
    undershoot_abs: Any
    peak: Any
    peak_time: Any
    low_peak: Any
    low_peak_time: Any
    ss_duration: Any
    ss_average: Any
    ss_ripple_abs: Any
    ss_ripple_high: Any
    ss_ripple_high_time: Any
    ss_ripple_low: Any
    ss_ripple_low_time: Any
    # attrs supports copy.replace where Python has it.
    if sys.version_info >= (3, 13):
        def __replace__(self, **changes: Any) -> StepInfo: ...

def stepinfo(signal: pd.Series, settling_time_threshold: float | None,
             settling_time_threshold_abs: float | None, rise_time_thresholds: Any,
             ss_during: Any, initial_value_override: Any, final_value_override: Any,
             evaluate_from_time: Any) -> StepInfo: ...
