"""The time type's short text: exact, in the largest unit the span fills."""

import pickle

import pytest

from orvane.types.timedelta import Timedelta as td


@pytest.mark.parametrize("span, text", [
    (td(0), "0s"),
    (td(1), "1s"),
    (td("80ms"), "80ms"),
    (td(0.0825), "82.5ms"),
    (td(0.0999999), "99.9999ms"),
    (td(1.5, unit="ns"), "1ns"),
    (td(-0.002), "-2ms"),
    (td(3600), "3600s"),
    (td(1) * 0.1, "100ms"),
])
def test_short_text(span, text):
    assert str(span) == "{}".format(span) == text
    assert repr(span) == "Timedelta('{}')".format(text)
    # The text reads back as the same span.
    assert td(text) == span


def test_extremes_keep_every_nanosecond():
    assert str(td.max) == "9223372036.854775807s"
    assert str(td.min) == "-9223372036.854775807s"


def test_alias_and_pickle_round_trip():
    span = td(0.002, alias="Tol")
    back = pickle.loads(pickle.dumps(span))
    assert back == span and back.alias == "Tol" and type(back) is td
    with pytest.raises(AttributeError):
        td(1).alias
