import abc
import cmath
import copy
import math
import pickle

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import orvane.types.phasors as phasors
from orvane.test import transformations
from orvane.types.alias import AliasFloat, AliasTuple, HasAlias
from orvane.types.phasors import Phasor, Phasors3ph
from orvane.utils import generic_op

NO_PAIR = "Phasor needs at least a complex number or a mag/angle pair"


# ---------------------------------------------------------------- Phasor


def test_class_layout():
    assert Phasor.__mro__ == (Phasor, HasAlias, complex, object)
    assert type(Phasor) is abc.ABCMeta
    assert Phasors3ph.__mro__[:2] == (Phasors3ph, AliasTuple)
    assert hasattr(Phasor(1), "__dict__")


@pytest.mark.parametrize(
    "kwargs, mag, angle, text",
    [
        ({"number": 1}, 1.0, 0.0, "1.00 ∠ 0.00°"),
        ({"number": 1j}, 1.0, 90.0, "1.00 ∠ 90.00°"),
        ({"number": 0}, 0.0, 0.0, "0.00 ∠ 0.00°"),
        ({"number": 3 + 4j}, 5.0, 53.13010235415598, "5.00 ∠ 53.13°"),
        ({"number": -3 - 4j}, 5.0, -126.86989764584402, "5.00 ∠ -126.87°"),
        ({"mag": 230, "angle": -120}, 230.0, -120.0, "230.00 ∠ -120.00°"),
        ({"mag": 230, "angle": -120, "alias": "Va"}, 230.0, -120.0, "Va [230.00 ∠ -120.00°]"),
        ({"mag": 1, "angle": 180}, 1.0, 180.0, "1.00 ∠ 180.00°"),
        ({"mag": 1, "angle": -180}, 1.0, -180.0, "1.00 ∠ -180.00°"),
        ({"number": 1.5e3}, 1500.0, 0.0, "1.50k ∠ 0.00°"),
        ({"number": 1e10}, 1e10, 0.0, "10.00G ∠ 0.00°"),
        ({"number": 0.005}, 0.005, 0.0, "5.00m ∠ 0.00°"),
        ({"mag": 1, "angle": 0.001}, 1.0, 0.001, "1.00 ∠ 1.00m°"),
        ({"mag": 1, "angle": 360}, 1.0, -1.4033418597069752e-14, "1.00 ∠ -0.00n°"),
        ({"mag": -2, "angle": 30}, 2.0, -150.0, "2.00 ∠ -150.00°"),
        ({"number": AliasFloat(2, alias="x")}, 2.0, 0.0, "2.00 ∠ 0.00°"),
    ],
)
def test_phasor_values_and_texts(kwargs, mag, angle, text):
    p = Phasor(**kwargs)
    assert type(p) is Phasor
    assert p.mag == pytest.approx(mag, rel=1e-12)
    assert p.angle == pytest.approx(angle, rel=1e-9, abs=1e-12)
    assert str(p) == repr(p) == "{}".format(p) == text
    assert p.has_custom_alias() is ("alias" in kwargs)


def test_phasor_alias_reads():
    p = Phasor(mag=230, angle=-120)
    assert p.alias == "230.00 ∠ -120.00°" and not p.has_custom_alias()
    assert p.original_str_repr == str(complex(p))
    named = Phasor(mag=230, angle=-120, alias="Va")
    assert named.alias == "Va" and repr(named) == str(named)
    # The polar text as alias is not custom.
    same = Phasor(1, alias="1.00 ∠ 0.00°")
    assert not same.has_custom_alias() and str(same) == "1.00 ∠ 0.00°"


def test_phasor_construction_rules():
    assert Phasor(0, mag=5, angle=30) == 0
    assert Phasor(2, mag=5, angle=30) == 2
    assert Phasor(mag=10, angle=90).imag == 10.0
    assert abs(Phasor(mag=10, angle=90).real) < 1e-15
    assert Phasor(mag=2, angle=60) == pytest.approx(cmath.rect(2, math.pi / 3))
    assert Phasor("1+2j") == 1 + 2j
    assert Phasor(np.complex128(1 + 2j)) == 1 + 2j
    p = Phasor(1, alias="Va")
    assert p == 1 and hash(p) == hash(1) and {1: "x"}[p] == "x"


