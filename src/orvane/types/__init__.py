"""Value types with display aliases."""
