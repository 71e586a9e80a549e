"""Bit operations and word splitting on integers of any width.

Python integer semantics throughout (infinite two's complement, floored shifts).
"""

from cpython.number cimport PyNumber_Index


# Values and offsets often come out of NumPy arrays: their fixed-width scalars
# would overflow, or shift by 64 and more to 0, where a Python integer does not.
cdef inline object _mask(offset):
    return 1 << PyNumber_Index(offset)


def test_bit(int_type, offset):
    """Returns 0 when the bit is clear, else the bit's weight."""
    return PyNumber_Index(int_type) & _mask(offset)


def set_bit(int_type, offset):
    return PyNumber_Index(int_type) | _mask(offset)


def clear_bit(int_type, offset):
    return PyNumber_Index(int_type) & ~_mask(offset)


def toggle_bit(int_type, offset):
    return PyNumber_Index(int_type) ^ _mask(offset)


def split_int64(int64):
    """Returns the (high, low) 32-bit words of a 64-bit value.

    Negative values give the words of their two's-complement form; anything
    outside the signed and unsigned 64-bit ranges is refused.  Numbers that are
    not integers are floored.
    """
    if not (-0x8000000000000000 <= int64 <= 0xFFFFFFFFFFFFFFFF):
        raise ValueError(
            "split_int64(): {!r} is outside the 64-bit range "
            "[-2**63, 2**64 - 1]".format(int64))
    value = int(int64 // 1)
    return (value >> 32) & 0xFFFFFFFF, value & 0xFFFFFFFF


def split_int(int_num, max_num_of_bits):
    """Splits a value of the given width into 32-bit words, lowest word first.

    The highest word keeps only the bits that the width leaves for it.  Widths
    of at most 32 bits return the value whole, unmasked.
    """
    if max_num_of_bits <= 32:
        return [int_num]
    width = int(max_num_of_bits)
    if width != max_num_of_bits:
        raise ValueError(
            "split_int(): the width must be a whole number of bits, got {!r}"
            .format(max_num_of_bits))
    value = PyNumber_Index(int_num)
    num_of_32_parts, top_bits = divmod(width, 32)
    if top_bits:
        num_of_32_parts += 1
    else:
        top_bits = 32
    words = [(value >> (32 * i)) & 0xFFFFFFFF for i in range(num_of_32_parts - 1)]
    words.append((value >> (32 * (num_of_32_parts - 1))) & ((1 << top_bits) - 1))
    return words


def split_bits(value, n):
    """Splits a non-negative value into groups of ``n`` bits, highest group first.

    No leading zero groups: 0 gives the empty list.
    """
    if value < 0:
        raise ValueError(
            "split_bits(): value must not be negative, got {!r}".format(value))
    if n < 1:
        raise ValueError(
            "split_bits(): the group width n must be at least 1, got {!r}".format(n))
    value = PyNumber_Index(value)
    n = PyNumber_Index(n)
    mask = (1 << n) - 1
    parts = []
    while value:
        parts.append(value & mask)
        value >>= n
    parts.reverse()
    return parts
