import json
import os
import pathlib
import shutil
import sys
import sysconfig
import textwrap
import venv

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
    def __init__(self, root, bin):
        self.bin = bin
        self.log = root / "orvane-allure.log"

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


@pytest.fixture(scope="session")
def interpreter_environment(tmp_path_factory):
    """A virtual environment of this interpreter that sees this environment's
    packages, so that its scripts directory can hold a command of a test's own
    while the sessions started with its interpreter run as ours do."""
    root = tmp_path_factory.mktemp("interpreter-env")
    venv.EnvBuilder(symlinks=True, with_pip=False).create(root)
    site_packages = sysconfig.get_path("purelib", vars={"base": str(root), "platbase": str(root)})
    ours = {sysconfig.get_path("purelib"), sysconfig.get_path("platlib")}
    pathlib.Path(site_packages, "ours.pth").write_text(
        "".join("import site; site.addsitedir({!r})\n".format(path) for path in sorted(ours))
    )
    return root


@pytest.fixture
def fake_allure(tmp_path_factory, monkeypatch, interpreter_environment):
    """Runs the sessions with the interpreter of an environment whose scripts
    directory holds a recording "orvane-allure", on a search path of the system
    directories only (the shell, no report command): the plugin finds the
    command beside the interpreter, as without an activated environment."""
    bin = interpreter_environment / "bin"
    monkeypatch.setattr(sys, "executable", str(bin / "python"))
    fake = FakeAllure(tmp_path_factory.mktemp("fake-allure"), bin)
    fake.install()
    system = [d for d in os.defpath.split(os.pathsep) if d and d != "."]
    monkeypatch.setenv("PATH", os.pathsep.join(system))
    assert shutil.which("orvane-allure") is None
    yield fake
    (bin / "orvane-allure").unlink(missing_ok=True)


@pytest.fixture
def results_history(pytester):
    """Results directory "res" with an earlier history in it."""
    history = pathlib.Path(pytester.path, "res", "history")
    history.mkdir(parents=True)
    (history / "old.json").write_text("results")
    (history / "shared.json").write_text("results")
    return history
