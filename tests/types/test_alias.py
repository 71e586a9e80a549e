import abc
import copy
import math
import pickle

import pytest

from orvane.types.alias import AliasFloat, AliasTuple, HasAlias, sizeof_fmt


@pytest.mark.parametrize(
    "num, text",
    [
        (0, "0.00"),
        (0.0, "0.00"),
        (-0.0, "0.00"),
        (5, "5.00"),
        (0.5, "0.50"),
        (0.01, "0.01"),
        (0.012, "0.01"),
        (100, "100.00"),
        (999.994, "999.99"),
        (999.995, "1000.00"),
        (1000, "1.00k"),
        (1234.5, "1.23k"),
        (-1234, "-1.23k"),
        (999995.0, "1000.00k"),
        (1234567, "1.23M"),
        (2e12, "2000.00G"),
        (1e15, "1000000.00G"),
        (0.0099, "9.90m"),
        (0.005, "5.00m"),
        (0.0042, "4.20m"),
        (-0.0042, "-4.20m"),
        (0.001, "1.00m"),
        (2e-5, "0.02m"),
        (1e-5, "10.00u"),
        (1e-6, "1.00u"),
        (1e-8, "10.00n"),
        (5e-10, "0.50n"),
        (1e-11, "0.01n"),
        (1e-14, "0.00n"),
        (math.nan, "nann"),
        (-math.nan, "nann"),
        (math.inf, "infG"),
        (-math.inf, "-infG"),
        (True, "1.00"),
        (AliasFloat(2500, alias="x"), "2.50k"),
    ],
)
def test_sizeof_fmt(num, text):
    assert sizeof_fmt(num) == text


@pytest.mark.parametrize(
    "num, error",
    [("5", TypeError), (None, TypeError), (1j, TypeError), (10**400, OverflowError)],
)
def test_sizeof_fmt_refuses_non_real_numbers(num, error):
    with pytest.raises(error):
        sizeof_fmt(num)


def test_class_layout():
    assert type(HasAlias) is abc.ABCMeta
    assert AliasFloat.__mro__ == (AliasFloat, HasAlias, float, object)
    assert AliasTuple.__mro__ == (AliasTuple, HasAlias, tuple, object)
    assert HasAlias.logger.name == "orvane.types.alias"
    assert AliasFloat.logger is HasAlias.logger


def test_has_alias_direct():
    plain = HasAlias("v", None)
    assert (plain.alias, str(plain), repr(plain), plain.has_custom_alias()) == ("v", "v", "v", False)
    assert not hasattr(plain, "_alias")
    named = HasAlias("v", "w")
    assert (named.alias, str(named), repr(named), named.has_custom_alias()) == ("w", "w [v]", "w [v]", True)
    with pytest.raises(TypeError):
        HasAlias("v")


def test_has_alias_without_value_string():
    class Bare(HasAlias):
        def __init__(self):
            pass

    bare = Bare()
    for read in (lambda: bare.alias, bare.has_custom_alias, lambda: str(bare), lambda: repr(bare)):
        with pytest.raises(AttributeError):
            read()


@pytest.mark.parametrize(
    "value, alias, text, alias_read, custom",
    [
        (1234.5, None, "1.23k", "1.23k", False),
        (1234.5, "I1", "I1 [1.23k]", "I1", True),
        (5, "5.00", "5.00", "5.00", False),
        (2, "", " [2.00]", "", True),
        (-0.0042, None, "-4.20m", "-4.20m", False),
    ],
)
def test_alias_float_display(value, alias, text, alias_read, custom):
    x = AliasFloat(value, alias=alias)
    assert x == value and isinstance(x, float)
    assert str(x) == repr(x) == "{}".format(x) == text
    assert x.alias == alias_read
    assert x.has_custom_alias() is custom
    assert repr([x]) == "[{}]".format(text)
    # A format spec formats the number, as for any float.
    assert "{:.1f}".format(x) == "{:.1f}".format(value)


