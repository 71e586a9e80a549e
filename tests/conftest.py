import pathlib
import shutil

import pytest

# pytester runs pytest sessions of their own, in-process or in a subprocess,
# for the plugin and reporting tests.
pytest_plugins = ["pytester"]

# The toolkit's plugins wrap the platform APIs in place and register listeners
# for the whole process: the suite tests them in sessions of their own, and
# leaves them out of its own session.
SUITE_WITHOUT = ("orvane", "orvane-live-steps")


def pytest_addoption(parser, pluginmanager):
    # Called as this file is loaded, before any plugin is configured.
    for name in SUITE_WITHOUT:
        pluginmanager.set_blocked(name)


CLONE = pathlib.Path(__file__).resolve().parents[1]


@pytest.fixture
def clone_root(tmp_path):
    """The clone's project file, its example session and the suite's conftest
    and settings, laid out as in the clone, where a user's session may start."""
    root = tmp_path / "clone"
    root.mkdir()
    shutil.copy(CLONE / "pyproject.toml", root)
    shutil.copytree(CLONE / "examples", root / "examples",
                    ignore=shutil.ignore_patterns("__pycache__"))
    (root / "tests").mkdir()
    for name in ("conftest.py", "pytest.ini"):
        shutil.copy(CLONE / "tests" / name, root / "tests")
    return root