@pytest.mark.parametrize(
    "args, kwargs",
    [((), {}), ((), {"mag": 5}), ((), {"angle": 30}), ((None, 5), {}), ((None, None, 30), {})],
)
def test_phasor_needs_number_or_pair(args, kwargs):
    with pytest.raises(ValueError, match="^" + NO_PAIR + "$"):
        Phasor(*args, **kwargs)


@pytest.mark.parametrize(
    "kwargs, error",
    [({"number": "abc"}, ValueError), ({"number": object()}, TypeError), ({"mag": "a", "angle": 3}, TypeError)],
)
def test_phasor_refused_inputs(kwargs, error):
    with pytest.raises(error):
        Phasor(**kwargs)


def test_phasor_of_phasor_is_the_same_object():
    p = Phasor(mag=1, angle=30, alias="x")
    assert Phasor(p) is p and p.alias == "x"
    assert Phasor(p, mag=7, angle=1) is p and p == pytest.approx(cmath.rect(1, math.pi / 6))
    assert Phasor(p, alias="Va") is p and str(p) == "Va [1.00 ∠ 30.00°]"


def test_phasor_properties_are_read_only():
    p = Phasor(1)
    with pytest.raises(AttributeError):
        p.mag = 2
    with pytest.raises(AttributeError):
        p.angle = 2


@pytest.mark.parametrize("maker", [copy.copy, copy.deepcopy, lambda x: pickle.loads(pickle.dumps(x))])
def test_phasor_copies_keep_value_and_alias(maker):
    p = maker(Phasor(3 + 4j, alias="Va"))
    assert type(p) is Phasor and p == 3 + 4j and str(p) == "Va [5.00 ∠ 53.13°]"


@pytest.mark.parametrize(
    "method, expr, template",
    [
        ("__add__", lambda p, x: p + x, "{0}+{1}"),
        ("__radd__", lambda p, x: x + p, "{1}+{0}"),
        ("__sub__", lambda p, x: p - x, "{0}-{1}"),
        ("__rsub__", lambda p, x: x - p, "{1}-{0}"),
        ("__mul__", lambda p, x: p * x, "({0})*({1})"),
        ("__rmul__", lambda p, x: x * p, "({1})*({0})"),
        ("__truediv__", lambda p, x: p / x, "({0})/({1})"),
        ("__rtruediv__", lambda p, x: x / p, "({1})/({0})"),
        ("__pow__", lambda p, x: p**x, "({0})^({1})"),
    ],
)
def test_phasor_operators_call_generic_op(monkeypatch, method, expr, template):
    calls = []

    def recorder(*args, **kwargs):
        calls.append((args, kwargs))
        return "result"

    monkeypatch.setattr(phasors, "generic_op", recorder)
    p = Phasor(2 + 1j)
    assert expr(p, 3) == "result"
    [(args, kwargs)] = calls
    assert args[0] is p and args[1] == 3 and type(args[1]) is int
    assert kwargs == {"format_alias": template}
    op = args[2]
    assert op.__self__ is p and op.__name__ == method
    assert op(3) == getattr(complex, method)(complex(p), 3)


