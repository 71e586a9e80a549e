"""Stand-in of the platform's report-step set-up, imported for its effect:
report steps show captured data by name, length and time span, not by the
full text of millions of samples."""

import numpy as np
import pandas as pd

from orvane.allure_commons import register_representation
from orvane.types.timedelta import Timedelta


def _span(index):
    if len(index) and isinstance(index, pd.TimedeltaIndex):
        return ", {} to {}".format(Timedelta(index[0]), Timedelta(index[-1]))
    return ""


def _series(value):
    return "Series {!r} ({} samples{})".format(value.name, len(value), _span(value.index))


def _frame(value):
    return "DataFrame [{}] ({} samples{})".format(
        ", ".join(str(c) for c in value.columns), len(value), _span(value.index)
    )


def _array(value):
    return "ndarray {} of {}".format(value.shape, value.dtype)


register_representation(np.ndarray, _array)
register_representation(pd.DataFrame, _frame)
register_representation(pd.Series, _series)
