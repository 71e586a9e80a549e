"""Live report to the IDE: real proxy process, real subscriber, real pytest sessions."""

import importlib.metadata
import json
import os
import signal
import subprocess
import sys
import time

import pytest
import zmq

from orvane.messaging.topics import MsgType
from orvane.pytest_orvane.live_report import (
    DummyPublisher,
    JsonPyTestCollection,
    OrvaneTestPlugin,
)

WAIT_S = 20
TOPICS = [MsgType.MSG_TEST_IDE_DESELECTED, MsgType.MSG_TEST_IDE_COLLECTION,
          MsgType.MSG_TEST_IDE_RUN, MsgType.MSG_TEST_IDE_RUN_REPORT]


MAIN_PLUGIN_NAMES = [ep.name for ep in importlib.metadata.entry_points(group="pytest11")
                     if ep.value.startswith("orvane.pytest_orvane.plugin")]

# The main plugin declares the option and registers the live report itself;
# without it the sessions load the live report module as a plugin of its own.
# The live step lines stay out: they would add their own lines to the
# captured output that the reports carry.
LOAD = ([] if MAIN_PLUGIN_NAMES else ["-p", "orvane.pytest_orvane.live_report"]) + [
    "-p", "no:orvane-live-steps"]
# In-process configurations leave the main plugin out: its configuration
# would rewire the APIs of this very process.
WITHOUT_MAIN = [arg for name in MAIN_PLUGIN_NAMES for arg in ("-p", "no:" + name)]

# Options reach the sessions as "--msg_proxy_path=PATH": while the option is
# still undeclared, a separate PATH would be taken for a test path.

CONFTEST = """
def pytest_addoption(parser):
    try:
        parser.addoption("--msg_proxy_path")
    except ValueError:
        pass  # declared by the main plugin
"""

# Collectors and items of other plugins' own kinds.
CUSTOM_KINDS = """
import pytest


class CustomModule(pytest.Module):
    pass


class CustomFunction(pytest.Function):
    pass


def pytest_pycollect_makemodule(module_path, parent):
    if module_path.name == "test_custom.py":
        return CustomModule.from_parent(parent, path=module_path)


def pytest_pycollect_makeitem(collector, name, obj):
    if name == "test_own_kind":
        return [CustomFunction.from_parent(collector, name=name)]
"""

CUSTOM_MODULE = """
def test_plain():
    pass


def test_own_kind():
    pass
"""


