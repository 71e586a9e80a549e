"""Region search, edge search, first reach and the sample-by-sample walk."""

import itertools

import numpy as np
import pandas as pd
import pytest

from orvane.test.signals import impl
from orvane.test.signals.impl import find, find_all, find_all_slow, find_edges
from orvane.types.timedelta import Timedelta as td
from reference import signals as ref

NAN = float("nan")
REGIONS_TEXT = "Allowed regions are ['at', 'above', 'below', 'outside']. Used {} {} instead."
SINGLE_TEXT = ("If checking from transitions from 'above' to 'below' or vice-versa, the value "
               "range should be a single number or tuple with same values.")
DURING_TEXT = "'During' argument should be two-value iterable that represents valid time interval."


def ms(*values):
    return pd.to_timedelta(list(values), unit="ms")


def times(result):
    return [int(t / pd.Timedelta(1, "ms")) for t in result]


class TestFindAll:
    @pytest.mark.parametrize("region, expected", [
        ("at", [0, 1]), ("below", [2]), ("above", [3]), ("outside", [2, 3]),
    ])
    def test_regions_of_a_band(self, make_series, region, expected):
        s = make_series([2.0, 4.0, 1.999, 4.001])
        assert times(find_all(s, region, (2, 4))) == expected

    @pytest.mark.parametrize("values, region, from_region, value, expected", [
        ([1, 2, 3], "above", "below", 2, [2]),
        ([3, 2, 1], "below", "above", 2, [2]),
        ([2, 3], "above", "below", (2, 2), [1]),
        ([0, 1.5, 1.7, 0, 1], "at", "below", (1, 2), [1, 4]),
        ([0, 1.5, 1.7, 0, 1], "at", "at", (1, 2), [2]),
        ([1, 3, 3, 5], "outside", "at", (2, 4), [3]),
        ([5, 6, 0], "above", "below", 2, []),
    ])
    def test_transitions(self, make_series, values, region, from_region, value, expected):
        s = make_series([float(v) for v in values])
        assert times(find_all(s, region, value, from_region=from_region)) == expected

    def test_missing_sample_is_in_no_region(self, make_series):
        s = make_series([1.0, NAN, 3.0, NAN, 3.0])
        assert times(find_all(s, "at", (0, 5))) == [0, 2, 4]
        assert times(find_all(s, "outside", (1.5, 2.5))) == [0, 2, 4]
        assert times(find_all(s, "above", 2, from_region="below")) == []
        assert times(find_all(s, "above", (1.5, 2.5), from_region="at")) == []

    def test_window_keeps_both_ends_and_first_sample_never_transitions(self, make_series):
        s = make_series([0.0, 5.0, 5.0, 0.0, 5.0])
        assert times(find_all(s, "above", 2, during=(td("1ms"), td("4ms")))) == [1, 2, 4]
        assert times(find_all(s, "above", 2, "below", during=("1ms", "4ms"))) == [4]
        assert times(find_all(s, "above", 2, during=(td("5ms"), td("9ms")))) == []

    def test_result_keeps_the_index_type(self):
        index = pd.timedelta_range(0, periods=4, freq="1ms", name="t")
        s = pd.Series([0.0, 3, 3, 0], index=index)
        found = find_all(s, "above", 1)
        pd.testing.assert_index_equal(found, index[np.array([False, True, True, False])],
                                      check_freq=True)
        assert found.name == "t"
        assert find_all(s, "above", 9).empty

    def test_does_not_touch_the_signal(self, make_series):
        s = make_series([0.0, 3.0])
        before = s.copy()
        find_all(s, "above", 1, during=(0, 1))
        pd.testing.assert_series_equal(s, before)

    @pytest.mark.parametrize("region, from_region", [
        ("At", None), (None, None), ("at", "Below"), ("inside", "at"),
    ])
    def test_region_names(self, make_series, region, from_region):
        with pytest.raises(ValueError) as err:
            find_all(make_series([1.0]), region, 1, from_region=from_region)
        assert str(err.value) == REGIONS_TEXT.format(region, from_region)

    def test_above_below_needs_single_value(self, make_series):
        s = make_series([1.0, 3.0])
        for region, from_region in (("above", "below"), ("below", "above")):
            with pytest.raises(ValueError) as err:
                find_all(s, region, (1, 2), from_region=from_region)
            assert str(err.value) == SINGLE_TEXT

    @pytest.mark.parametrize("during", ["0s", {0, 1}, np.array([0, 1]), ms(0, 1)])
    def test_window_type(self, make_series, during):
        with pytest.raises(Exception) as err:
            find_all(make_series([1.0]), "at", 1, during=during)
        assert type(err.value) is Exception and str(err.value) == DURING_TEXT

    def test_window_tuple_subclass(self, make_series):
        class Window(tuple):
            pass

        assert times(find_all(make_series([1.0, 1.0]), "at", 1, during=Window((0, 0)))) == [0]

    def test_order_of_checks(self, make_series):
        s = make_series([1.0])
        with pytest.raises(TypeError, match="value range"):
            find_all(s, "nowhere", "x", during="bad")
        with pytest.raises(Exception, match="'During'"):
            find_all(s, "nowhere", 1, during="bad")
        with pytest.raises(ValueError, match="Allowed regions"):
            find_all(s, "nowhere", (1, 2), from_region="below")
        with pytest.raises(TypeError, match="Expected a captured signal"):
            find_all([1.0], "nowhere", "x")

    def test_sample_types(self, make_series):
        f32 = make_series([0.1, 0.2], dtype=np.float32)
        # As pandas compares: a Python float meets float32 samples as float32.
        assert times(find_all(f32, "at", 0.1)) == [0]
        assert times(find_all(f32, "above", np.float64(0.1))) == [0, 1]
        ints = make_series([1, 2, 3], dtype=np.int64)
        assert times(find_all(ints, "above", 2, "below")) == [2]
        assert times(find_all(ints, "above", 1.5)) == [1, 2]
        nullable = make_series([1.0, None, 3.0], dtype="Float64")
        assert times(find_all(nullable, "at", (0, 5))) == [0, 2]
        # Nullable types compare in their NumPy type, as pandas compares them.
        assert times(find_all(make_series([0.1, None, 0.2], dtype="Float32"), "above", 0.1)) == [2]
        assert times(find_all(make_series([2**53 + 1], dtype="Int64"), "above", 2**53)) == [0]
        # float16 samples meet a Python float bound in float16, as NumPy compares.
        f16 = make_series([0.1, 0.2], dtype=np.float16)
        assert times(find_all(f16, "at", 0.1)) == [0]
        assert times(find_edges(f16, 0.2, rising=True)) == [1]
        assert times(find_all(f16, "above", np.float64(0.1))) == [1]


    @pytest.mark.parametrize("values, region, value, expected", [
        # Pandas compares uint64 samples with an integer exactly, also above
        # 2**53, where doubles no longer tell neighbours apart.
        ([2**53, 2**53 + 1, 2**53 + 2], "above", 2**53, [1, 2]),
        ([2**53, 2**53 + 1, 2**53 + 2], "at", (2**53 + 1, 2**53 + 1), [1]),
        ([2**63 - 1, 5], "below", 2**63 - 1, [1]),
        ([2**53, 2**53 + 1], "above", 0.5, [0, 1]),
    ])  # fmt: skip
    def test_uint64_samples_compare_as_pandas_does(self, make_series, values, region, value,
                                                   expected):
        s = make_series(values, dtype=np.uint64)
        assert times(find_all(s, region, value)) == expected
        assert times(ref.find_all(s, region, value)) == expected

    def test_uint64_samples_beyond_exact_comparison_are_refused(self, make_series):
        with pytest.raises(ValueError, match="uint64 samples above 2\\*\\*63 - 1"):
            find_all(make_series([2**63, 1], dtype=np.uint64), "above", 2)
        with pytest.raises(ValueError, match="uint64 samples above 2\\*\\*53"):
            impl.is_constant(make_series([2**53 + 1], dtype=np.uint64), 2**53 + 1)
        assert impl.is_constant(make_series([2**53], dtype=np.uint64), 2**53).result is True

