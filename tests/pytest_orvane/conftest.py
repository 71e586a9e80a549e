import json
import os
import pathlib
import shutil
import sys
import textwrap

import pytest

# A stand-in "orvane-allure" that appends its arguments, working directory and
# the files of the results history it sees to a log, one JSON line a call, and
# prints its arguments on a line.
FAKE_COMMAND = textwrap.dedent(
    """\
    #!{python}
    import json, os, sys
    args = sys.argv[1:]
    history = []
    if args[:1] == ["generate"]:
        root = os.path.join(args[1], "history")
        if os.path.isdir(root):
            for name in sorted(os.listdir(root)):
                with open(os.path.join(root, name)) as f:
                    history.append([name, f.read()])
    with open({log!r}, "a") as log:
        log.write(json.dumps({{"args": args, "cwd": os.getcwd(), "history": history}}) + "\\n")
    print("orvane-allure " + " ".join(args), flush=True)
    sys.exit({status})
    """
)


class FakeAllure:
    def __init__(self, root):
        self.bin = root / "bin"
        self.log = root / "orvane-allure.log"
        self.bin.mkdir()

    def install(self, status=0):
        path = self.bin / "orvane-allure"
        path.write_text(
            FAKE_COMMAND.format(python=sys.executable, log=str(self.log), status=status)
        )
        path.chmod(0o755)

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]


@pytest.fixture
def fake_allure(tmp_path_factory, monkeypatch):
    """Puts a recording "orvane-allure" first on the search path, which keeps
    only the system directories besides (the shell, no real report command)."""
    fake = FakeAllure(tmp_path_factory.mktemp("fake-allure"))
    fake.install()
    system = [d for d in os.defpath.split(os.pathsep) if d and d != "."]
    monkeypatch.setenv("PATH", os.pathsep.join([str(fake.bin)] + system))
    assert shutil.which("orvane-allure") == str(fake.bin / "orvane-allure")
    return fake


@pytest.fixture
def results_history(pytester):
    """Results directory "res" with an earlier history in it."""
    history = pathlib.Path(pytester.path, "res", "history")
    history.mkdir(parents=True)
    (history / "old.json").write_text("results")
    (history / "shared.json").write_text("results")
    return history
