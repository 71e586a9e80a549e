"""Stand-in of the platform's report decorators.

``step_with_alias_decorator`` records every call as a report step titled by
the function's name, with the call's arguments as step parameters (aliased
values show their alias). The plot-and-attach decorators draw the result of
each call and attach it to the report as a PNG; they draw only while a report
collects results, so that plain runs pay nothing for figures.
``decorate_module_public_attr`` applies a decorator to the public functions of
a module or a class, in place. Each wrapper names its decorator in its
attribute ``orvane_decorator`` and the function it wraps in ``__wrapped__``.
"""

import functools
import inspect
import io

import allure
import allure_commons

from orvane.allure_commons import represent, step

# pyplot, NumPy and the plotting module load at the first figure, not with the
# plugin: most of a second of every session's start-up otherwise.

__all__ = [
    "decorate_module_public_attr",
    "step_with_alias_decorator",
    "allure_plot_and_attach_capture_decorator",
    "allure_plot_and_attach_fft_decorator",
    "plot_and_attach_grid_changes",
    "allure_plot_and_attach_analysis_decorator",
    "plot_and_attach_stepinfo",
]


def _public_names(target):
    if inspect.isclass(target):
        return [
            name
            for name, value in vars(target).items()
            if not name.startswith("_")
            and (isinstance(value, (staticmethod, classmethod)) or inspect.isroutine(value))
        ]
    names = getattr(target, "__all__", None)
    if names is None:
        names = [name for name in vars(target) if not name.startswith("_")]
    return [
        name
        for name in names
        if callable(getattr(target, name)) and not inspect.isclass(getattr(target, name))
    ]


def decorate_module_public_attr(target, decorator, inclusion_list=None, exclusion_list=None):
    """Rebind the public functions of ``target`` (a module or a class) to
    ``decorator(function)``: only those in ``inclusion_list`` when given,
    else all but those in ``exclusion_list``. Returns the names rebound."""
    if inclusion_list is not None:
        names = list(inclusion_list)
    else:
        excluded = set(exclusion_list or ())
        names = [name for name in _public_names(target) if name not in excluded]
    for name in names:
        if inspect.isclass(target):
            raw = vars(target).get(name)
            if isinstance(raw, (staticmethod, classmethod)):
                setattr(target, name, type(raw)(decorator(raw.__func__)))
                continue
        setattr(target, name, decorator(getattr(target, name)))
    return names


# --- report steps ------------------------------------------------------------


def _parameters(func, args, kwargs):
    try:
        bound = inspect.signature(func).bind(*args, **kwargs)
    except (TypeError, ValueError):
        named = {"arg{}".format(i + 1): value for i, value in enumerate(args)}
        named.update(kwargs)
        return named
    named = {}
    for name, value in bound.arguments.items():
        if name in ("self", "cls"):
            continue
        kind = bound.signature.parameters[name].kind
        if kind is inspect.Parameter.VAR_POSITIONAL:
            for i, item in enumerate(value):
                named["{}[{}]".format(name, i)] = item
        elif kind is inspect.Parameter.VAR_KEYWORD:
            named.update(value)
        else:
            named[name] = value
    return named


def step_with_alias_decorator(func):
    """Each call becomes a report step named after ``func`` with its arguments."""
    title = getattr(func, "__qualname__", None) or getattr(func, "__name__", repr(func))

    @functools.wraps(func)
    def wrapper(*args, **kwargs):
        params = {name: represent(value) for name, value in _parameters(func, args, kwargs).items()}
        with step(title, params):
            return func(*args, **kwargs)

    wrapper.orvane_decorator = "step_with_alias_decorator"
    return wrapper


# --- figures -----------------------------------------------------------------


def _reporting():
    """True while a report collects results (a results directory is written)."""
    return bool(allure_commons.plugin_manager.hook.report_result.get_hookimpls())


def _attach_png(data, name):
    allure.attach(data, name=str(name), attachment_type=allure.attachment_type.PNG)


def _drawn(draw, name):
    """Run ``draw(buffer)``, attach the PNG it wrote, and close every figure
    the drawing opened, whatever the drawing function leaves open."""
    import matplotlib.pyplot as plt

    before = set(plt.get_fignums())
    buffer = io.BytesIO()
    try:
        draw(buffer)
    finally:
        for number in set(plt.get_fignums()) - before:
            plt.close(number)
    _attach_png(buffer.getvalue(), getattr(buffer, "name", None) or name)


def _plot_after(draw, name, doc):
    """Decorator factory: ``draw(result, args, kwargs, buffer)`` draws the
    result of each call into the buffer while a report collects results."""

    def decorator(func):
        @functools.wraps(func)
        def wrapper(*args, **kwargs):
            result = func(*args, **kwargs)
            if _reporting():
                _drawn(lambda buffer: draw(result, args, kwargs, buffer), func.__name__)
            return result

        wrapper.orvane_decorator = name
        return wrapper

    decorator.__name__ = decorator.__qualname__ = name
    decorator.__doc__ = doc
    return decorator


def _draw_capture(table, args, kwargs, buffer):
    from orvane.utils import plotting

    buffer.write(plotting.df_plot(table, dest="memory").getvalue())
    buffer.name = "Capture results"


def _draw_spectrum(content, args, kwargs, buffer):
    from orvane.utils import plotting

    plotting.harmonic_plot(content, output=buffer)


def _draw_grid_change(change, args, kwargs, buffer):
    # One period of each changed source before and after the change.
    import matplotlib.pyplot as plt
    import numpy as np

    fig, axes = plt.subplots(2, sharex=True)
    for ax, (label, settings) in zip(axes, (("before", change.before), ("after", change.after))):
        for name, s in settings.items():
            if s.get("kind") != "sine" or not s.get("frequency"):
                continue
            t = np.linspace(0.0, 1.0 / s["frequency"], 200)
            ax.plot(t, s["rms"] * np.sqrt(2.0) * np.sin(2 * np.pi * s["frequency"] * t
                                                         + np.radians(s["phase"])), label=name)
        ax.set_title("Grid {} the change".format(label), fontsize=8)
        ax.grid()
        if ax.get_legend_handles_labels()[0]:
            ax.legend(loc="upper right")
    axes[-1].set_xlabel("time in the period [s]")
    plt.tight_layout()
    fig.savefig(buffer, format="png")
    buffer.name = "Grid change"


def _draw_analysis(result, args, kwargs, buffer):
    result.plot(buffer=buffer)


def _draw_stepinfo(info, args, kwargs, buffer):
    from orvane.utils import plotting

    buffer.write(plotting.stepinfo_plot(info, dest="memory").getvalue())
    buffer.name = "Step response"


allure_plot_and_attach_capture_decorator = _plot_after(
    _draw_capture,
    "allure_plot_and_attach_capture_decorator",
    "Attach a figure of each returned capture table.",
)
allure_plot_and_attach_fft_decorator = _plot_after(
    _draw_spectrum,
    "allure_plot_and_attach_fft_decorator",
    "Attach the spectrum figure of each frequency-content result.",
)
plot_and_attach_grid_changes = _plot_after(
    _draw_grid_change,
    "plot_and_attach_grid_changes",
    "Attach the waveforms of the changed sources before and after each grid change.",
)
allure_plot_and_attach_analysis_decorator = _plot_after(
    _draw_analysis,
    "allure_plot_and_attach_analysis_decorator",
    "Attach the figure of each analysis verdict.",
)
plot_and_attach_stepinfo = _plot_after(
    _draw_stepinfo,
    "plot_and_attach_stepinfo",
    "Attach the step-response figure of each metrics record.",
)
