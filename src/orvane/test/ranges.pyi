from typing import Any

from orvane.types.alias import AliasTuple as AliasTuple
from orvane.types.timedelta import Timedelta as td

__all__ = ["around", "before", "after"]

def around(val: Any, tol: Any = None, tol_p: float = 0.05) -> AliasTuple: ...
def before(t: Any) -> tuple[td, td]: ...
def after(t: Any) -> tuple[td, td]: ...
