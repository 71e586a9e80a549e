"""Ordered-dictionary key renaming, the last-element test and dotted quads."""

import inspect
from collections import OrderedDict, deque

import pytest

from orvane.utilities import loops
from orvane.utilities.collections import update_ordered_dict_key
from orvane.utilities.dotquad import is_dotquad_valid
from orvane.utilities.loops import is_last_element


def four():
    return OrderedDict([("k1", 1), ("k2", 2), ("k3", 3), ("k4", 4)])


# ---------------------------------------------------------------- update_ordered_dict_key

@pytest.mark.parametrize(
    "old, new, expected",
    [("k2", "n", [("k1", 1), ("n", 2), ("k3", 3), ("k4", 4)]),
     ("k1", "n", [("n", 1), ("k2", 2), ("k3", 3), ("k4", 4)]),
     ("k4", "n", [("k1", 1), ("k2", 2), ("k3", 3), ("n", 4)]),
     ("k2", "k2", [("k1", 1), ("k2", 2), ("k3", 3), ("k4", 4)])],
)
def test_rename_keeps_value_and_position(old, new, expected):
    ord_dict = four()
    assert update_ordered_dict_key(ord_dict, old, new) is None
    assert list(ord_dict.items()) == expected


def test_rename_keeps_the_value_object():
    value = object()
    ord_dict = OrderedDict(k1=value)
    update_ordered_dict_key(ord_dict, "k1", "n")
    assert list(ord_dict) == ["n"] and ord_dict["n"] is value


@pytest.mark.parametrize("old, new", [("k2", "k4"), ("k1", "k4"), ("k3", "k1"), ("k4", "k3")])
def test_rename_onto_another_existing_key_is_refused(old, new):
    ord_dict = four()
    with pytest.raises(KeyError, match="already another key"):
        update_ordered_dict_key(ord_dict, old, new)
    assert list(ord_dict.items()) == list(four().items())


def test_rename_of_an_absent_key():
    ord_dict = four()
    with pytest.raises(ValueError):
        update_ordered_dict_key(ord_dict, "absent", "n")
    assert list(ord_dict.items()) == list(four().items())


def test_rename_in_a_mapping_without_move_to_end():
    plain = {"k1": 1, "k2": 2}
    update_ordered_dict_key(plain, "k2", "n")  # last key: nothing to move
    assert list(plain.items()) == [("k1", 1), ("n", 2)]
    with pytest.raises(AttributeError):
        update_ordered_dict_key(plain, "k1", "m")


# ---------------------------------------------------------------- is_last_element

def test_is_last_element_compares_identity():
    x = [1]
    assert is_last_element([0, x], x) is True
    assert is_last_element([x, 0], x) is False
    assert is_last_element([[1]], [1]) is False
    assert is_last_element((1, 2, x), x) is True
    assert is_last_element(range(3), 2) is True  # small ints are shared objects


@pytest.mark.parametrize("sequence", [None, {"a": 1}, {1, 2}, iter([1]), (i for i in [1]), 5])
def test_is_last_element_needs_a_sequence(sequence):
    with pytest.raises(TypeError) as excinfo:
        is_last_element(sequence, 1)
    assert str(excinfo.value) == "last_iteration(): sequence arg must be a sequence."


def test_is_last_element_of_an_empty_sequence():
    with pytest.raises(IndexError):
        is_last_element([], None)
    # Classes registered as sequences count.
    last = object()
    assert is_last_element(deque([0, last]), last) is True


def test_is_last_element_signature():
    signature = inspect.signature(is_last_element, eval_str=True)
    assert signature.parameters["sequence"].annotation == loops.Sequence[loops.T]
    assert signature.parameters["el"].annotation is loops.T
    assert signature.return_annotation is bool
    assert loops.T.__name__ == "T" and loops.T.__module__ == "orvane.utilities.loops"


# ---------------------------------------------------------------- is_dotquad_valid

@pytest.mark.parametrize(
    "text", ["0.0.0.0", "255.255.255.255", "1.2.3.04", "001.002.003.004", "010.001.000.255",
             "192.168.1.10"])
def test_valid_dotquads(text):
    assert is_dotquad_valid(text) is True


@pytest.mark.parametrize(
    "text",
    [None, "", "256.1.1.1", "1.2.3.256", "1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.1000",
     " 1.2.3.4", "1.2.3.4 ", "1.2.3.4\n\n", "-1.2.3.4", "1.2.3.+4", "a.b.c.d",
     # A trailing line feed and digits other than ASCII ones are refused.
     "1.2.3.4\n", "\u0661.\u0662.\u0663.\u0664", "1.2.3.\uff14", "1.2.3.\u0664"],
)
def test_invalid_dotquads(text):
    assert is_dotquad_valid(text) is False


class Text(str):
    pass


@pytest.mark.parametrize("value, got", [(3, "int"), (b"1.2.3.4", "bytes"), (Text("1.2.3.4"), "Text")])
def test_dotquad_needs_exactly_str(value, got):
    with pytest.raises(TypeError) as excinfo:
        is_dotquad_valid(value)
    assert str(excinfo.value) == (
        f"Argument 'dotquad' has incorrect type (expected str, got {got})")


def test_dotquad_signature():
    signature = inspect.signature(is_dotquad_valid, eval_str=True)
    assert list(signature.parameters) == ["dotquad"]
    assert signature.parameters["dotquad"].annotation is str
    assert signature.return_annotation is bool
