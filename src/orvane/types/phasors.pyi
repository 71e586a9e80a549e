from typing import Any

from orvane.types.alias import AliasTuple, HasAlias
from orvane.utils import generic_op as generic_op

__all__ = ["Phasor", "Phasors3ph"]

class Phasor(HasAlias, complex):
    def __new__(cls, number: Any = None, mag: Any = None, angle: Any = None,
                alias: str | None = None) -> Phasor: ...
    def __init__(self, number: Any = None, mag: Any = None, angle: Any = None,
                 alias: str | None = None) -> None: ...
    def __getnewargs__(self) -> tuple[Any, ...]: ...  # type: ignore[override]
    @property
    def angle(self) -> float: ...
    @property
    def mag(self) -> float: ...
    def __add__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __radd__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __sub__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __rsub__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __mul__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __rmul__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __truediv__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __rtruediv__(self, other: Any) -> Any: ...  # type: ignore[override]
    def __pow__(self, other: Any) -> Any: ...  # type: ignore[override]

class Phasors3ph(AliasTuple):
    a: Phasor
    b: Phasor
    c: Phasor
    zero_seq: AliasTuple
    pos_seq: AliasTuple
    neg_seq: AliasTuple
    def __new__(cls, phasor1: Any, phasor2: Any, phasor3: Any,
                symmetrical_components: bool = False, alias: str | None = None) -> Phasors3ph: ...
    def __init__(self, phasor1: Any, phasor2: Any, phasor3: Any,
                 symmetrical_components: bool = False, alias: str | None = None) -> None: ...
    def __getnewargs__(self) -> tuple[Any, ...]: ...
