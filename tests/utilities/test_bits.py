"""Bit helpers."""

from fractions import Fraction

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from orvane.utilities.bits import (
    clear_bit,
    set_bit,
    split_bits,
    split_int,
    split_int64,
    test_bit as bit_of,  # not collected as a test
    toggle_bit,
)

MASK32 = 0xFFFFFFFF


@pytest.mark.parametrize(
    "func, value, offset, expected",
    [(bit_of, 0b1010, 1, 2), (bit_of, 0b1010, 2, 0), (bit_of, 0b1010, 3, 8),
     (bit_of, -1, 40, 2 ** 40), (set_bit, 0b1010, 0, 11), (set_bit, 0, 100, 2 ** 100),
     (set_bit, -8, 0, -7), (clear_bit, 0b1010, 3, 2), (clear_bit, -1, 0, -2),
     (toggle_bit, 0b1010, 1, 8), (toggle_bit, 0b1000, 1, 0b1010),
     # NumPy scalars follow Python's unbounded integers, not their fixed width.
     (bit_of, np.int32(-1), 31, 2 ** 31), (set_bit, np.uint8(0), 40, 2 ** 40),
     (set_bit, 0, np.int64(70), 2 ** 70), (clear_bit, np.uint32(7), np.uint8(1), 5),
     (toggle_bit, np.int16(-1), 16, -1 - 2 ** 16)],
)
def test_single_bit_operations(func, value, offset, expected):
    result = func(value, offset)
    assert result == expected and type(result) is int


@pytest.mark.parametrize("func", [bit_of, set_bit, clear_bit, toggle_bit])
def test_single_bit_errors(func):
    with pytest.raises(ValueError):
        func(1, -1)
    with pytest.raises(TypeError):
        func(1, 1.0)
    with pytest.raises(TypeError):
        func(1.0, 1)


@pytest.mark.parametrize(
    "value, expected",
    [(0, (0, 0)), (0x123456789, (1, 0x23456789)), (4294967295, (0, 4294967295)),
     (4294967296, (1, 0)), (2 ** 64 - 1, (MASK32, MASK32)),
     # Negative values give their two's-complement words.
     (-1, (MASK32, MASK32)), (-4294967296, (MASK32, 0)), (-(2 ** 63), (0x80000000, 0)),
     (-2, (MASK32, 0xFFFFFFFE)),
     # Numbers that are not integers are floored.
     (5.5, (0, 5)), (-5.5, (MASK32, 0xFFFFFFFA)), (Fraction(9, 2), (0, 4)),
     (True, (0, 1)),
     (np.uint32(MASK32), (0, MASK32)), (np.int32(-2), (MASK32, 0xFFFFFFFE)),
     (np.int8(-1), (MASK32, MASK32)), (np.uint64(2 ** 64 - 1), (MASK32, MASK32)),
     (np.int64(-(2 ** 63)), (0x80000000, 0)), (np.float32(-5.5), (MASK32, 0xFFFFFFFA))],
)
def test_split_int64(value, expected):
    result = split_int64(value)
    assert result == expected
    assert type(result) is tuple and all(type(word) is int for word in result)


@pytest.mark.parametrize(
    "value", [2 ** 64, -(2 ** 63) - 1, 2 ** 100, float("inf"), float("-inf"), float("nan")])
def test_split_int64_refuses_values_outside_64_bits(value):
    with pytest.raises(ValueError, match=r"^split_int64\(\): .* is outside the 64-bit range"):
        split_int64(value)


@given(st.integers(min_value=-(2 ** 63), max_value=2 ** 64 - 1))
@settings(max_examples=200, deadline=None)
def test_split_int64_gives_the_twos_complement_words(value):
    high, low = split_int64(value)
    assert 0 <= high <= MASK32 and 0 <= low <= MASK32
    assert (high << 32) | low == value % 2 ** 64


