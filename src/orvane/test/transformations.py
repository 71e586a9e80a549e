"""Stand-in of the platform's symmetrical-component transforms."""