class TestFindEdges:
    @pytest.mark.parametrize("values, rising, falling, expected", [
        ([1, 2, 3], True, False, [1]),
        ([3, 2, 2, 1], False, True, [1]),
        ([2, 1], False, True, []),
        ([1, 3, 1, 3], True, True, [1, 2, 3]),
        ([1, NAN, 3, 1], True, True, [3]),
    ])
    def test_crossings(self, make_series, values, rising, falling, expected):
        s = make_series([float(v) for v in values])
        assert times(find_edges(s, 2, rising=rising, falling=falling)) == expected

    def test_options_checked_after_window(self, make_series):
        s = make_series([1.0])
        for kwargs in ({}, {"rising": False, "falling": 0}):
            with pytest.raises(Exception) as err:
                find_edges(s, 2, **kwargs)
            assert type(err.value) is Exception
            assert str(err.value) == "At least one option (rising or falling) should be true."
        with pytest.raises(Exception, match="'During'"):
            find_edges(s, 2, during="x")

    def test_window_and_empty(self, make_series):
        s = make_series([1.0, 3.0, 1.0, 3.0])
        assert times(find_edges(s, 2, rising=True, during=(td("2ms"), td("3ms")))) == [3]
        assert find_edges(s, 2, rising=True, during=(1, 2)).empty

    def test_threshold_must_be_a_number(self, make_series):
        with pytest.raises(TypeError, match="threshold"):
            find_edges(make_series([1.0]), (1, 2), rising=True)


