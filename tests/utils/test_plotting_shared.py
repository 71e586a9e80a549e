"""The file-name rule and the time axis that the plotting module shares with
the analysis figure."""

import numpy as np
import pandas as pd
import pytest

from orvane.test.signals.impl import AnalysisResult
from orvane.utils import plotting


@pytest.mark.parametrize("text, expected", [
    ("Vout_1", "Vout_1"),
    ("../x", ".._x"),
    ('a<b>c:d"e/f\\g|h?i*j', "a_b_c_d_e_f_g_h_i_j"),
    ("tab\tnew\nline\x00nul", "tab_new_line_nul"),
    ("del\x7f c1\x85\x9f", "del_ c1__"),
    ("ends with dot.", "ends with dot_"),
    ("ends with blanks  ", "ends with blanks__"),
    ("..", "__"),
    ("µs ± 5%", "µs ± 5%"),
    ("", ""),
])  # fmt: skip
def test_file_name_rule(text, expected):
    assert plotting._safe_file_name(text) == expected
    # The verdict's file-name form applies the same rule after its own
    # replacements, which leave these texts alone but for the blanks.
    assert AnalysisResult(None, text)._filename_from_title() == expected.replace(" ", "_")


@pytest.mark.parametrize("index, expected", [
    (pd.to_timedelta([0, 1, 2], unit="ms"), [0.0, 1e6, 2e6]),
    (pd.to_timedelta([0, 1, 2], unit="s").as_unit("s"), [0.0, 1e9, 2e9]),
    (pd.to_timedelta([-3, 5], unit="us").as_unit("us"), [-3e3, 5e3]),
    (pd.to_timedelta([2**53], unit="ns"), [2.0**53]),
    (pd.to_timedelta([], unit="s"), []),
    (pd.Index([0.5, 1.5]), [0.5, 1.5]),
])  # fmt: skip
def test_time_axis_in_float_nanoseconds(index, expected):
    axis = plotting._time_axis(index)
    assert axis.dtype == np.float64
    np.testing.assert_array_equal(axis, expected)