def test_alias_float_conversion_errors():
    with pytest.raises(ValueError):
        AliasFloat("abc")
    with pytest.raises(TypeError):
        AliasFloat(None)
    # Text that is a number passes float() but not the value string.
    with pytest.raises(TypeError):
        AliasFloat("5")


def test_alias_float_of_alias_float_is_the_same_object():
    x = AliasFloat(2, alias="a")
    holder = [x]
    assert AliasFloat(x, "b") is x
    assert holder[0].alias == "b" and str(x) == "b [2.00]"
    assert AliasFloat(x) is x
    assert x.alias == "b"


@pytest.fixture
def ab():
    return AliasFloat(2, alias="a"), AliasFloat(3, alias="b")


@pytest.mark.parametrize(
    "expr, value, text",
    [
        (lambda a, b: a + b, 5.0, "a+b [5.00]"),
        (lambda a, b: b - a, 1.0, "b-a [1.00]"),
        (lambda a, b: a - 3, -1.0, "a-3.00 [-1.00]"),
        (lambda a, b: 10 - a, 8.0, "10.00-a [8.00]"),
        (lambda a, b: 10.0 - a, 8.0, "10.00-a [8.00]"),
        (lambda a, b: 3 * a, 6.0, "3.00*a [6.00]"),
        (lambda a, b: a * 3.0, 6.0, "a*3.00 [6.00]"),
        (lambda a, b: 1.5 + a, 3.5, "1.50+a [3.50]"),
        (lambda a, b: a + 1, 3.0, "a+1.00 [3.00]"),
        (lambda a, b: (a + b) * 2, 10.0, "a+b*2.00 [10.00]"),
        (lambda a, b: b * a - 1000, -994.0, "b*a-1.00k [-994.00]"),
    ],
)
def test_alias_float_operators_compose_aliases(ab, expr, value, text):
    result = expr(*ab)
    assert type(result) is AliasFloat
    assert result == value
    assert str(result) == text
    # The operands keep their own aliases.
    assert [x.alias for x in ab] == ["a", "b"]