@pytest.mark.parametrize(
    "value, width, expected",
    [(0x1122334455667788, 64, [0x55667788, 0x11223344]),
     (0x112233445566778899AABBCC, 96, [0x99AABBCC, 0x55667788, 0x11223344]),
     (0x123456789ABC, 48, [0x56789ABC, 0x1234]),
     (0xFFFFFFFFFFFF, 48, [MASK32, 0xFFFF]),
     (0x123456789A, 40, [0x3456789A, 0x12]),
     (0x12345678AB, 36, [0x345678AB, 0x2]),
     (0x1FFFFFFFF, 33, [MASK32, 1]),
     (0xFFFFFFFFFFFFF, 50, [MASK32, 0x3FFFF]),
     (0xAB << 64 | 0x1122334455667788, 64, [0x55667788, 0x11223344]),
     (-1, 64, [MASK32, MASK32]),
     (-1, 48, [MASK32, 0xFFFF]),
     (0x1FFFFFFFF, 32, [0x1FFFFFFFF]),
     (7, 4, [7]), (-3, 0, [-3]), (2 ** 40, -5, [2 ** 40]),
     (np.int32(-1), 64, [MASK32, MASK32]), (np.int8(-2), 40, [0xFFFFFFFE, 0xFF]),
     (np.uint64(2 ** 64 - 1), 96, [MASK32, MASK32, 0])],
)
def test_split_int(value, width, expected):
    words = split_int(value, width)
    assert words == expected
    if width > 32:
        assert all(type(word) is int for word in words)


def test_split_int_refuses_fractional_widths():
    assert split_int(0xFFFFFFFFFFFF, 48.0) == [MASK32, 0xFFFF]
    with pytest.raises(ValueError, match="whole number of bits"):
        split_int(1, 40.5)


@given(st.integers(min_value=-(2 ** 200), max_value=2 ** 200), st.integers(33, 160))
@settings(max_examples=200, deadline=None)
def test_split_int_loses_no_bit_of_the_width(value, width):
    words = split_int(value, width)
    assert len(words) == -(-width // 32)
    assert all(0 <= word <= MASK32 for word in words)
    assert words[-1] < 2 ** (width - 32 * (len(words) - 1))
    joined = sum(word << (32 * i) for i, word in enumerate(words))
    assert joined == value % 2 ** width


@pytest.mark.parametrize(
    "value, n, expected",
    [(0x1234, 8, [0x12, 0x34]), (0x123, 8, [0x1, 0x23]), (0xABC, 4, [0xA, 0xB, 0xC]),
     (0x100, 8, [1, 0]), (5, 1, [1, 0, 1]), (0x1FF, 3, [7, 7, 7]), (1, 64, [1]),
     (0, 8, []), (0, 1, []),
     (np.uint8(0xAB), 4, [0xA, 0xB]), (2 ** 70, np.int64(70), [1, 0]),
     (np.int64(0x123), np.uint8(8), [0x1, 0x23])],
)
def test_split_bits(value, n, expected):
    parts = split_bits(value, n)
    assert parts == expected
    assert all(type(part) is int for part in parts)


@pytest.mark.parametrize(
    "value, n, text",
    [(-1, 8, "value must not be negative, got -1"),
     (-256, 1, "value must not be negative, got -256"),
     (5, 0, "the group width n must be at least 1, got 0"),
     (0, 0, "the group width n must be at least 1, got 0"),
     (5, -2, "the group width n must be at least 1, got -2")],
)
def test_split_bits_refuses_values_outside_its_domain(value, n, text):
    with pytest.raises(ValueError, match=r"^split_bits\(\): " + text + "$"):
        split_bits(value, n)


@given(st.integers(min_value=0, max_value=2 ** 300), st.integers(1, 70))
@settings(max_examples=200, deadline=None)
def test_split_bits_round_trip(value, n):
    parts = split_bits(value, n)
    assert all(0 <= part < 2 ** n for part in parts)
    assert not parts or parts[0] != 0
    joined = 0
    for part in parts:
        joined = (joined << n) | part
    assert joined == value
