"""Stand-in of the platform's test-support package."""

import numpy as np
import pandas as pd
from pandas.api.types import is_bool_dtype, is_numeric_dtype


def check_if_internal_capture(signal):
    """Accept a captured signal for analysis and return it.

    A pandas Series must hold real numbers (or nothing) on an ascending
    time-span index (repeated stamps allowed). Any other object that offers
    ``items()`` of (time, value) pairs, such as a plain dict, is returned as
    it is for the sample-by-sample search.
    """
    if isinstance(signal, pd.Series):
        if not isinstance(signal.index, pd.TimedeltaIndex):
            raise TypeError(
                "A captured signal needs a time-span index; got {}.".format(
                    type(signal.index).__name__
                )
            )
        dtype = signal.dtype
        # An empty Series built without a dtype holds objects, but no value
        # that is not a number.
        real = (is_numeric_dtype(dtype) or is_bool_dtype(dtype)) and dtype.kind != "c"
        if not real and not (signal.empty and dtype == np.dtype(object)):
            raise TypeError(
                "A captured signal holds real numbers; got dtype {}.".format(dtype)
            )
        if not signal.index.is_monotonic_increasing:
            raise ValueError(
                "The time index of signal '{}' is not in ascending order.".format(signal.name)
            )
        return signal
    if isinstance(signal, pd.DataFrame) or not callable(getattr(signal, "items", None)):
        raise TypeError(
            "Expected a captured signal (a pandas Series on a time-span index); got {}.".format(
                type(signal).__name__
            )
        )
    return signal
