"""Stand-in of the platform's test-support package."""
