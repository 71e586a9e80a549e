"""Stand-in of the platform's symmetrical-component transforms.

The Fortescue transform with the operator a = 1∠120°, amplitude-invariant
(the zero-sequence component is the mean of the three phases). Results are new
phasors without alias.
"""

import cmath
import math

__all__ = [
    "symmetrical_components",
    "inv_symmetrical_components",
    "complete_symmetrical_components",
]

A = cmath.rect(1.0, 2.0 * math.pi / 3.0)
A2 = A * A


def _phasors(*values):
    # Imported here: the phasor module imports this one while it loads.
    from orvane.types.phasors import Phasor

    return tuple(Phasor(complex(value)) for value in values)


def symmetrical_components(a, b, c):
    """Zero-, positive- and negative-sequence components of the phases a, b, c."""
    a, b, c = complex(a), complex(b), complex(c)
    return _phasors(
        (a + b + c) / 3.0,
        (a + A * b + A2 * c) / 3.0,
        (a + A2 * b + A * c) / 3.0,
    )


def inv_symmetrical_components(s0, s1, s2):
    """Phases a, b, c of the sequence components s0, s1, s2."""
    s0, s1, s2 = complex(s0), complex(s1), complex(s2)
    return _phasors(
        s0 + s1 + s2,
        s0 + A2 * s1 + A * s2,
        s0 + A * s1 + A2 * s2,
    )


def complete_symmetrical_components(s0, s1, s2):
    """The zero-, positive- and negative-sequence three-phase sets."""
    s0, s1, s2 = complex(s0), complex(s1), complex(s2)
    return (
        _phasors(s0, s0, s0),
        _phasors(s1, A2 * s1, A * s1),
        _phasors(s2, A * s2, A2 * s2),
    )