class TestFind:
    def test_first_time_with_alias(self, make_series):
        s = make_series([0.0, 3.0, 0.0, 3.0])
        t = find(s, "above", 2, from_region="below", alias="rise")
        assert t == td("1ms") and type(t) is td and t.alias == "rise"
        plain = find(s, "above", 2)
        assert plain == td("1ms") and "alias" not in vars(plain)

    def test_not_reached(self, make_series):
        s = make_series([0.0, 1.0], name="Vout")
        with pytest.raises(AssertionError) as err:
            find(s, "above", (2, 3))
        assert str(err.value) == "Signal 'Vout' doesn't reach specified region (above (2, 3)) as required."
        with pytest.raises(AssertionError):
            find(s.iloc[:0], "at", 0)

    def test_unnamed_sequence(self):
        with pytest.raises(AssertionError) as err:
            find({td(0): 1.0}, "above", 5)
        assert str(err.value) == "Signal 'None' doesn't reach specified region (above 5) as required."

    def test_region_error_comes_first(self, make_series):
        with pytest.raises(ValueError, match="Allowed regions"):
            find(make_series([0.0]), "up", 1)

    def test_series_and_sequence_rules_differ(self, make_series):
        s = make_series([2.0, 3.0])
        assert find(s, "above", 2, "below") == td("1ms")
        with pytest.raises(AssertionError):
            find(dict(s.items()), "above", 2, "below")


class TestFindAllSlow:
    def test_doc(self):
        assert find_all_slow.__doc__ == "This is mostly only used for real-time wait_until function"

    @pytest.mark.parametrize("values, region, from_region, value, expected", [
        ([1, 3, 3, 5], "above", "below", (2, 4), [3]),
        ([2, 3], "above", "below", 2, []),
        ([1, 3, 5], "outside", "below", (2, 4), [2]),
        ([1, 3, 5, 3], "at", None, (2, 4), [1, 3]),
        ([3, 5, 6, 7], "above", "outside", (2, 4), [2, 3]),
        ([1, 3, NAN, 3, 5], "above", "below", (2, 4), []),
        ([NAN, 3], "at", None, (2, 4), [1]),
    ])
    def test_walk(self, make_series, values, region, from_region, value, expected):
        s = make_series([float(v) for v in values])
        assert times(find_all_slow(s, region, value, from_region)) == expected
        assert times(find_all_slow(dict(s.items()), region, value, from_region)) == expected

    def test_only_first(self, make_series):
        s = make_series([1.0, 3.0, 5.0, 3.0])
        assert times(find_all_slow(s, "at", (2, 4), only_first_index=True)) == [1]
        assert times(find_all_slow(s, "at", (2, 4), only_first_index=0)) == [1, 3]

    def test_result_is_what_converting_the_labels_gives(self, make_series):
        s = make_series([1.0, 3.0, 5.0, 3.0])
        s.index.name = "t"
        for value in ((2, 4), (9, 9)):
            expected = pd.to_timedelta([t for t, v in s.items() if value[0] <= v <= value[1]])
            pd.testing.assert_index_equal(find_all_slow(s, "at", value), expected, exact=True)

    def test_series_without_samples(self):
        # Built without a dtype, an empty Series holds objects.
        empty = pd.Series([], index=pd.to_timedelta([], unit="s"), name="V")
        assert find_all_slow(empty, "at", 1).empty and find_all(empty, "at", 1).empty
        with pytest.raises(AssertionError, match="Signal 'V' doesn't reach"):
            find(empty, "at", 1)

    def test_dict_is_walked_in_its_order(self):
        d = {td("2ms"): 5.0, td("1ms"): 5.0, td("3ms"): 0.0}
        assert times(find_all_slow(d, "above", 1)) == [2, 1]
        assert find_all_slow({}, "above", 1).empty

    def test_window_and_checks(self, make_series):
        s = make_series([1.0, 3.0, 5.0])
        assert times(find_all_slow(s, "above", (2, 4), "below", during=(0, "1ms"))) == []
        assert times(find_all_slow(s, "above", (2, 4), during=("1ms", "2ms"))) == [2]
        with pytest.raises(ValueError, match="Allowed regions"):
            find_all_slow(s, "Above", 1)
        with pytest.raises(Exception, match="'During'"):
            find_all_slow(s, "above", 1, during="x")

    def test_items_that_are_not_pairs(self):
        class Capture(dict):
            def items(self):
                return iter([(td(0), 1.0, "extra")])

        with pytest.raises(ValueError):
            find_all_slow(Capture(), "above", 0)

    @pytest.mark.parametrize("dtype", [np.float32, np.float16, "Float32", "Int64"])
    def test_samples_compare_as_the_values_walked(self, make_series, dtype):
        # float32(0.1) walks as the Python float 0.10000000149..., above 0.1;
        # a nullable Float32 walks as NumPy float32 scalars, equal to 0.1.
        s = make_series([0.1, 0.2, 0.1] if dtype != "Int64" else [0, 1, 0], dtype=dtype)
        walked = dict(s.items())
        for region, value in [("above", 0.1), ("at", 0.1), ("at", (0.1, 0.2)), ("below", 0.2)]:
            expected = times(find_all_slow(walked, region, value))
            assert times(find_all_slow(s, region, value)) == expected, (region, value)
            assert times(ref.find_all_slow(s, region, value)) == expected
        if dtype == np.float32:
            assert times(find_all_slow(s, "above", 0.1)) == [0, 1, 2]

    def test_series_subclass_with_own_items_is_walked(self, make_series):
        class Reversed(pd.Series):
            def items(self):
                return reversed(list(super().items()))

        s = Reversed(make_series([0.0, 5.0, 5.0]))
        assert times(find_all_slow(s, "above", 1)) == [2, 1]


