import abc
import logging
import sys
from collections.abc import Callable, Iterable
from typing import Any

from typing_extensions import disjoint_base

__all__ = ["sizeof_fmt", "HasAlias", "AliasFloat", "AliasTuple"]

def sizeof_fmt(num: float) -> str: ...

class HasAlias(metaclass=abc.ABCMeta):
    logger: logging.Logger
    original_str_repr: str
    def __init__(self, original_str_repr: str, alias: str | None) -> None: ...
    @property
    def alias(self) -> str: ...
    @alias.setter
    def alias(self, value: str | None) -> None: ...
    def has_custom_alias(self) -> bool: ...

class AliasFloat(HasAlias, float):
    def __new__(cls, value: Any, alias: str | None = None) -> AliasFloat: ...
    def __init__(self, value: Any, alias: str | None = None) -> None: ...
    def alias_op(self, other: Any, func: Callable[..., Any], format_alias: str) -> Any: ...
    def __add__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __radd__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __sub__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __rsub__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __mul__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __rmul__(self, other: Any) -> Any: ...  # type: ignore[override]

# Before 3.12 the instance dictionary of a tuple subclass widens its layout,
# which makes it a disjoint base; from 3.12 on the dictionary lies outside.
if sys.version_info >= (3, 12):
    class AliasTuple(HasAlias, tuple[Any, ...]):
        def __new__(cls, value: Iterable[Any], **kwargs: Any) -> AliasTuple: ...
        def __init__(self, value: Iterable[Any], alias: str | None = None,
                     child_original_str: bool = False) -> None: ...
        def create_original_child_str(self, input_tuple: Iterable[Any]) -> str: ...
else:
    @disjoint_base
    class AliasTuple(HasAlias, tuple[Any, ...]):
        def __new__(cls, value: Iterable[Any], **kwargs: Any) -> AliasTuple: ...
        def __init__(self, value: Iterable[Any], alias: str | None = None,
                     child_original_str: bool = False) -> None: ...
        def create_original_child_str(self, input_tuple: Iterable[Any]) -> str: ...
