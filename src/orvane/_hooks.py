"""Plain Python faces of the compiled modules' pytest and allure hooks.

pluggy takes as a hook implementation only what it can find without calling
it: a plain function, a bound method or a static or class method (from 1.7
on; earlier releases took any routine). The compiled functions of the system
modules are none of these, and a static method around one is no generator
function to the pluggy releases before 1.7, which check hook wrappers for
that. So each hook is exposed as a plain function that calls the compiled one
and keeps its name, its signature (through ``__wrapped__``, where pluggy reads
the argument names) and its hook markers. A hook wrapper's face is a generator
function handing every value, exception and result on to the compiled
generator.
"""

import functools
import inspect


def hook(function):
    """Return a plain function that calls the compiled hook ``function``."""
    if inspect.isgeneratorfunction(function):
        def face(*args, **kwargs):
            return (yield from function(*args, **kwargs))
    else:
        def face(*args, **kwargs):
            return function(*args, **kwargs)
    return functools.update_wrapper(face, function)
