"""What the build installs: every system module as a compiled extension
module at its import path, and every plain Python file and type stub of the
tree beside them."""

import importlib
import importlib.machinery
import importlib.resources
import pathlib

import pytest

SRC = pathlib.Path(__file__).resolve().parents[1] / "src"
# The system's own modules are the Cython sources of the tree.
SYSTEM_MODULES = sorted(
    ".".join(path.relative_to(SRC).with_suffix("").parts) for path in SRC.rglob("*.pyx")
)
# Package initialisers, stand-ins and stubs: installed as they are, each one
# listed by hand in src/orvane/meson.build.
PLAIN_FILES = sorted(
    path.relative_to(SRC / "orvane").as_posix()
    for suffix in ("*.py", "*.pyi")
    for path in (SRC / "orvane").rglob(suffix)
) + ["py.typed"]


def test_the_tree_holds_the_analysis_module():
    assert "orvane.test.signals.impl" in SYSTEM_MODULES


@pytest.mark.parametrize("name", SYSTEM_MODULES)
def test_module_is_compiled_extension(name):
    module = importlib.import_module(name)
    assert module.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)


def test_the_tree_holds_stand_ins_and_stubs():
    assert {"api/hil.py", "test/signals/impl.pyi"} <= set(PLAIN_FILES)


@pytest.mark.parametrize("path", PLAIN_FILES)
def test_plain_file_is_installed(path):
    # The package's resources are what was installed (or, in an editable
    # install, what the build's install plan holds), not the source tree.
    assert importlib.resources.files("orvane").joinpath(*path.split("/")).is_file()
