"""Phasors and three-phase phasor sets with symmetrical components."""

import numpy as np

import orvane.types.alias as aliasmod
from orvane.utils import generic_op
import orvane.test.transformations as transformations

__all__ = ["Phasor", "Phasors3ph"]


class Phasor(aliasmod.HasAlias, complex):
    """A complex number with a display alias, printed as magnitude and degrees."""

    def __new__(cls, number=None, mag=None, angle=None, alias=None):
        # A phasor is shared, not copied: the initialiser then runs on the
        # caller's object and a given alias renames it.
        if isinstance(number, Phasor):
            return number
        if number is None:
            if mag is None or angle is None:
                raise ValueError(
                    "Phasor needs at least a complex number or a mag/angle pair")
            value = (mag * np.cos(angle * np.pi / 180)
                     + 1j * mag * np.sin(angle * np.pi / 180))
        else:
            value = number
        return complex.__new__(cls, value)

    def __init__(self, number=None, mag=None, angle=None, alias=None):
        aliasmod.HasAlias.__init__(self, str(complex(self)), alias)

    def __getnewargs__(self):
        # complex would hand (real, imag) to __new__, where imag lands in
        # `mag` and is ignored: copies and pickles would lose the imaginary part.
        return (complex(self),)

    @property
    def angle(self):
        return np.angle(self, deg=True)

    @property
    def mag(self):
        return abs(self)

    def _str_representation(self):
        return "{} ∠ {}°".format(aliasmod.sizeof_fmt(self.mag),
                                 aliasmod.sizeof_fmt(self.angle))

    def __add__(self, other):
        return generic_op(self, other, super(Phasor, self).__add__,
                          format_alias="{0}+{1}")

    def __radd__(self, other):
        return generic_op(self, other, super(Phasor, self).__radd__,
                          format_alias="{1}+{0}")

    def __sub__(self, other):
        return generic_op(self, other, super(Phasor, self).__sub__,
                          format_alias="{0}-{1}")

    def __rsub__(self, other):
        return generic_op(self, other, super(Phasor, self).__rsub__,
                          format_alias="{1}-{0}")

    def __mul__(self, other):
        return generic_op(self, other, super(Phasor, self).__mul__,
                          format_alias="({0})*({1})")

    def __rmul__(self, other):
        return generic_op(self, other, super(Phasor, self).__rmul__,
                          format_alias="({1})*({0})")

    def __truediv__(self, other):
        return generic_op(self, other, super(Phasor, self).__truediv__,
                          format_alias="({0})/({1})")

    def __rtruediv__(self, other):
        return generic_op(self, other, super(Phasor, self).__rtruediv__,
                          format_alias="({1})/({0})")

    def __pow__(self, other):
        return generic_op(self, other, super(Phasor, self).__pow__,
                          format_alias="({0})^({1})")


class Phasors3ph(aliasmod.AliasTuple):
    """Three phase phasors a, b, c with their symmetrical components."""

    def __new__(cls, phasor1, phasor2, phasor3, symmetrical_components=False,
                alias=None):
        if symmetrical_components:
            s0, s1, s2 = Phasor(phasor1), Phasor(phasor2), Phasor(phasor3)
            phasors_abc = transformations.inv_symmetrical_components(s0, s1, s2)
        else:
            phasors_abc = (phasor1, phasor2, phasor3)
        # Convert all three before naming any, so a refused input renames nothing.
        a = Phasor(phasors_abc[0])
        b = Phasor(phasors_abc[1])
        c = Phasor(phasors_abc[2])
        for phasor, name in ((a, "A"), (b, "B"), (c, "C")):
            if not phasor.has_custom_alias():
                phasor.alias = name
        return aliasmod.AliasTuple.__new__(cls, (a, b, c), alias=alias)

    def __getnewargs__(self):
        # The tuple's own would hand __new__ one argument where it needs the
        # three phases: copies and pickles would fail.
        return tuple(self)

    def __init__(self, phasor1, phasor2, phasor3, symmetrical_components=False,
                 alias=None):
        aliasmod.AliasTuple.__init__(self, tuple(self), alias)
        self.a, self.b, self.c = self[0], self[1], self[2]
        if symmetrical_components:
            self.s0, self.s1, self.s2 = (
                Phasor(phasor1), Phasor(phasor2), Phasor(phasor3))
        else:
            self.s0, self.s1, self.s2 = transformations.symmetrical_components(
                self.a, self.b, self.c)
        # Computed components are always named; the caller's keep a custom alias.
        for component, name in ((self.s0, "Zero seq."), (self.s1, "Positive seq."),
                                (self.s2, "Negative seq.")):
            if not symmetrical_components or not component.has_custom_alias():
                component.alias = name
        self.s012 = aliasmod.AliasTuple((self.s0, self.s1, self.s2),
                                        alias="{}".format(alias))
        self.zero_seq, self.pos_seq, self.neg_seq = (
            transformations.complete_symmetrical_components(
                self.s0, self.s1, self.s2))
        self.zero_seq = aliasmod.AliasTuple(
            self.zero_seq, alias="{} {}".format(self.s0.alias, alias))
        self.pos_seq = aliasmod.AliasTuple(
            self.pos_seq, alias="{} {}".format(self.s1.alias, alias))
        self.neg_seq = aliasmod.AliasTuple(
            self.neg_seq, alias="{} {}".format(self.s2.alias, alias))
