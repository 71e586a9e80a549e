"""Kinds of test that the environment service runs."""

SSD_TEST = 1
SD_CARD_TEST = 2
