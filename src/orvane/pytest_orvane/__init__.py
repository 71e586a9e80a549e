"""Pytest integration of the toolkit."""
