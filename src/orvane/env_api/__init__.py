"""Client of the remote environment service."""
