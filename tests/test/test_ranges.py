import numpy as np
import pandas as pd
import pytest

from orvane.test.ranges import after, around, before
from orvane.types.alias import AliasFloat, AliasTuple
from orvane.types.timedelta import Timedelta as td


@pytest.mark.parametrize(
    "args, kwargs, rng, alias",
    [
        ((5,), {}, (4.75, 5.25), "5 ± 5% [0.25]"),
        ((10,), {"tol_p": 0.01}, (9.9, 10.1), "10 ± 1% [0.1]"),
        ((-2,), {}, (-2.1, -1.9), "-2 ± 5% [0.1]"),
        ((5,), {"tol_p": -0.1}, (4.5, 5.5), "5 ± -10% [0.5]"),
        ((5,), {"tol_p": 0.125}, (4.375, 5.625), "5 ± 12.5% [0.625]"),
        ((5,), {"tol": 1}, (4, 6), "5 ± 1"),
        ((5,), {"tol": -1}, (4, 6), "5 ± 1"),
        ((5, 1, 0.5), {}, (4, 6), "5 ± 1"),
        ((5,), {"tol_p": 0}, (5, 5), "5 ± 0% [0]"),
        ((5,), {"tol": 0}, (5, 5), "5 ± 0"),
        ((2.5,), {"tol": 0.5}, (2.0, 3.0), "2.5 ± 0.5"),
        ((), {"val": 5, "tol": None, "tol_p": 0.2}, (4.0, 6.0), "5 ± 20% [1.0]"),
        ((5,), {"tol": AliasFloat(1, alias="Tol")}, (4.0, 6.0), "5 ± Tol"),
        # The alias is read before the absolute value is taken.
        ((5,), {"tol": AliasFloat(-1)}, (4.0, 6.0), "5 ± -1.00"),
        # A NumPy integer centre keeps a tolerance below 1 (no truncation to 0).
        ((np.int64(5),), {}, (4.75, 5.25), "5 ± 5% [0.25]"),
        ((np.int32(20),), {"tol": 0.5}, (19.5, 20.5), "20 ± 0.5"),
        ((np.float32(5),), {"tol_p": 0.1}, (4.5, 5.5), "5.0 ± 10% [0.5]"),
        ((np.bool_(True),), {"tol": 0.25}, (0.75, 1.25), "True ± 0.25"),
    ],
)
def test_around(args, kwargs, rng, alias):
    r = around(*args, **kwargs)
    assert type(r) is AliasTuple
    assert r == pytest.approx(rng)
    assert r.alias == alias
    assert str(r) == "{} [{}]".format(alias, r.original_str_repr)


def test_around_texts_and_types():
    r = around(5)
    assert str(r) == repr(r) == "5 ± 5% [0.25] [(4.75, 5.25)]"
    exact = around(5, tol=1)
    assert exact == (4, 6) and [type(x) for x in exact] == [int, int]
    assert str(exact) == "5 ± 1 [(4, 6)]"
    plain = around(5, tol=AliasFloat(1, alias="Tol"))
    assert [type(x) for x in plain] == [float, float]


def test_around_aliased_centre():
    r = around(AliasFloat(5, alias="V"), tol=1)
    assert r.alias == "V [5.00] ± 1"
    assert [type(x) for x in r] == [AliasFloat, AliasFloat]
    assert r.original_str_repr == "(4.00, 6.00)"
    assert str(r) == "V [5.00] ± 1 [(4.00, 6.00)]"
    relative = around(AliasFloat(5, alias="V"))
    assert relative == pytest.approx((4.75, 5.25))
    assert relative.alias == "V [5.00] ± 5% [0.25]"


@pytest.mark.parametrize(
    "kwargs, low, high, tail",
    [
        ({"tol_p": 0.1}, 0.9, 1.1, " ± 10% [{}]".format(td(0.1))),
        ({"tol": 0.002}, 0.998, 1.002, " ± {}".format(td(0.002))),
        ({"tol": -0.002}, 0.998, 1.002, " ± {}".format(td(0.002))),
        ({"tol": td(0.002, alias="T")}, 0.998, 1.002, " ± T"),
        ({"tol": AliasFloat(0.002, alias="T")}, 0.998, 1.002, " ± T"),
    ],
)
@pytest.mark.parametrize("centre", [td(1), td(0.25) + td(0.75), 2 * td(0.5), abs(td(-1))])
def test_around_time_centre(kwargs, low, high, tail, centre):
    # A centre computed from time values is a time value too.
    r = around(centre, **kwargs)
    assert r == (td(low), td(high))
    assert [type(x) for x in r] == [td, td]
    assert r.alias == str(td(1)) + tail
    assert r.original_str_repr == "({}, {})".format(td(low), td(high))


def test_around_only_converts_for_the_time_type():
    # A pandas time span would read a number as nanoseconds; it is not converted.
    with pytest.raises(TypeError):
        around(pd.Timedelta("1s"), tol=0.002)
    r = around(pd.Timedelta("1s"), tol=pd.Timedelta("2ms"))
    assert r == (pd.Timedelta("998ms"), pd.Timedelta("1002ms"))


def test_around_errors_pass_through():
    with pytest.raises(TypeError):
        around("5")
    # Text is no tolerance: its absolute value fails before any conversion.
    with pytest.raises(TypeError):
        around(td(1), tol="2ms")

    class Odd:
        @property
        def alias(self):
            raise KeyError("alias")

    with pytest.raises(KeyError):
        around(5, tol=Odd())


def test_before_after():
    b = before(1)
    assert type(b) is tuple and b == (td.min, td(1))
    assert type(b[1]) is td and b[1].value == 1_000_000_000
    a = after("1ms")
    assert type(a) is tuple and a == (td("1ms"), td.max)
    assert str(a) == "({!r}, {!r})".format(td("1ms"), td.max)
    t = td(0.5, alias="T")
    assert before(t)[1] == t and type(before(t)[1]) is td
    assert after(t=2.5)[0].value == 2_500_000_000
    with pytest.raises(ValueError):
        before("soon")