def test_kernel_is_fed_without_copy(make_series, monkeypatch):
    s = make_series(np.arange(10.0))
    arr = s.to_numpy()
    seen = []
    original = np.ascontiguousarray

    def spy(a, *args, **kwargs):
        out = original(a, *args, **kwargs)
        seen.append(np.shares_memory(out, arr))
        return out

    monkeypatch.setattr(impl.np, "ascontiguousarray", spy)
    find_all(s, "above", 4)
    assert seen and all(seen)


# --- sample types meeting bounds of mixed types -------------------------------

FLOAT_SAMPLES = [np.float64, np.float32, np.float16, "Float64", "Float32"]
INT_SAMPLES = [np.int8, np.int64, np.uint8, np.uint64, "Int64", "UInt8"]
BOUND_TYPES = [float, int, np.float16, np.float32, np.float64, np.int8, np.int64, np.uint64]
INT_BOUNDS = (int, np.int8, np.int64, np.uint64)
# Numbers that each float type rounds differently: 0.1000000015 lies between
# the double 0.1 and float32 0.1, float16 0.1 below both, float32 0.3 above
# the double 0.3 and float16 0.3 below it.
FLOAT_ENDS = [(0.1, 0.1), (0.1000000015, 0.1000000015), (0.1, 0.25), (0.1000000015, 0.3),
              (0.2, 0.3), (0.3, 0.3), (0, 1)]
INT_ENDS = [(1, 1), (1, 2), (2, 3), (1.5, 2.5), (3, 3)]
SEARCHES = [("at", None), ("below", None), ("above", None), ("outside", None),
            ("below", "above"), ("above", "below"), ("at", "outside"), ("outside", "at")]


def outcome(function, *args):
    try:
        return times(function(*args))
    except Exception as e:  # the same error type as the reference
        return type(e)


@pytest.mark.parametrize("dtype", FLOAT_SAMPLES + INT_SAMPLES, ids=lambda d: getattr(d, "__name__", d))
def test_mixed_bound_types_compare_as_pandas_compares(make_series, dtype):
    # Each bound meets the samples as NumPy compares them with it, whatever
    # the type of the other bound: in the column rules (pandas' comparisons)
    # and in the walk (the values walked compared one by one).
    ints = dtype in INT_SAMPLES
    s = make_series([1, 3, 2, 3, 1] if ints else [0.1, 0.3, 0.2, 0.3, 0.1], dtype=dtype)
    checked = 0
    for low_type, high_type in itertools.product(BOUND_TYPES, repeat=2):
        for low, high in INT_ENDS if ints else FLOAT_ENDS:
            if (low_type in INT_BOUNDS and low % 1) or (high_type in INT_BOUNDS and high % 1):
                continue
            value = (low_type(low), high_type(high))
            for region, from_region in SEARCHES:
                args = (s, region, value, from_region)
                case = (value, region, from_region)
                assert outcome(find_all, *args) == outcome(ref.find_all, *args), case
                assert outcome(find_all_slow, *args) == outcome(ref.find_all_slow, *args), case
                checked += 1
    assert checked > 500
    for bound_type in BOUND_TYPES:
        for number in {end for ends in (INT_ENDS if ints else FLOAT_ENDS) for end in ends}:
            if bound_type in INT_BOUNDS and number % 1:
                continue
            threshold = bound_type(number)
            assert (outcome(find_edges, s, threshold, True, True)
                    == outcome(ref.find_edges, s, threshold, True, True)), threshold
