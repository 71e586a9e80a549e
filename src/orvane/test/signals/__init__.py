"""Stand-in of the platform's public face of the signal analysis: the shape
predicates, the step-response metrics and the assertions of ``impl``."""

from orvane.test.signals.impl import is_step
