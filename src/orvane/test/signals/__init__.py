"""Stand-in of the platform's public face of the signal predicates."""
