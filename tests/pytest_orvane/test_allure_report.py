"""The real HTML report: generated twice with its history by the Allure command
line, then opened in headless Chromium."""

import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.request

import pytest

SESSION = """
import numpy as np, pandas as pd
import orvane.test.signals as signals

def capture():
    return pd.Series(np.r_[np.zeros(50), np.ones(50)],
                     index=pd.to_timedelta(np.arange(100), unit="ms"), name="Vout")

def test_set_point_step():
    assert signals.is_step(capture(), 0, 1, (0.045, 0.055))

def test_regulation_after_the_step():
    signals.assert_is_constant(capture(), 1.0, during=(0.06, 0.099))
"""


def run_session(directory):
    env = dict(os.environ)
    # "orvane-allure" lies beside the interpreter of this environment.
    env["PATH"] = os.pathsep.join([os.path.dirname(sys.executable), env.get("PATH", "")])
    return subprocess.run(
        [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "--alluredir", "res",
         "--keep-history"],
        cwd=directory, env=env, capture_output=True, text=True, timeout=300,
    )


def trend(directory):
    with open(os.path.join(directory, "allure-html", "history", "history-trend.json")) as f:
        return json.load(f)


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    directory = tmp_path_factory.mktemp("report")
    (directory / "test_session.py").write_text(SESSION)
    first = run_session(directory)
    assert first.returncode == 0, first.stdout + first.stderr
    assert len(trend(directory)) == 1
    second = run_session(directory)
    assert second.returncode == 0, second.stdout + second.stderr
    return directory


def test_keep_history_shows_both_runs_in_the_history(report):
    runs = trend(report)
    assert len(runs) == 2
    assert [run["data"]["passed"] for run in runs] == [2, 2]
    # The history of the first report went into the results of the second.
    assert (report / "res" / "history" / "history-trend.json").exists()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture
def served(report):
    handler = functools.partial(_QuietHandler, directory=str(report / "allure-html"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield "http://127.0.0.1:{}/".format(server.server_address[1])
    server.shutdown()
    server.server_close()
    thread.join(timeout=10)


def _test_case_route(report, name):
    with open(report / "allure-html" / "data" / "suites.json") as f:
        suites = json.load(f)
    nodes = list(suites["children"])
    while nodes:
        node = nodes.pop()
        if node.get("name") == name and "uid" in node:
            return "#suites/{}/{}/".format(node["parentUid"], node["uid"])
        nodes.extend(node.get("children", []))
    raise AssertionError("no test case {!r} in the report".format(name))


def test_the_report_shows_tests_a_step_with_its_arguments_and_a_figure(report, served):
    chromium = shutil.which("chromium")
    assert chromium, "headless Chromium is needed (scripts/test.sh installs Debian's chromium)"
    url = served + "index.html" + _test_case_route(report, "test_set_point_step")
    with tempfile.TemporaryDirectory() as profile:
        page = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--virtual-time-budget=20000",
             "--dump-dom", url],
            capture_output=True, text=True, timeout=120,
        )
    dom = page.stdout
    assert page.returncode == 0 and dom, page.stderr[-2000:]
    names = re.findall(r'class="node__name[^"]*">\s*([^<]*?)\s*<', dom)
    assert {"test_set_point_step", "test_regulation_after_the_step"} <= set(names)
    assert re.search(r'class="step__name">\s*is_step\s*<', dom)
    cells = re.findall(r'class="parameters-table__cell[^"]*">\s*([^<]*?)\s*<', dom)
    for name, value in (("signal", "Series 'Vout' (100 samples, 0s to 99ms)"),
                        ("at_t", "(0.045, 0.055)")):
        assert value == cells[cells.index(name) + 1]
    figures = re.findall(r'data-download="([^"]+\.png)"[^>]*data-download-type="image/png"', dom)
    assert figures
    with urllib.request.urlopen(served + figures[0], timeout=30) as response:
        assert response.read(8) == b"\x89PNG\r\n\x1a\n"
