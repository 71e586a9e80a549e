"""Loop helpers."""

from typing import Sequence, TypeVar

T = TypeVar("T")
# TypeVar takes its module from the calling frame, which a compiled module
# does not have.
T.__module__ = __name__


def is_last_element(sequence: Sequence[T], el: T) -> bool:
    """Tells whether ``el`` is the very object that ends ``sequence``."""
    if sequence is None or not isinstance(sequence, Sequence):
        raise TypeError("last_iteration(): sequence arg must be a sequence.")
    last_index = len(sequence) - 1
    return sequence[last_index] is el
