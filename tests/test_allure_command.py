"""The "orvane-allure" command hands its arguments to the Allure command line."""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import urllib.request

import psutil
import pytest

from orvane import allure_command


def _only_search_path(monkeypatch, directory):
    # No Allure command line beside the interpreter either.
    monkeypatch.setattr(sys, "executable", str(directory / "python"))
    monkeypatch.setenv("PATH", str(directory))


def test_without_the_allure_command_line_it_says_so_and_fails(tmp_path, monkeypatch, capsys):
    _only_search_path(monkeypatch, tmp_path)
    assert allure_command.main(["generate", "res", "--clean", "-o", "allure-html"]) != 0
    message = capsys.readouterr().err
    assert "Allure command line" in message and "run scripts/setup.sh" in message
    # An environment set up otherwise gets the tool alone, not a wheel over it.
    assert "REPORT_TOOL_ONLY=1 VENV={} bash scripts/setup.sh".format(sys.prefix) in message


def test_arguments_reach_the_allure_command_line_unchanged(tmp_path, monkeypatch):
    log = tmp_path / "args.json"
    allure = tmp_path / "allure"
    allure.write_text(
        "#!{}\nimport json, sys\nopen({!r}, 'w').write(json.dumps(sys.argv[1:]))\n"
        "sys.exit(4)\n".format(sys.executable, str(log))
    )
    allure.chmod(0o755)
    _only_search_path(monkeypatch, tmp_path)
    args = ["generate", "r e's;&% $(x) \"q\"", "--clean", "-o", "allure-html"]
    assert allure_command.main(args) == 4
    assert json.loads(log.read_text()) == args


@pytest.fixture
def served_report(tmp_path):
    """The real "orvane-allure open" of this environment serving a report on
    the loopback address, in a process group of its own; whatever is left of
    that group is killed afterwards."""
    command = shutil.which("orvane-allure", path=os.path.dirname(sys.executable))
    assert command, "orvane-allure is installed beside the interpreter"
    report = tmp_path / "report"
    report.mkdir()
    (report / "index.html").write_text("<html><body>report</body></html>")
    process = subprocess.Popen(
        [command, "open", "--host", "127.0.0.1", str(report)],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True, start_new_session=True,
    )
    lines = queue.Queue()
    reader = threading.Thread(target=lambda: [lines.put(line) for line in process.stdout])
    reader.start()
    try:
        yield process, lines
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=60)
        reader.join(timeout=60)
        process.stdout.close()


def _wait_until_serving(lines):
    seen = []
    while True:
        line = lines.get(timeout=120)
        seen.append(line)
        match = re.search(r"[Ss]erver started at <(http://[^>]+)>", line)
        if match:
            return match.group(1)
        assert len(seen) < 1000, "".join(seen)


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_ending_open_by_its_process_id_ends_the_server_it_started(served_report, signum):
    process, lines = served_report
    address = _wait_until_serving(lines)
    no_proxy = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with no_proxy.open(address, timeout=30) as page:
        assert b"report" in page.read()
    started = psutil.Process(process.pid).children(recursive=True)
    assert started  # the launcher and the server
    process.send_signal(signum)
    assert process.wait(timeout=60) == 128 + signum
    _, alive = psutil.wait_procs(started, timeout=30)
    assert alive == []
