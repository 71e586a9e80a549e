"""Small functional helpers."""

import sys


def identity(x):
    return x


def compose(*funcs):
    """Composes functions right to left: ``compose(f, g, h)(x)`` is ``f(g(h(x)))``."""
    if not funcs:
        return identity
    if len(funcs) == 1:
        return funcs[0]
    chain = funcs[::-1]

    def composed(x):
        for func in chain:
            x = func(x)
        return x

    return composed


def for_each(callable, iterable):
    """Calls ``callable`` on every element at once, discarding the results."""
    for element in iterable:
        callable(element)


def get_calling_func_name():
    """Returns the name of the function that calls this one."""
    frame = sys._getframe(0)
    # Compiled functions normally push no frame of their own, so frame 0 is
    # already the caller's; skip ours should this function ever get one.
    if frame.f_globals is globals() and frame.f_code.co_name == "get_calling_func_name":
        frame = frame.f_back
    return frame.f_code.co_name


def str2bool(v):
    return v.lower() in ("yes", "true", "t", "1")
