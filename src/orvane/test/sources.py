"""Stand-in of the platform's grid-source module: changes of sine sources made
through the HIL API stand-in."""

from orvane.api import hil

__all__ = ["GridChange", "change_grid", "get_grid_settings"]


class GridChange(object):
    """The settings of each changed source before and after a change."""

    def __init__(self, before, after):
        self.before = before
        self.after = after


def get_grid_settings(source_names):
    return {name: dict(hil._state["sources"].get(name) or {}) for name in source_names}


def change_grid(source_names, rms=None, frequency=None, phase=None):
    """Set the RMS value, frequency and phase (degrees) of the sine sources
    ``source_names``; a value left None stays as it was."""
    if isinstance(source_names, str):
        source_names = [source_names]
    before = get_grid_settings(source_names)
    for name in source_names:
        hil.set_source_sine_characteristics(name, rms=rms, frequency=frequency, phase=phase)
    return GridChange(before, get_grid_settings(source_names))
