"""Live echo of report steps."""