@pytest.mark.parametrize(
    "expr, value, text",
    [
        (lambda a, b: a + b, -1 + 2j, "Va+Vb [2.24 ∠ 116.57°]"),
        (lambda a, b: a - b, -1 - 2j, "Va-Vb [2.24 ∠ -116.57°]"),
        (lambda a, b: a * b, -2j, "(Va)*(Vb) [2.00 ∠ -90.00°]"),
        (lambda a, b: a / b, 0.5j, "(Va)/(Vb) [0.50 ∠ 90.00°]"),
        (lambda a, b: a**2, 1, "(Va)^(2.00 ∠ 0.00°) [1.00 ∠ 0.00°]"),
        (lambda a, b: 2 - a, 3, "2.00 ∠ 0.00°-Va [3.00 ∠ 0.00°]"),
        (lambda a, b: 2j * a, -2j, "(2.00 ∠ 90.00°)*(Va) [2.00 ∠ -90.00°]"),
        (lambda a, b: 1 / b, -0.5j, "(1.00 ∠ 0.00°)/(Vb) [0.50 ∠ -90.00°]"),
        (lambda a, b: a * AliasFloat(2, alias="k"), -2, "(Va)*(k) [2.00 ∠ 180.00°]"),
        (lambda a, b: Phasor(1) + Phasor(2), 3, "3.00 ∠ 0.00°"),
    ],
)
def test_phasor_arithmetic_through_generic_op(expr, value, text):
    a, b = Phasor(-1, alias="Va"), Phasor(2j, alias="Vb")
    result = expr(a, b)
    assert type(result) is Phasor
    assert result == pytest.approx(value)
    assert str(result) == text
    assert (a.alias, b.alias) == ("Va", "Vb")


def test_phasor_plain_operations():
    p = Phasor(3 + 4j, alias="Va")
    for result in (-p, +p, p.conjugate(), 2**p):
        assert type(result) is complex
    assert type(abs(p)) is float and abs(p) == 5.0
    for expr in (lambda: p // 2, lambda: p % 2, lambda: p + "abc", lambda: p * None,
                 lambda: p + "1", lambda: "2" * p, lambda: p ** "2"):
        with pytest.raises(TypeError):
            expr()
    with pytest.raises(ZeroDivisionError):
        p / 0


def test_generic_op_declines_unconvertible_operands():
    p = Phasor(1)
    assert generic_op(p, "abc", complex.__add__.__get__(p), format_alias="{0}+{1}") is NotImplemented
    assert generic_op(p, None, complex.__add__.__get__(p), format_alias="{0}+{1}") is NotImplemented
    assert generic_op(p, "1", complex.__add__.__get__(p), format_alias="{0}+{1}") is NotImplemented


# ---------------------------------------------------------------- transforms

A = cmath.rect(1, 2 * math.pi / 3)
finite = st.complex_numbers(max_magnitude=1e6, allow_nan=False, allow_infinity=False)


@settings(max_examples=200, deadline=None)
@given(finite, finite, finite)
def test_transform_round_trip(a, b, c):
    s0, s1, s2 = transformations.symmetrical_components(a, b, c)
    assert all(type(s) is Phasor and not s.has_custom_alias() for s in (s0, s1, s2))
    back = transformations.inv_symmetrical_components(s0, s1, s2)
    scale = 1 + abs(a) + abs(b) + abs(c)
    for got, want in zip(back, (a, b, c)):
        assert abs(got - want) <= 1e-12 * scale
    zero, pos, neg = transformations.complete_symmetrical_components(s0, s1, s2)
    # The phases are the sums of their sequence sets.
    for k, want in enumerate((a, b, c)):
        assert abs(complex(zero[k]) + complex(pos[k]) + complex(neg[k]) - want) <= 1e-12 * scale


def test_transform_of_balanced_set():
    va, vb, vc = 230, 230 * A**2, 230 * A  # a-b-c sequence: b lags a by 120°
    s0, s1, s2 = transformations.symmetrical_components(va, vb, vc)
    assert abs(s0) < 1e-12 and abs(s2) < 1e-12 and s1 == pytest.approx(230)
    zero, pos, neg = transformations.complete_symmetrical_components(0, 1, 0)
    assert [complex(p) for p in pos] == pytest.approx([1, A**2, A])
    assert [complex(p) for p in neg] == pytest.approx([0, 0, 0])


# ---------------------------------------------------------------- Phasors3ph

SET_TEXT = "(A [1.00 ∠ 0.00°], B [1.00 ∠ -120.00°], C [1.00 ∠ 120.00°])"


@pytest.fixture
def abc_phasors():
    return Phasor(mag=1, angle=0), Phasor(mag=1, angle=-120), Phasor(mag=1, angle=120)


