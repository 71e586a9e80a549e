"""Stand-in of the platform's general helper package."""

PY2 = False
