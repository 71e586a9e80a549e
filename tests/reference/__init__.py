"""Plain pandas implementations of the analysis rules, used as oracles."""