@pytest.fixture(scope="module")
def proxy(tmp_path_factory):
    """A proxy process of its own, with its info file in a private temporary directory."""
    tmp = tmp_path_factory.mktemp("proxy-tmp")
    env = dict(os.environ, TMPDIR=str(tmp))
    process = subprocess.Popen(
        [sys.executable, "-c",
         "from orvane.messaging.proxy import create_and_run_proxy; create_and_run_proxy()"],
        env=env)
    info_file = tmp / "orvane" / "msgproxy.json"
    deadline = time.monotonic() + WAIT_S
    info = None
    while info is None and time.monotonic() < deadline and process.poll() is None:
        try:
            info = json.loads(info_file.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            time.sleep(0.05)
    try:
        assert info is not None, "the proxy wrote no info file"
        yield info_file, info
    finally:
        process.terminate()
        process.wait(timeout=WAIT_S)


@pytest.fixture
def subscriber(proxy):
    """A SUB socket on the proxy that provably receives what goes through it."""
    _, info = proxy
    ctx = zmq.Context()
    sub = ctx.socket(zmq.SUB)
    sub.setsockopt(zmq.LINGER, 0)
    sub.connect("tcp://127.0.0.1:{}".format(info["inbound_port"]))
    for member in TOPICS + [MsgType.MSG_INFO]:
        sub.setsockopt(zmq.SUBSCRIBE, member.value.encode())
    probe = ctx.socket(zmq.PUB)
    probe.setsockopt(zmq.LINGER, 0)
    probe.connect("tcp://127.0.0.1:{}".format(info["outbound_port"]))
    # Subscriptions travel to the proxy in the background: publish a probe
    # until one comes through, so no message of the session can be missed.
    deadline = time.monotonic() + WAIT_S
    while True:
        assert time.monotonic() < deadline, "the proxy relays nothing"
        probe.send_multipart([MsgType.MSG_INFO.value.encode(), b"probe"])
        if sub.poll(100):
            break
    probe.close()
    while sub.poll(200):
        sub.recv_multipart()
    try:
        yield sub
    finally:
        sub.close()
        ctx.term()


def _received(sub):
    """Everything that reached the subscriber, as (member, decoded JSON, raw text)."""
    messages = []
    # The session has ended before this runs: a quiet second means all arrived.
    while sub.poll(1000):
        topic, body = sub.recv_multipart()
        text = body.decode("utf-8")
        messages.append((MsgType(topic.decode()), json.loads(text), text))
    return messages


def _with_blanks_as_marks(path):
    return str(path).replace(" ", "?")


TEST_MODULE = '''
import logging
import sys

import pytest


def test_pass():
    print("said on stdout")
    print("said on stderr", file=sys.stderr)
    logging.getLogger("probe").warning("logged warning")


def test_fail():
    assert 1 == 2, "values differ"


class TestGroup:
    def test_method(self):
        pass


@pytest.mark.skip(reason="not today")
def test_skipped():
    pass


def test_ohm_\u03a9():
    pass


def test_left_out():
    pass
'''

HELPERS = '''
def twice(x):
    """
    >>> twice(2)
    4
    """
    return 2 * x
'''


def _write_session(pytester):
    pytester.makeconftest(CONFTEST + CUSTOM_KINDS)
    pytester.makepyfile(test_live=TEST_MODULE, helpers=HELPERS, test_custom=CUSTOM_MODULE)
    pkg = pytester.mkpydir("pkg")
    (pkg / "test_inner.py").write_text("def test_inner():\n    pass\n")


def _entries(root):
    def entry(cls, nodeid, path, name, parent):
        return {"__class__": cls, "nodeid": nodeid, "fspath": str(root / path),
                "name": name, "parent": parent}

    # Directories have no rule of their own: a module's chain ends there in null.
    module = entry("Module", "test_live.py", "test_live.py", "test_live.py", None)
    package = entry("Package", "pkg", "pkg", "pkg", None)
    inner_module = entry("Module", "pkg/test_inner.py", "pkg/test_inner.py", "test_inner.py", package)
    group = entry("Class", "test_live.py::TestGroup", "test_live.py", "TestGroup", module)

    def function(name, parent=module):
        return entry("Function", parent["nodeid"] + "::" + name, parent["fspath"][len(str(root)) + 1:],
                     name, parent)

    return {
        "helpers.py::helpers.twice": None,  # a doctest item is no Function
        "pkg/test_inner.py::test_inner": function("test_inner", inner_module),
        # A module collector of a subclass's kind has no rule: the chain ends there.
        "test_custom.py::test_plain": entry("Function", "test_custom.py::test_plain", "test_custom.py",
                                            "test_plain", None),
        "test_custom.py::test_own_kind": entry("CustomFunction", "test_custom.py::test_own_kind",
                                               "test_custom.py", "test_own_kind", None),
        "test_live.py::test_pass": function("test_pass"),
        "test_live.py::test_fail": function("test_fail"),
        "test_live.py::TestGroup::test_method": function("test_method", group),
        "test_live.py::test_skipped": function("test_skipped"),
        "test_live.py::test_ohm_\u03a9": function("test_ohm_\u03a9"),
        "test_live.py::test_left_out": function("test_left_out"),
    }


REPORT_KEYS = ["__class__", "nodeid", "fspath", "duration", "failed", "report_text", "passed",
               "skipped", "caplog", "capstdout", "capstderr", "when"]


def test_session_reaches_the_subscriber_in_hook_order(pytester, proxy, subscriber):
    _write_session(pytester)
    info_file, _ = proxy
    # A path with blanks travels with "?" in their place.
    spaced = pytester.path / "proxy info" / "msg proxy.json"
    spaced.parent.mkdir()
    spaced.write_bytes(info_file.read_bytes())
    run = pytester.runpytest_subprocess(
        *LOAD, "--doctest-modules", "-k", "not left_out", "-p", "no:cacheprovider",
        "--msg_proxy_path=" + _with_blanks_as_marks(spaced), timeout=120)
    run.assert_outcomes(passed=7, failed=1, skipped=1, deselected=1)
    messages = _received(subscriber)

    for _, _, text in messages:
        # The interpreter's plain dumps: one line, ASCII only, default separators.
        assert text == json.dumps(json.loads(text)) and text.isascii()

    entries = _entries(pytester.path)
    deselected, collection = messages[0], messages[1]
    assert deselected[:2] == (MsgType.MSG_TEST_IDE_DESELECTED, [entries["test_live.py::test_left_out"]])
    selected = [nodeid for nodeid in entries if nodeid != "test_live.py::test_left_out"]
    assert collection[:2] == (MsgType.MSG_TEST_IDE_COLLECTION, [entries[n] for n in selected])
    for item in collection[1]:
        if item is not None:
            assert list(item) == ["__class__", "nodeid", "fspath", "name", "parent"]

    phases = {"test_live.py::test_skipped": ["setup", "teardown"]}
    expected = []
    for nodeid in selected:
        expected.append((MsgType.MSG_TEST_IDE_RUN, nodeid))
        for when in phases.get(nodeid, ["setup", "call", "teardown"]):
            expected.append((MsgType.MSG_TEST_IDE_RUN_REPORT, nodeid, when))
    got = [(m, body) if m is MsgType.MSG_TEST_IDE_RUN else (m, body["nodeid"], body["when"])
           for m, body, _ in messages[2:]]
    assert got == expected
    assert '"test_live.py::test_ohm_\\u03a9"' in [text for _, _, text in messages]

    reports = {(body["nodeid"], body["when"]): body
               for m, body, _ in messages if m is MsgType.MSG_TEST_IDE_RUN_REPORT}
    for body in reports.values():
        assert list(body) == REPORT_KEYS and body["__class__"] == "TestReport"
        assert body["fspath"] == body["nodeid"].split("::")[0]
    failed = reports["test_live.py::test_fail", "call"]
    assert (failed["failed"], failed["passed"], failed["skipped"]) == (True, False, False)
    assert "values differ" in failed["report_text"] and "assert 1 == 2" in failed["report_text"]
    skipped = reports["test_live.py::test_skipped", "setup"]
    assert skipped["skipped"] is True and "not today" in skipped["report_text"]
    passed = reports["test_live.py::test_pass", "call"]
    assert (passed["failed"], passed["passed"], passed["report_text"]) == (False, True, "")
    assert passed["capstdout"] == "said on stdout\n"
    assert passed["capstderr"] == "said on stderr\n"
    assert "logged warning" in passed["caplog"]
    assert isinstance(passed["duration"], float)


LOUD_MODULE = """
import logging
import sys

import pytest

def test_loud():
    print("out-start" + "o" * 300_000 + "out-end")
    sys.stderr.write("\u03a9" * 70_000)
    logging.getLogger("loud").warning("log-start" + "l" * 100_000)
    pytest.fail("fail-start" + "f" * 100_000)
"""


def test_over_long_texts_are_shortened_with_a_marker(pytester, proxy, subscriber):
    pytester.makeconftest(CONFTEST)
    pytester.makepyfile(test_loud=LOUD_MODULE)
    info_file, _ = proxy
    run = pytester.runpytest_subprocess(*LOAD, "-p", "no:cacheprovider",
                                        "--msg_proxy_path=" + str(info_file), timeout=120)
    run.assert_outcomes(failed=1)
    [call] = [body for m, body, _ in _received(subscriber)
              if m is MsgType.MSG_TEST_IDE_RUN_REPORT and body["when"] == "call"]
    assert call["failed"] is True and list(call) == REPORT_KEYS

    out = call["capstdout"]
    assert out.startswith("out-start") and out.endswith("out-end\n")
    left_out = len("out-start" + "o" * 300_000 + "out-end\n") - 65536
    assert "\n[... {} characters left out of the live report ...]\n".format(left_out) in out
    assert len(out) == 65536 + len("\n[...  characters left out of the live report ...]\n") + len(
        str(left_out))
    assert call["capstderr"].startswith("\u03a9" * 32768 + "\n[... 4464 characters left out")
    assert call["capstderr"].endswith("...]\n" + "\u03a9" * 32768)
    for key, start in [("caplog", "WARNING"), ("report_text", "")]:
        assert "characters left out of the live report" in call[key]
        assert call[key].startswith(start) and len(call[key]) < 65536 + 100


INFO_CONTENTS = {
    "broken_json": b'{"outbound_port": ',
    "not_utf8": b'{"name": "\xff"}',
    "not_an_object": b"[1, 2]",
    # A stale record: nothing listens on these ports any more.
    "no_proxy_listening": json.dumps({"outbound_port": 1, "sync_port": 1}).encode(),
}


@pytest.mark.parametrize("case", ["no_option", "missing", *INFO_CONTENTS])
def test_unusable_proxy_info_gives_a_publisher_that_drops_everything(pytester, capfd, case):
    pytester.makeconftest(CONFTEST)
    info = pytester.path / "msgproxy.json"
    if case in INFO_CONTENTS:
        info.write_bytes(INFO_CONTENTS[case])
    option = [] if case == "no_option" else ["--msg_proxy_path=" + str(info)]
    plugin = OrvaneTestPlugin(pytester.parseconfig(*WITHOUT_MAIN, *option))
    assert type(plugin.publisher) is DummyPublisher
    assert capfd.readouterr() == ("", "")
    assert plugin.publisher.publish_msg(MsgType.MSG_TEST_IDE_RUN, "[]", extra=1) is None
    # The text is built before the publisher is called, so a bad report
    # reaches pytest even when every message is dropped.
    with pytest.raises(AttributeError):
        plugin.pytest_runtest_logreport(object())


def test_undeclared_option_gives_a_publisher_that_drops_everything(pytester):
    config = pytester.parseconfig(*WITHOUT_MAIN)
    with pytest.raises(ValueError):
        config.getoption("--msg_proxy_path")
    assert type(OrvaneTestPlugin(config).publisher) is DummyPublisher


@pytest.mark.parametrize("case", ["missing", "no_proxy_listening"])
def test_proxy_path_without_proxy_leaves_the_session_unchanged(pytester, case):
    _write_session(pytester)
    info = pytester.path / "msgproxy.json"
    if case in INFO_CONTENTS:
        info.write_bytes(INFO_CONTENTS[case])
    run = pytester.runpytest_subprocess(*LOAD, "--doctest-modules", "-p", "no:cacheprovider",
                                        "--msg_proxy_path=" + str(info), timeout=120)
    run.assert_outcomes(passed=8, failed=1, skipped=1)
    assert run.stderr.str() == ""


@pytest.mark.parametrize("interruption", [KeyboardInterrupt, SystemExit])
def test_interruption_while_reading_the_info_file_stops_the_session(pytester, interruption):
    pytester.makeconftest(CONFTEST)
    fifo = pytester.path / "msgproxy.json"
    os.mkfifo(fifo)
    config = pytester.parseconfig(*WITHOUT_MAIN, "--msg_proxy_path", str(fifo))

    def interrupt(signum, frame):
        raise interruption()

    # Opening a pipe without a writer blocks until the signal arrives.
    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(interruption):
            OrvaneTestPlugin(config)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def test_instance_rule_skips_one_level_where_pytest_has_it(pytester, monkeypatch):
    # Older pytest lines hang methods below a per-instance node; let modules
    # stand for it here, so the rule has a real node to act on.
    monkeypatch.setattr(pytest, "Instance", pytest.Module, raising=False)
    module = pytester.getmodulecol("def test_f():\n    pass\n", configargs=WITHOUT_MAIN)
    [item] = pytester.genitems([module])
    entry = json.loads(json.dumps([item], cls=JsonPyTestCollection))[0]
    assert entry["parent"]["__class__"] == "Module"
    # The module's own parent, a directory, is skipped: straight to the session.
    assert entry["parent"]["parent"] == "Root"


def test_empty_item_lists_and_unknown_objects_encode_plainly():
    assert json.dumps([], cls=JsonPyTestCollection) == "[]"
    assert json.dumps([object()], cls=JsonPyTestCollection) == "[null]"


def test_xdist_session_keeps_its_outcome_and_reports_from_workers_and_controller(
        pytester, proxy, subscriber):
    _write_session(pytester)
    info_file, _ = proxy
    run = pytester.runpytest_subprocess(
        *LOAD, "-n", "2", "-p", "no:cacheprovider", "--msg_proxy_path=" + str(info_file), timeout=120)
    run.assert_outcomes(passed=7, failed=1, skipped=1)
    messages = _received(subscriber)
    nodeids = list(_entries(pytester.path))[1:]
    # Each worker collects the whole session and says so; the controller
    # collects nothing itself.
    collections = [body for m, body, _ in messages if m is MsgType.MSG_TEST_IDE_COLLECTION]
    assert len(collections) == 2
    for items in collections:
        assert [item["nodeid"] for item in items] == nodeids
    # Each test start and phase report is published by the worker that ran it
    # and again by the controller, which hears of it from that worker.
    starts = [body for m, body, _ in messages if m is MsgType.MSG_TEST_IDE_RUN]
    assert sorted(starts) == sorted(nodeids * 2)
    reports = [(body["nodeid"], body["when"]) for m, body, _ in messages
               if m is MsgType.MSG_TEST_IDE_RUN_REPORT]
    assert reports.count(("test_live.py::test_fail", "call")) == 2
    assert len(reports) == 2 * (3 * len(nodeids) - 1)


def test_module_configure_registers_one_more_live_report(pytester):
    from orvane.pytest_orvane import live_report

    pytester.makeconftest(CONFTEST)
    config = pytester.parseconfig(*WITHOUT_MAIN)

    def live_reports():
        return [p for p in config.pluginmanager.get_plugins() if isinstance(p, OrvaneTestPlugin)]

    before = live_reports()
    assert live_report.pytest_configure(config) is None
    added = [p for p in live_reports() if p not in before]
    assert len(added) == 1 and type(added[0].publisher) is DummyPublisher


# Long parameter ids: 2,500 tests whose collection message is some 50 MB,
# three times ZeroMQ's frame size of the earlier limit, as a suite of 70,000
# ordinary tests gives.
LARGE_COLLECTION = """
import pytest


@pytest.mark.parametrize("case", range(2500), ids=lambda i: "{:05d}".format(i) + "c" * 10_000)
def test_case(case):
    pass
"""


def test_a_large_collection_reaches_the_subscriber_as_one_message(pytester, proxy, subscriber):
    pytester.makeconftest(CONFTEST)
    pytester.makepyfile(test_large=LARGE_COLLECTION)
    info_file, _ = proxy
    run = pytester.runpytest_subprocess(*LOAD, "-p", "no:cacheprovider", "--co", "-qq",
                                        "--msg_proxy_path=" + str(info_file), timeout=120)
    assert run.ret == 0
    assert "messaging proxy passes on" not in run.stdout.str()
    [(collection, text)] = [(body, text) for m, body, text in _received(subscriber)
                            if m is MsgType.MSG_TEST_IDE_COLLECTION]
    assert len(text) > 40 * 2 ** 20
    assert [item["name"][len("test_case["):][:5] for item in collection] == [
        "{:05d}".format(i) for i in range(2500)]


# The publisher's limit made small, so that the session stays quick.
SMALL_LIMIT_CONFTEST = CONFTEST + """
import orvane.messaging

orvane.messaging.LARGEST_MESSAGE = 100_000
"""

# Thirds of 300 tests, each third's collection entries some 240 kB: kept,
# deselected by keyword, deselected by node id prefix.
THIRDS = """
import pytest


@pytest.mark.parametrize(
    "case", range(300),
    ids=lambda i: ("keep", "byname", "byprefix")[i % 3] + "{:03d}".format(i) + "c" * 1000)
def test_case(case):
    pass
"""

DESELECTED = MsgType.MSG_TEST_IDE_DESELECTED
COLLECTION = MsgType.MSG_TEST_IDE_COLLECTION


@pytest.mark.parametrize("selection, said", [
    ([], [COLLECTION]),
    (["-k", "not byname"], [DESELECTED, COLLECTION]),
    # Two deselections over the limit, one by keyword, one by prefix.
    (["-k", "not byname", "--deselect", "test_large.py::test_case[byprefix"],
     [DESELECTED, COLLECTION]),
])
def test_a_message_over_the_limit_is_reported_once_a_topic(
        pytester, proxy, subscriber, selection, said):
    pytester.makeconftest(SMALL_LIMIT_CONFTEST)
    pytester.makepyfile(test_large=THIRDS)
    info_file, _ = proxy
    run = pytester.runpytest_subprocess(*LOAD, "-p", "no:cacheprovider", "--co", "-qq",
                                        *selection, "--msg_proxy_path=" + str(info_file),
                                        timeout=120)
    assert run.ret == 0
    lines = [line for line in run.outlines if "messaging proxy passes on" in line]
    assert [line.split("'")[1] for line in lines] == [member.value for member in said]
    for line in lines:
        assert line.startswith("orvane live report: the ")
        assert "the test IDE does not receive it" in line
    assert not [m for m, _, _ in _received(subscriber) if m in (COLLECTION, DESELECTED)]