@pytest.mark.parametrize(
    "alias, text, s012_alias, seq_suffix",
    [(None, SET_TEXT, "None", "None"), ("Grid", "Grid [" + SET_TEXT + "]", "Grid", "Grid")],
)
def test_set_from_phases(abc_phasors, alias, text, s012_alias, seq_suffix):
    va, vb, vc = abc_phasors
    s = Phasors3ph(va, vb, vc, alias=alias)
    assert type(s) is Phasors3ph and len(s) == 3 and s == (va, vb, vc)
    assert (s.a, s.b, s.c) == (va, vb, vc) and s.a is va and s[1] is vb and s.c is vc
    assert (va.alias, vb.alias, vc.alias) == ("A", "B", "C")
    assert str(s) == repr(s) == text
    assert s.original_str_repr == SET_TEXT
    assert (s.s0.alias, s.s1.alias, s.s2.alias) == ("Zero seq.", "Positive seq.", "Negative seq.")
    assert abs(s.s0) < 1e-12 and abs(s.s2) < 1e-12 and s.s1 == pytest.approx(1)
    assert type(s.s012) is AliasTuple and s.s012.alias == s012_alias
    assert s.s012 == (s.s0, s.s1, s.s2) and s.s012[1] is s.s1
    assert s.s012.original_str_repr == str((s.s0, s.s1, s.s2))
    assert str(s.s012) == "{} [{}]".format(s012_alias, s.s012.original_str_repr)
    for seq, name in ((s.zero_seq, "Zero seq."), (s.pos_seq, "Positive seq."), (s.neg_seq, "Negative seq.")):
        assert type(seq) is AliasTuple and len(seq) == 3
        assert seq.alias == "{} {}".format(name, seq_suffix)
    assert [complex(p) for p in s.pos_seq] == pytest.approx([va, vb, vc])


def test_set_keeps_custom_phase_alias(abc_phasors):
    va, _, vc = abc_phasors
    vb = Phasor(mag=1, angle=-120, alias="Vb")
    s = Phasors3ph(va, vb, vc)
    assert (va.alias, vb.alias, vc.alias) == ("A", "Vb", "C")
    assert str(s) == "(A [1.00 ∠ 0.00°], Vb [1.00 ∠ -120.00°], C [1.00 ∠ 120.00°])"


def test_set_items_keep_names_in_another_set(abc_phasors):
    va, vb, vc = abc_phasors
    Phasors3ph(va, vb, vc)
    s = Phasors3ph(vc, va, vb)
    assert str(s) == "(C [1.00 ∠ 120.00°], A [1.00 ∠ 0.00°], B [1.00 ∠ -120.00°])"


def test_same_phasor_twice_is_named_once():
    p, q = Phasor(1), Phasor(2)
    s = Phasors3ph(p, p, q)
    assert s.a is p and s.b is p and p.alias == "A" and q.alias == "C"
    assert str(s) == "(A [1.00 ∠ 0.00°], A [1.00 ∠ 0.00°], C [2.00 ∠ 0.00°])"


def test_phase_alias_equal_to_polar_text_is_renamed():
    p = Phasor(1, alias="1.00 ∠ 0.00°")
    Phasors3ph(p, 2, 3)
    assert p.alias == "A"


def test_set_from_numbers_leaves_them_alone():
    s = Phasors3ph(1, 2j, 3.5)
    assert all(type(x) is Phasor for x in s)
    assert str(s) == "(A [1.00 ∠ 0.00°], B [2.00 ∠ 90.00°], C [3.50 ∠ 0.00°])"


@pytest.mark.parametrize("flag", [True, 1, "yes"])
def test_set_from_sequence_components(flag):
    v0, v1, v2 = Phasor(0), Phasor(mag=230, angle=0), Phasor(0)
    s = Phasors3ph(v0, v1, v2, symmetrical_components=flag, alias="Grid")
    assert s.s0 is v0 and s.s1 is v1 and s.s2 is v2
    assert (v0.alias, v1.alias, v2.alias) == ("Zero seq.", "Positive seq.", "Negative seq.")
    assert (s.a.alias, s.b.alias, s.c.alias) == ("A", "B", "C")
    assert [complex(x) for x in s] == pytest.approx([230, 230 * A**2, 230 * A])
    assert s.pos_seq.alias == "Positive seq. Grid"
    assert str(s) == "Grid [(A [230.00 ∠ 0.00°], B [230.00 ∠ -120.00°], C [230.00 ∠ 120.00°])]"


