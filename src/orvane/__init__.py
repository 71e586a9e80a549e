"""Test automation for hardware-in-the-loop simulation of power-electronics models."""
