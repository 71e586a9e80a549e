"""The package's build backend: meson-python, with one change to its editable
wheel.

meson-python's editable install puts a loader module at the top of
site-packages and imports it at interpreter start-up (from a .pth file).
pytest marks every top-level module of a distribution that declares a
pytest11 entry point for assertion rewriting, and warns of each one that is
imported already; this loader always is, so every pytest session of the
environment would warn of it. The loader holds no test code, so its module
docstring carries the word by which pytest leaves a module alone.
"""

import base64
import hashlib
import os
import zipfile

import mesonpy
from mesonpy import (  # noqa: F401  (the backend's other hooks, unchanged)
    build_sdist,
    build_wheel,
    get_requires_for_build_editable,
    get_requires_for_build_sdist,
    get_requires_for_build_wheel,
)

_DONT_REWRITE = b"PYTEST_DONT_REWRITE"
_DOCSTRING = b'"""Editable-install loader of meson-python (' + _DONT_REWRITE + b')."""\n'


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    name = mesonpy.build_editable(wheel_directory, config_settings, metadata_directory)
    _mark_loader(os.path.join(wheel_directory, name))
    return name


def _digest(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode("ascii")


def _mark_loader(path):
    with zipfile.ZipFile(path) as wheel:
        entries = [(info, wheel.read(info)) for info in wheel.infolist()]
    # The package itself is served from the build directory: the wheel's only
    # top-level module is the loader.
    marked = {
        info.filename: _DOCSTRING + data
        for info, data in entries
        if "/" not in info.filename and info.filename.endswith(".py") and _DONT_REWRITE not in data
    }
    if not marked:
        return
    # A zip entry cannot be replaced in place: the wheel is written anew, its
    # RECORD with the new hash and size of each marked file.
    with zipfile.ZipFile(path, "w") as wheel:
        for info, data in entries:
            if info.filename in marked:
                data = marked[info.filename]
            elif info.filename.endswith(".dist-info/RECORD"):
                data = _record(data, marked)
            wheel.writestr(info, data, compress_type=info.compress_type)


def _record(data, marked):
    lines = []
    for line in data.decode("utf-8").splitlines():
        filename = line.rsplit(",", 2)[0]
        if filename in marked:
            line = "{},{},{}".format(filename, _digest(marked[filename]), len(marked[filename]))
        lines.append(line)
    return ("\n".join(lines) + "\n").encode("utf-8")
