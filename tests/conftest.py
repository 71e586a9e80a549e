import pathlib
import shutil

import pytest

# pytester runs pytest sessions of their own, in-process or in a subprocess,
# for the plugin and reporting tests.
pytest_plugins = ["pytester"]

# The toolkit's plugins wrap the platform APIs in place and register listeners
# for the whole process: the suite tests them in sessions of their own, and
# leaves them out of its own session. Left out here, not in the project's
# pytest settings, which hold for a user's session in the clone as well.
SUITE_WITHOUT = ("orvane", "orvane-live-steps")


def pytest_addoption(parser, pluginmanager):
    # Called as this file is loaded, before any plugin is configured.
    for name in SUITE_WITHOUT:
        pluginmanager.set_blocked(name)


CLONE = pathlib.Path(__file__).resolve().parents[1]


@pytest.fixture
def clone_root(tmp_path):
    """The clone's pytest settings, its example session and this conftest, laid
    out as in the clone: a user's session started at its root runs under them."""
    root = tmp_path / "clone"
    root.mkdir()
    shutil.copy(CLONE / "pyproject.toml", root)
    shutil.copytree(CLONE / "examples", root / "examples",
                    ignore=shutil.ignore_patterns("__pycache__"))
    (root / "tests").mkdir()
    shutil.copy(CLONE / "tests" / "conftest.py", root / "tests")
    return root
