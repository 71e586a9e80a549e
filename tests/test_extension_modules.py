"""Every system module is a compiled extension module at its import path."""

import importlib
import importlib.machinery
import pathlib

import pytest

SRC = pathlib.Path(__file__).resolve().parents[1] / "src"
# The system's own modules are the Cython sources of the tree.
SYSTEM_MODULES = sorted(
    ".".join(path.relative_to(SRC).with_suffix("").parts) for path in SRC.rglob("*.pyx")
)


def test_the_tree_holds_the_analysis_module():
    assert "orvane.test.signals.impl" in SYSTEM_MODULES


@pytest.mark.parametrize("name", SYSTEM_MODULES)
def test_module_is_compiled_extension(name):
    module = importlib.import_module(name)
    assert module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)
