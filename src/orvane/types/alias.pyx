"""Values that carry a display alias.

An aliased value keeps a value string of its own (for numbers, the SI text of
``sizeof_fmt``). Its alias counts as custom only when it differs from that
value string; ``str()`` and ``repr()`` then give "alias [value string]",
otherwise the value string alone.
"""

import abc
import logging

__all__ = ["sizeof_fmt", "HasAlias", "AliasFloat", "AliasTuple"]


def sizeof_fmt(num):
    """Return ``num`` with two decimals and an SI prefix ("1.23k", "4.20m")."""
    min_decimal = 0.01
    sign = "-" if num < 0 else ""
    num = abs(num)
    if num == 0:
        return "0.00"
    if num >= min_decimal:
        for unit in ("", "k", "M"):
            if abs(num) < 1000.0:
                return "{}{:.2f}{}".format(sign, num, unit)
            num /= 1000.0
        return "{}{:.2f}{}".format(sign, num, "G")
    num *= 1000.0
    # Strictly greater here: a scaled value of exactly 0.01 moves on to the
    # next prefix, unlike the >= test of the upper branch.
    for unit in ("m", "u"):
        if abs(num) > min_decimal:
            return "{}{:.2f}{}".format(sign, num, unit)
        num *= 1000.0
    return "{}{:.2f}{}".format(sign, num, "n")


class HasAlias(object, metaclass=abc.ABCMeta):
    """Base of every aliased value: a value string and an optional alias."""

    logger = logging.getLogger(__name__)

    def __init__(self, original_str_repr, alias):
        self.original_str_repr = original_str_repr
        # None keeps an alias set earlier: re-initialising must not clear it.
        if alias is not None:
            self.alias = alias

    @property
    def alias(self):
        try:
            return self._alias
        except AttributeError:
            return self._str_representation()

    @alias.setter
    def alias(self, value):
        self._alias = value

    def _str_representation(self):
        return self.original_str_repr

    def __repr__(self):
        return self.__str__()

    def has_custom_alias(self):
        return self.alias != self._str_representation()

    def __str__(self):
        if self.has_custom_alias():
            return "{} [{}]".format(self.alias, self._str_representation())
        return self._str_representation()


class AliasFloat(HasAlias, float):
    """A float whose sums, differences and products compose the operands' aliases."""

    def __new__(cls, value, alias=None):
        # An aliased number is shared, not copied: the initialiser then runs on
        # the caller's object and a given alias renames it.
        if isinstance(value, AliasFloat):
            return value
        return float.__new__(cls, value)

    def __init__(self, value, alias=None):
        HasAlias.__init__(self, sizeof_fmt(value), alias)

    def alias_op(self, other, func, format_alias):
        if not isinstance(other, AliasFloat):
            other = AliasFloat(other)
        result = AliasFloat(func(other))
        if self.has_custom_alias() or other.has_custom_alias():
            result._alias = format_alias.format(self.alias, other.alias)
        return result

    def __add__(self, other):
        return self.alias_op(other, super(AliasFloat, self).__add__, "{0}+{1}")

    def __radd__(self, other):
        return self.alias_op(other, super(AliasFloat, self).__radd__, "{1}+{0}")

    def __sub__(self, other):
        return self.alias_op(other, super(AliasFloat, self).__sub__, "{0}-{1}")

    def __rsub__(self, other):
        return self.alias_op(other, super(AliasFloat, self).__rsub__, "{1}-{0}")

    def __mul__(self, other):
        return self.alias_op(other, super(AliasFloat, self).__mul__, "{0}*{1}")

    def __rmul__(self, other):
        return self.alias_op(other, super(AliasFloat, self).__rmul__, "{1}*{0}")


class AliasTuple(HasAlias, tuple):
    """An immutable tuple with a display alias."""

    def __new__(cls, value, **kwargs):
        # The keywords (alias, child_original_str) belong to the initialiser.
        return tuple.__new__(cls, value)

    def __init__(self, value, alias=None, child_original_str=False):
        if child_original_str:
            original_str_repr = self.create_original_child_str(value)
        else:
            original_str_repr = str(value)
        HasAlias.__init__(self, original_str_repr, alias)

    def create_original_child_str(self, input_tuple):
        """Text of a tuple of the items' value strings (no aliases, no brackets)."""
        strings = []
        for item in input_tuple:
            try:
                strings.append(item._str_representation())
            except AttributeError:
                strings.append(str(item))
        tuplestr = ", ".join(strings) + ")"
        return "(" + tuplestr.lstrip(" ,")