@pytest.mark.parametrize(
    "expr, value",
    [
        (lambda a: a / 2, 1.0),
        (lambda a: 4 / a, 2.0),
        (lambda a: a // 3, 0.0),
        (lambda a: a % 3, 2.0),
        (lambda a: a**2, 4.0),
        (lambda a: -a, -2.0),
        (lambda a: abs(a), 2.0),
    ],
)
def test_alias_float_other_operations_give_plain_floats(ab, expr, value):
    result = expr(ab[0])
    assert type(result) is float and result == value


def test_alias_float_without_custom_aliases():
    x, y = AliasFloat(2), AliasFloat(3)
    for result, text in ((x + y, "5.00"), (x + 3.5, "5.50"), (3.5 + x, "5.50")):
        assert type(result) is AliasFloat
        assert not result.has_custom_alias()
        assert str(result) == text
        assert not hasattr(result, "_alias")


def test_alias_float_operand_that_cannot_be_converted():
    x = AliasFloat(2, alias="a")
    with pytest.raises(ValueError):
        x + "abc"
    with pytest.raises(TypeError):
        x * 1j
    with pytest.raises(TypeError):
        x * (1, 2)


def test_alias_float_behaves_as_float(ab):
    a, b = ab
    assert a < b and a == 2 and hash(a) == hash(2.0) and bool(a)
    assert int(a) == 2 and float(a) == 2.0 and type(float(a)) is float
    assert {a: 1}[2.0] == 1


@pytest.mark.parametrize("maker", [copy.copy, copy.deepcopy, lambda x: pickle.loads(pickle.dumps(x))])
def test_aliased_values_copy(maker):
    x = maker(AliasFloat(1234.5, alias="I1"))
    assert type(x) is AliasFloat and x == 1234.5 and str(x) == "I1 [1.23k]"
    t = maker(AliasTuple((1, 2), alias="r"))
    assert type(t) is AliasTuple and t == (1, 2) and str(t) == "r [(1, 2)]"


def test_alias_none_is_a_custom_alias():
    x = AliasFloat(2, alias="a")
    x.alias = None
    assert x.alias is None
    assert x.has_custom_alias()
    assert str(x) == "None [2.00]"
    # Re-initialising with no alias keeps it.
    assert AliasFloat(x) is x and x.alias is None


@pytest.mark.parametrize(
    "args, kwargs, value_string, text",
    [
        (((1.5, 2),), {}, "(1.5, 2)", "(1.5, 2)"),
        (((1.5, 2),), {"alias": "r"}, "(1.5, 2)", "r [(1.5, 2)]"),
        ((), {"value": (1.5, 2), "alias": "r"}, "(1.5, 2)", "r [(1.5, 2)]"),
        (((AliasFloat(1.5), AliasFloat(2500)),), {"child_original_str": True}, "(1.50, 2.50k)", "(1.50, 2.50k)"),
        (((AliasFloat(1.5, alias="x"), 7),), {"child_original_str": 1}, "(1.50, 7)", "(1.50, 7)"),
        (((5,),), {"child_original_str": True}, "(5)", "(5)"),
        (((5,),), {}, "(5,)", "(5,)"),
        (((),), {"child_original_str": True}, "()", "()"),
        ((("", 1),), {"child_original_str": True}, "(1)", "(1)"),
        (((" ,x", 1),), {"child_original_str": True}, "(x, 1)", "(x, 1)"),
        (([1, 2],), {}, "[1, 2]", "[1, 2]"),
        (((1, 2),), {"alias": "(1, 2)"}, "(1, 2)", "(1, 2)"),
    ],
)
def test_alias_tuple(args, kwargs, value_string, text):
    t = AliasTuple(*args, **kwargs)
    assert isinstance(t, tuple)
    assert t.original_str_repr == value_string
    assert str(t) == repr(t) == "{}".format(t) == text
    assert t.has_custom_alias() is (text != value_string)


def test_alias_tuple_is_a_tuple():
    t = AliasTuple([1, 2, 3], alias="r")
    assert t == (1, 2, 3) and len(t) == 3 and 2 in t and list(t) == [1, 2, 3]
    assert type(t[1:]) is tuple and t[1:] == (2, 3)
    assert type(t + (4,)) is tuple
    assert hash(t) == hash((1, 2, 3)) and t < (1, 2, 4)


def test_alias_tuple_call_form():
    with pytest.raises(TypeError):
        AliasTuple((1, 2), "r")
    with pytest.raises(TypeError):
        AliasTuple((1, 2), colour="red")
    with pytest.raises(TypeError):
        AliasTuple(5)
    # A value string that is not text cannot be joined.
    with pytest.raises(TypeError):
        AliasTuple([HasAlias(3, None)], child_original_str=True)


def test_alias_tuple_of_alias_tuple_is_new():
    inner = AliasTuple((1, 2), alias="r")
    outer = AliasTuple(inner)
    assert outer is not inner and outer == inner
    assert outer.original_str_repr == "r [(1, 2)]"
    assert str(outer) == "r [(1, 2)]"
    assert not outer.has_custom_alias()


def test_alias_tuple_reinitialise():
    t = AliasTuple((1, 2), alias="r")
    AliasTuple.__init__(t, (1, 2))
    assert str(t) == "r [(1, 2)]"
    AliasTuple.__init__(t, (1, 2), alias="s")
    assert str(t) == "s [(1, 2)]"


def test_create_original_child_str_propagates_other_errors():
    class Broken(HasAlias):
        def _str_representation(self):
            raise KeyError("x")

    class Missing(HasAlias):
        def _str_representation(self):
            raise AttributeError("x")

        def __str__(self):
            return "missing"

    t = AliasTuple(())
    assert t.create_original_child_str([Missing("v", None), 1]) == "(missing, 1)"
    with pytest.raises(KeyError):
        t.create_original_child_str([Broken("v", None)])