def test_set_from_sequence_components_keeps_custom_alias():
    v0, v1, v2 = Phasor(0), Phasor(mag=230, angle=0, alias="V1"), Phasor(0)
    s = Phasors3ph(v0, v1, v2, symmetrical_components=True, alias="Grid")
    assert s.s1 is v1 and v1.alias == "V1"
    assert s.pos_seq.alias == "V1 Grid"
    assert (v0.alias, v2.alias) == ("Zero seq.", "Negative seq.")


def test_set_from_sequence_numbers():
    s = Phasors3ph(0j, 1 + 0j, 0j, symmetrical_components=True)
    assert [type(x) for x in (s.s0, s.s1, s.s2)] == [Phasor] * 3
    assert (s.s0.alias, s.s1.alias, s.s2.alias) == ("Zero seq.", "Positive seq.", "Negative seq.")
    assert s.zero_seq.alias == "Zero seq. None"


@pytest.mark.parametrize("flag", [False, 0, "", None])
def test_false_flags_select_phase_input(flag):
    s = Phasors3ph(1, 1, 1, symmetrical_components=flag)
    assert s.s0 == pytest.approx(1) and abs(s.s1) < 1e-12


def test_computed_components_are_always_named(monkeypatch):
    named = tuple(Phasor(x, alias=n) for x, n in ((0, "x0"), (1, "x1"), (0, "x2")))
    monkeypatch.setattr(transformations, "symmetrical_components", lambda a, b, c: named)
    s = Phasors3ph(1, 2, 3)
    assert (s.s0, s.s1, s.s2) == named
    assert [p.alias for p in named] == ["Zero seq.", "Positive seq.", "Negative seq."]


def test_set_is_fixed_once_built(abc_phasors):
    va, vb, vc = abc_phasors
    s = Phasors3ph(va, vb, vc, alias="Grid")
    before = (str(s), str(s.s012), str(s.pos_seq))
    va.alias = "Ua"
    s.s1.alias = "P"
    assert str(va) == "Ua [1.00 ∠ 0.00°]"
    assert (str(s), str(s.s012), str(s.pos_seq)) == before


def test_refused_input_renames_nothing(abc_phasors):
    va, vb, _ = abc_phasors
    with pytest.raises(ValueError, match="^" + NO_PAIR + "$"):
        Phasors3ph(va, vb, None)
    assert not va.has_custom_alias() and not vb.has_custom_alias()


def test_transform_of_wrong_shape_fails(monkeypatch, abc_phasors):
    monkeypatch.setattr(transformations, "symmetrical_components", lambda a, b, c: (a, b))
    with pytest.raises(ValueError):
        Phasors3ph(*abc_phasors)
    assert abc_phasors[0].alias == "A"
    monkeypatch.setattr(transformations, "inv_symmetrical_components", lambda a, b, c: (a, b))
    with pytest.raises(IndexError):
        Phasors3ph(0, 1, 0, symmetrical_components=True)


@pytest.mark.parametrize("maker", [copy.copy, copy.deepcopy, lambda x: pickle.loads(pickle.dumps(x))])
def test_set_copies_keep_phases_components_and_texts(maker, abc_phasors):
    s = Phasors3ph(*abc_phasors, alias="Grid")
    c = maker(s)
    assert type(c) is Phasors3ph and c == s and str(c) == str(s)
    assert (c.a, c.b, c.c) == tuple(c) and c.a is c[0]
    assert str(c.pos_seq) == str(s.pos_seq) and c.s012.alias == "Grid"
    assert [p.alias for p in abc_phasors] == ["A", "B", "C"]


def test_set_call_form():
    s = Phasors3ph(phasor1=1, phasor2=2, phasor3=3, symmetrical_components=False, alias="G")
    assert str(s).startswith("G [(A [1.00")
    with pytest.raises(TypeError):
        Phasors3ph(1, 2)
