import functools

import pytest

from reference.judge_data import capture


@pytest.fixture
def make_series():
    """The capture builder as the search tests use it: 1 ms steps, the name
    "V", the samples' own dtype."""
    return functools.partial(capture, name="V", unit="ms", dtype=None)
