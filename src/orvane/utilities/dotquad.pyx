"""Dotted-quad (IPv4) address validation."""

import re

# ASCII digits only, matched over the whole text (no trailing line feed).
cdef object _DOTQUAD = re.compile(r"[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}")


def is_dotquad_valid(str dotquad) -> bool:
    """Tells whether the text is four dot-separated decimal fields of 0 to 255."""
    if not dotquad:
        return False
    if _DOTQUAD.fullmatch(dotquad) is None:
        return False
    for field in dotquad.split("."):
        if not 0 <= int(field) < 256:
            return False
    return True


# A typed argument leaves no annotation behind; state it for introspection.
is_dotquad_valid.__annotations__ = {"dotquad": "str", "return": "bool"}
