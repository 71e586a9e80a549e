"""Stand-in of the platform's public face of the signal analysis: the shape
predicates, the step-response metrics and the assertions of ``impl``."""

from orvane.test.signals.impl import (
    StepInfo,
    assert_analysis,
    assert_follows_reference,
    assert_is_constant,
    assert_is_first_order,
    assert_is_ramp,
    assert_is_step,
    follows_reference,
    is_constant,
    is_first_order,
    is_ramp,
    is_step,
    stepinfo,
)
