"""The proxy process, its info file, and the start, stop and info functions."""

import calendar
import json
import math
import multiprocessing
import os
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

import psutil
import pytest
import zmq

from messaging_helpers import (
    RUN_PROXY,
    WAIT_S,
    WirePeer,
    echo,
    end,
    endpoint,
    helper_env,
    launch_proxy,
    proxy_env,
    pub_socket,
    receive,
    sub_socket,
    wait_until_relayed,
)
from orvane.messaging import ECHO_FRAMES, LONGEST_ECHO, CommonMsgPublisher, proxy
from orvane.messaging.proxy import (
    MessagingProxy,
    get_msg_proxy_info,
    start_messaging_proxy,
    stop_messaging_proxy,
)

STOP_LINE = ("stop_messaging_proxy(): There is not message proxy file or there is no "
             "message proxy process.\n")
UUID_TEXT = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


def info_text(info):
    """The exact text of the info file for a record."""
    return ('{{\n    "proxy_id": "{proxy_id}",\n    "proxy_pid": {proxy_pid},\n'
            '    "parent_pid": {parent_pid},\n    "start_time": "{start_time}",\n'
            '    "inbound_port": {inbound_port},\n    "outbound_port": {outbound_port},\n'
            '    "sync_port": {sync_port},\n    "start_timestamp": {start_timestamp}\n}}').format(
                **info)


def listening(pid):
    """The (address, port) pairs on which a process listens."""
    return sorted(c.laddr[:2] for c in psutil.Process(pid).net_connections(kind="tcp")
                  if c.status == psutil.CONN_LISTEN)


@pytest.fixture
def sleeper():
    child = subprocess.Popen(["sleep", "60"])
    yield child
    child.kill()
    child.wait(WAIT_S)


@pytest.fixture
def live_proxy(tmp_path):
    """A real proxy, child of this process, with the record it wrote."""
    (tmp_path / "live").mkdir()
    child, info = launch_proxy(tmp_path / "live")
    yield child, info
    if child.poll() is None:
        end(child)


def local_time_text(seconds):
    return time.strftime("%c", time.localtime(seconds))


def idle_processor_seconds(pid):
    """Processor time that a process takes over the next second."""
    process = psutil.Process(pid)
    before = sum(process.cpu_times()[:2])
    time.sleep(1)
    return sum(process.cpu_times()[:2]) - before


# ------------------------------------------------------------ import and construction

@pytest.mark.parametrize("prepare, outcome", [
    ("", "made"),
    ("import os; os.mkdir(os.path.join(os.environ['TMPDIR'], 'orvane'), 0o755);", "made"),
    ("open(__import__('os').path.join(__import__('os').environ['TMPDIR'], 'orvane'), 'w');",
     "FileExistsError"),
])
def test_import_makes_the_proxy_directory(tmp_path, prepare, outcome):
    code = (prepare + "import orvane.messaging.proxy as p; "
            "print(p.MSG_PROXY_DIR); print(p.MSG_PROXY_INFO_FILE)")
    run = subprocess.run([sys.executable, "-c", code], env=proxy_env(tmp_path),
                         capture_output=True, text=True, timeout=WAIT_S)
    if outcome == "made":
        assert run.returncode == 0, run.stderr
        home = tmp_path / "orvane"
        assert home.is_dir()
        assert run.stdout.splitlines() == [str(home), str(home / "msgproxy.json")]
    else:
        assert run.returncode != 0
        assert outcome in run.stderr


NOBODY = 65534


@pytest.mark.parametrize("make", [
    lambda home: (home.mkdir(), os.chown(home, NOBODY, NOBODY)),
    lambda home: (home.mkdir(), os.chmod(home, 0o777)),
    lambda home: (home.mkdir(), os.chmod(home, 0o770)),
    lambda home: (home.parent.joinpath("mine").mkdir(), home.symlink_to("mine")),
], ids=["other owner", "others may write", "group may write", "symbolic link"])
def test_import_refuses_a_directory_that_others_control(tmp_path, make):
    home = tmp_path / "orvane"
    make(home)
    if os.geteuid() != 0 and home.lstat().st_uid != os.geteuid():
        pytest.skip("only root can give a directory to another user")
    run = subprocess.run([sys.executable, "-c", "import orvane.messaging.proxy"],
                         env=proxy_env(tmp_path), capture_output=True, text=True, timeout=WAIT_S)
    assert run.returncode != 0
    assert "PermissionError: The messaging proxy directory {!r} is not a directory of this " \
        "user".format(str(home)) in run.stderr


@pytest.mark.parametrize("umask, made_before, mode", [
    (0o002, None, 0o755),    # the usual umask of users with a private group
    (0o022, None, 0o755),
    (0o077, None, 0o700),    # what the umask keeps private stays private
    (0o277, None, 0o700),    # the owner may always write into it
    (0o002, 0o755, 0o755),   # made before by someone else: taken as it is
    (0o002, 0o775, "PermissionError"),
])
def test_import_makes_the_directory_that_the_check_takes_whatever_the_umask(
        tmp_path, umask, made_before, mode):
    home = tmp_path / "orvane"
    if made_before is not None:
        home.mkdir()
        home.chmod(made_before)
    code = ("import os, stat; os.umask({}); import orvane.messaging.proxy as p; "
            "print(stat.S_IMODE(os.stat(p.MSG_PROXY_DIR).st_mode))".format(umask))
    run = subprocess.run([sys.executable, "-c", code], env=proxy_env(tmp_path),
                         capture_output=True, text=True, timeout=WAIT_S)
    if mode == "PermissionError":
        assert run.returncode != 0
        assert "PermissionError: The messaging proxy directory" in run.stderr
        assert stat.S_IMODE(home.stat().st_mode) == made_before
    else:
        assert run.returncode == 0, run.stderr
        assert int(run.stdout) == mode


UMASK_002_STARTER = """
import json, multiprocessing, os
os.umask(0o002)
from orvane.messaging.proxy import get_msg_proxy_info, start_messaging_proxy, stop_messaging_proxy
if __name__ == "__main__":
    start_messaging_proxy()
    [child] = multiprocessing.active_children()
    info = get_msg_proxy_info()
    stop_messaging_proxy()
    child.join(30)
    print(json.dumps({"child": child.pid, "exitcode": child.exitcode, "info": info}))
"""


def test_start_and_stop_under_umask_002(tmp_path):
    script = tmp_path / "starter.py"
    script.write_text(UMASK_002_STARTER, encoding="utf-8")
    run = subprocess.run([sys.executable, str(script)], env=proxy_env(tmp_path),
                         capture_output=True, text=True, timeout=WAIT_S)
    assert run.returncode == 0, run.stderr
    outcome = json.loads(run.stdout)
    assert outcome["info"]["proxy_pid"] == outcome["child"]
    assert outcome["exitcode"] == -signal.SIGTERM
    assert stat.S_IMODE((tmp_path / "orvane").stat().st_mode) == 0o755


def test_proxy_refuses_to_write_into_a_directory_that_others_may_write(proxy_home):
    os.chmod(proxy_home.parent, 0o777)
    with pytest.raises(PermissionError, match="others|owner"):
        proxy._write_info_file("{}")
    assert list(proxy_home.parent.iterdir()) == []


def test_info_file_mode_is_set_on_the_open_file_not_on_its_path(proxy_home, monkeypatch):
    # Another user's file that a symbolic link in place of the new file would name.
    victim = proxy_home.parent.parent / "victim"
    victim.write_text("theirs")
    victim.chmod(0o600)
    real_fsync = os.fsync

    def swap_in_a_link(fd):
        real_fsync(fd)
        [written] = proxy_home.parent.glob(".msgproxy-*.tmp")
        written.unlink()
        written.symlink_to(victim)

    monkeypatch.setattr(os, "fsync", swap_in_a_link)
    proxy._write_info_file("{}")
    assert stat.S_IMODE(victim.stat().st_mode) == 0o600


def test_construction_sets_attributes_in_order_and_binds_nothing():
    p = MessagingProxy("relay")
    try:
        assert list(vars(p)) == ["_id", "name", "inbound_port", "outbound_port", "sync_port",
                                 "ctx", "_inbound_sock", "_outbound_sock", "sync_port_update"]
        assert UUID_TEXT.fullmatch(p.get_id())
        assert (p.name, p.inbound_port, p.outbound_port, p.sync_port) == ("relay", -1, -1, -1)
        assert (p._inbound_sock, p._outbound_sock) == (None, None)
        assert not p.sync_port_update.is_set()
    finally:
        p.ctx.term()
    unnamed = MessagingProxy(name=None)
    unnamed.ctx.term()
    assert unnamed.name is None


REFUSED_LIBZMQ = """
from orvane.messaging import proxy
proxy._libzmq_version = lambda: {!r}
proxy.create_and_run_proxy()
"""


@pytest.mark.parametrize("version", [(4, 3, 3), (4, 4, 0), (3, 2, 6), (5, 0, 0)])
def test_start_refuses_a_libzmq_whose_message_layout_was_not_checked(tmp_path, version):
    # The version is that of the library that pyzmq loaded, whose functions
    # the forwarder calls.
    assert proxy._libzmq_version() == zmq.zmq_version_info()
    child = subprocess.run([sys.executable, "-c", REFUSED_LIBZMQ.format(version)],
                           env=proxy_env(tmp_path), capture_output=True, text=True,
                           timeout=WAIT_S)
    assert child.returncode == 1
    assert ("RuntimeError: pyzmq {} loaded libzmq {}.{}.{}, but the messaging proxy's forwarder "
            "works with libzmq 4.3.4 up to, not including, 4.4.0 only".format(
                zmq.__version__, *version)) in child.stderr
    # It ended before it wrote a record.
    assert not (tmp_path / "orvane" / "msgproxy.json").exists()


@pytest.mark.parametrize("name", [5, b"relay", ["relay"]])
def test_construction_refuses_a_name_that_is_not_text(name):
    with pytest.raises(TypeError, match="Argument 'name' has incorrect type"):
        MessagingProxy(name)


# ------------------------------------------------------------ reading the info file

@pytest.mark.parametrize("content, error, text", [
    (b"", Exception,
     "There was error while trying to read proxy info from file: "
     "'Expecting value: line 1 column 1 (char 0)'."),
    (b'{"proxy_pid": 1', Exception,
     "There was error while trying to read proxy info from file: "
     "'Expecting ',' delimiter: line 1 column 16 (char 15)'."),
    (b'{"a": "\xff"}', Exception,
     "There was error while trying to read proxy info from file: "
     "''utf-8' codec can't decode byte 0xff in position 7: invalid start byte'."),
    (b"[1, 2]", TypeError, "Expected dict, got list"),
    (b'"proxy"', TypeError, "Expected dict, got str"),
    (b"7", TypeError, "Expected dict, got int"),
    (b"7.5", TypeError, "Expected dict, got float"),
    (b"true", TypeError, "Expected dict, got bool"),
])
def test_info_errors(proxy_home, content, error, text):
    proxy_home.write_bytes(content)
    with pytest.raises(error) as caught:
        get_msg_proxy_info()
    assert type(caught.value) is error
    assert str(caught.value) == text


def test_info_without_file_names_the_path(proxy_home):
    with pytest.raises(Exception) as caught:
        get_msg_proxy_info()
    assert str(caught.value) == "get_msg_proxy_info(): There is no proxy info file '{}'.".format(
        proxy_home)


@pytest.mark.parametrize("content, value", [
    ("null", None),
    ('{"proxy_pid": 12, "extra": [1], "name": "\\u00e9"}',
     {"proxy_pid": 12, "extra": [1], "name": "\u00e9"}),
])
def test_info_returns_the_whole_object_or_none(proxy_home, content, value):
    proxy_home.write_text(content, encoding="utf-8")
    assert get_msg_proxy_info() == value


# ------------------------------------------------------------ stopping

def stale_record(pid, parent_pid, start_time):
    return {"proxy_id": "f00", "proxy_pid": pid, "parent_pid": parent_pid,
            "start_time": start_time, "inbound_port": 1, "outbound_port": 2, "sync_port": 3}


@pytest.mark.parametrize("content", [
    None,
    "",
    "not json",
    "[1]",
    "null",
    '{"parent_pid": 1}',
    json.dumps(stale_record(2 ** 22 + 12345, 1, "Thu Jan  1 00:00:00 1970")),
])
def test_stop_without_a_proxy_prints_its_line(proxy_home, capsys, content):
    if content is not None:
        proxy_home.write_text(content, encoding="utf-8")
    assert stop_messaging_proxy() is None
    assert capsys.readouterr().out == STOP_LINE
    if content is None:
        assert not proxy_home.exists()
    else:
        assert proxy_home.read_text(encoding="utf-8") == content


@pytest.mark.parametrize("parent, started, ports", [
    ("self", "before", "live"),      # the pid was given again to a process of ours since
    ("other", "after", "live"),      # same times, but another process started it
    ("self", "unreadable", "live"),  # cannot tell when the recorded proxy started
    ("self", "year ahead", "none"),  # forged: only parent and time agree
    ("self", "year ahead", "live"),  # forged: the ports are another process's
    ("self", "year ahead", "one"),   # forged: one port twice
])
def test_stop_never_terminates_a_process_that_merely_holds_the_pid(
        proxy_home, capsys, sleeper, live_proxy, parent, started, ports):
    parent_pid = psutil.Process().pid if parent == "self" else 1
    start_time = {"before": local_time_text(time.time() - 3600),
                  "after": local_time_text(time.time() + 5),
                  "year ahead": local_time_text(time.time() + 365 * 86400),
                  "unreadable": "yesterday"}[started]
    record = stale_record(sleeper.pid, parent_pid, start_time)
    info = live_proxy[1]
    record.update({"none": {},
                   "live": {k: info[k] for k in ("inbound_port", "outbound_port", "sync_port")},
                   "one": {"inbound_port": info["inbound_port"],
                           "outbound_port": info["inbound_port"]}}[ports])
    text = json.dumps(record, indent=4)
    proxy_home.write_text(text, encoding="utf-8")
    stop_messaging_proxy()
    assert capsys.readouterr().out == STOP_LINE
    assert sleeper.poll() is None
    assert live_proxy[0].poll() is None
    assert proxy_home.read_text(encoding="utf-8") == text


def test_stop_of_a_proxy_that_has_ended_but_is_not_yet_reaped_prints_its_line(
        proxy_home, capsys, sleeper):
    proxy_home.write_text(json.dumps(stale_record(
        sleeper.pid, psutil.Process().pid, time.strftime("%c"))), encoding="utf-8")
    sleeper.kill()  # not waited for: a zombie until reaped
    deadline = time.monotonic() + WAIT_S
    while psutil.Process(sleeper.pid).status() != psutil.STATUS_ZOMBIE:
        assert time.monotonic() < deadline
        time.sleep(0.01)
    stop_messaging_proxy()
    assert capsys.readouterr().out == STOP_LINE


def test_stop_terminates_the_proxy_the_record_describes(proxy_home, capsys, live_proxy):
    child, info = live_proxy
    text = json.dumps(info)
    proxy_home.write_text(text, encoding="utf-8")
    stop_messaging_proxy()
    assert capsys.readouterr().out == ""
    assert child.wait(WAIT_S) == -signal.SIGTERM
    assert proxy_home.read_text(encoding="utf-8") == text


PUBLISHER_FLOOD = """
import sys
from messaging_helpers import WirePeer

peer = WirePeer(int(sys.argv[1]), b"PUB")
burst = (WirePeer.frame(b"t", more=True) + WirePeer.frame(b"x" * 60_000)) * 16
while peer.send_bytes(burst):
    pass
"""


def test_an_interrupt_ends_the_proxy_while_it_relays(tmp_path):
    # The handler of a signal runs once the forwarder hands control back. Under
    # traffic the forwarder seldom waits in a call that a signal interrupts: it
    # copies frames, which with no subscriber it then drops.
    child, info = launch_proxy(tmp_path, stderr=subprocess.PIPE)
    ctx = zmq.Context()
    sub = ctx.socket(zmq.SUB)
    sub.connect(endpoint(info["inbound_port"]))
    sub.subscribe(b"t")
    flooders = [subprocess.Popen([sys.executable, "-c", PUBLISHER_FLOOD,
                                  str(info["outbound_port"])], env=helper_env())
                for _ in range(2)]
    try:
        assert sub.poll(WAIT_S * 1000), "the proxy relays nothing"
        sub.close(linger=0)
        time.sleep(0.2)
        child.send_signal(signal.SIGINT)
        try:
            code = child.wait(WAIT_S)
        except subprocess.TimeoutExpired:
            child.kill()
            code = None
    finally:
        for flooder in flooders:
            flooder.kill()
            flooder.wait(WAIT_S)
        ctx.destroy(linger=0)
    stderr = child.communicate()[1]
    assert code == -signal.SIGINT, "the interrupt was lost"
    assert "KeyboardInterrupt" in stderr


COUNTING_PROXY = """
import signal
counted = []
signal.signal(signal.SIGUSR1, lambda number, frame: counted.append(number))
""" + RUN_PROXY


def test_a_signal_whose_handler_returns_leaves_the_proxy_relaying_and_then_idle(tmp_path, ctx):
    # Every signal brings the forwarder back to Python for its handler; a
    # wakeup descriptor left readable would bring it back at once, for good.
    child, info = launch_proxy(tmp_path, code=COUNTING_PROXY)
    try:
        sub = sub_socket(ctx, info, b"signalled")
        pub = pub_socket(ctx, info)
        wait_until_relayed(ctx, info, pub, [sub])
        for i in range(1000):
            child.send_signal(signal.SIGUSR1)
            pub.send_multipart([b"signalled", b"%d" % i])
        assert receive(sub, b"signalled", 1000) == [[b"%d" % i] for i in range(1000)]
        assert child.poll() is None
        assert idle_processor_seconds(child.pid) < 0.2
    finally:
        end(child)


@pytest.fixture(scope="module")
def german_time_locale(tmp_path_factory):
    """A directory for LOCPATH holding "de_DE.UTF-8", whose "%c" is not the C locale's."""
    home = tmp_path_factory.mktemp("locales")
    localedef = shutil.which("localedef")
    if localedef is not None:
        subprocess.run([localedef, "-i", "de_DE", "-f", "UTF-8", str(home / "de_DE.UTF-8")],
                       capture_output=True, timeout=WAIT_S)
    if not (home / "de_DE.UTF-8").is_dir():
        pytest.skip("no locale sources to build a second locale from")
    return home


STOPPER_IN_GERMAN = """
import locale
locale.setlocale(locale.LC_TIME, "de_DE.UTF-8")
from orvane.messaging.proxy import stop_messaging_proxy
stop_messaging_proxy()
"""


def test_stop_from_a_process_of_another_locale_ends_the_proxy(tmp_path, german_time_locale):
    # A proxy in a fresh interpreter records its start in the C locale; a
    # stopper such as a desktop application usually runs in the user's locale.
    child, _ = launch_proxy(tmp_path)
    try:
        stopper = subprocess.run(
            [sys.executable, "-c", STOPPER_IN_GERMAN], capture_output=True, text=True,
            env=proxy_env(tmp_path, LOCPATH=str(german_time_locale)), timeout=WAIT_S)
        assert stopper.returncode == 0, stopper.stderr
        assert stopper.stdout == ""
        assert child.wait(WAIT_S) == -signal.SIGTERM
    finally:
        if child.poll() is None:
            end(child)


STOPPER = "from orvane.messaging.proxy import stop_messaging_proxy; stop_messaging_proxy()"


def stop_in_zone(tmpdir, tz):
    stopper = subprocess.run([sys.executable, "-c", STOPPER], capture_output=True, text=True,
                             env=proxy_env(tmpdir, TZ=tz), timeout=WAIT_S)
    assert stopper.returncode == 0, stopper.stderr
    return stopper.stdout


@pytest.mark.parametrize("record", ["current", "older"])
@pytest.mark.parametrize("tz", ["Europe/Berlin", "Asia/Tokyo"])
def test_stop_from_another_time_zone_ends_the_proxy(tmp_path, tz, record):
    child, info = launch_proxy(tmp_path, TZ="UTC")
    try:
        if record == "older":
            # Without the moment in seconds: the local text alone, read in any zone.
            del info["start_timestamp"]
            (tmp_path / "orvane" / "msgproxy.json").write_text(json.dumps(info), encoding="utf-8")
        assert stop_in_zone(tmp_path, tz) == ""
        assert child.wait(WAIT_S) == -signal.SIGTERM
    finally:
        if child.poll() is None:
            end(child)


@pytest.mark.parametrize("start_timestamp", [
    "a minute before the process", "1797000000", True, None, float("inf"), float("nan")])
def test_stop_with_a_start_timestamp_takes_no_zone_allowance(tmp_path, live_proxy,
                                                             start_timestamp):
    # The local text alone would let the process pass; the moment in seconds
    # says it was created after the record, or says nothing usable.
    child, info = live_proxy
    created = psutil.Process(child.pid).create_time()
    if start_timestamp == "a minute before the process":
        start_timestamp = created - 60
    info.update(start_timestamp=start_timestamp,
                start_time=local_time_text(created + 365 * 86400))
    text = json.dumps(info, indent=4)
    (tmp_path / "live" / "orvane" / "msgproxy.json").write_text(text, encoding="utf-8")
    # A reader far to the west, where a local text would read latest.
    assert stop_in_zone(tmp_path / "live", "Pacific/Pago_Pago") == STOP_LINE
    assert child.poll() is None


def summer_time_ended_before(moment):
    """A time zone five hours behind UTC whose summer time ended half an hour before ``moment``.

    The local times of the hour after the change occurred twice: first in
    summer time, then, an hour later, in standard time.
    """
    summer_wall = time.gmtime(int(moment) - 1800 - 4 * 3600)
    return "EST5EDT,0/0,{}/{:02}:{:02}:{:02}".format(
        summer_wall.tm_yday - 1, summer_wall.tm_hour, summer_wall.tm_min, summer_wall.tm_sec)


def test_stop_accepts_a_start_time_in_the_hour_that_occurs_twice(tmp_path):
    child, info = launch_proxy(tmp_path)
    try:
        created = psutil.Process(child.pid).create_time()
        # The proxy started in the second, standard-time pass of the repeated hour.
        tz = summer_time_ended_before(created)
        info["start_time"] = time.strftime("%c", time.gmtime(math.ceil(created) - 5 * 3600))
        del info["start_timestamp"]  # the record of an older proxy
        (tmp_path / "orvane" / "msgproxy.json").write_text(json.dumps(info), encoding="utf-8")
        stopper = subprocess.run(
            [sys.executable, "-c", "from orvane.messaging.proxy import stop_messaging_proxy; "
             "stop_messaging_proxy()"],
            capture_output=True, text=True, env=proxy_env(tmp_path, TZ=tz), timeout=WAIT_S)
        assert stopper.returncode == 0, stopper.stderr
        assert stopper.stdout == ""
        assert child.wait(WAIT_S) == -signal.SIGTERM
    finally:
        if child.poll() is None:
            end(child)


READINGS = [
    # The repeated hour of New York and of Berlin, and plain local times.
    ("Sun Nov  1 01:30:00 2026", calendar.timegm((2026, 11, 1, 13, 30, 0))),
    ("Sun Oct 25 02:30:00 2026", calendar.timegm((2026, 10, 25, 14, 30, 0))),
    ("Sat Jul  4 12:00:00 2026", calendar.timegm((2026, 7, 5, 0, 0, 0))),
]


@pytest.mark.parametrize("tz", ["UTC", "America/New_York", "Europe/Berlin", "Asia/Tokyo",
                                "Pacific/Kiritimati"])
def test_recorded_time_is_the_latest_reading_of_any_zone_wherever_it_is_read(tz):
    # A record without "start_timestamp" does not say in which zone it was
    # written: read twelve hours behind UTC, in the zone furthest west.
    code = ("from orvane.messaging.proxy import _recorded_time; "
            "print([_recorded_time(text) for text in {!r}])".format([t for t, _ in READINGS]))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=dict(os.environ, TZ=tz), timeout=WAIT_S)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == [seconds for _, seconds in READINGS]


# ------------------------------------------------------------ starting

@pytest.mark.parametrize("content, error", [
    ('{"parent_pid": 1}', KeyError),
    ('{"proxy_pid": 1', Exception),
    ("[1]", TypeError),
])
def test_start_passes_on_errors_of_an_existing_file(proxy_home, content, error):
    proxy_home.write_text(content, encoding="utf-8")
    with pytest.raises(error):
        start_messaging_proxy()


def test_start_writes_the_record_and_stop_ends_that_proxy(proxy_home, ctx, capsys):
    start_messaging_proxy()
    # A second start finds this process's proxy running and goes on with it.
    start_messaging_proxy()
    [child] = multiprocessing.active_children()
    text = proxy_home.read_text(encoding="utf-8")
    info = get_msg_proxy_info()

    assert text == info_text(info)
    assert stat.S_IMODE(proxy_home.stat().st_mode) == 0o644
    assert [p.name for p in proxy_home.parent.iterdir()] == ["msgproxy.json"]
    assert UUID_TEXT.fullmatch(info["proxy_id"])
    assert (info["proxy_pid"], info["parent_pid"]) == (child.pid, psutil.Process().pid)
    time.strptime(info["start_time"], "%c")
    ports = [info["inbound_port"], info["outbound_port"], info["sync_port"]]
    assert listening(child.pid) == sorted(("127.0.0.1", port) for port in ports)
    assert echo(ctx, info, [b"are you there"]) == [b"are you there"]

    stop_messaging_proxy()
    child.join(WAIT_S)
    assert child.exitcode == -signal.SIGTERM
    assert capsys.readouterr().out == ""
    assert proxy_home.read_text(encoding="utf-8") == text


STARTER = """
import json
from orvane.messaging.proxy import get_msg_proxy_info, start_messaging_proxy
start_messaging_proxy()
print(json.dumps(get_msg_proxy_info()))
"""


@pytest.mark.parametrize("earlier", ["no record", "record of a proxy that has ended"])
def test_start_whose_proxy_cannot_bind_raises_its_reason_and_leaves_no_record(
        tmp_path, proxy_home, monkeypatch, earlier):
    if earlier != "no record":
        end(launch_proxy(tmp_path)[0])
        assert proxy_home.exists()
    # A documentation address that no interface has: the bind fails on this host.
    monkeypatch.setenv("ORVANE_MSG_PROXY_ADDRESS", "192.0.2.7")
    before = set(multiprocessing.active_children())
    with pytest.raises(RuntimeError, match="^The messaging proxy did not start: ZMQError: "
                                           "Cannot assign requested address"):
        start_messaging_proxy()
    assert set(multiprocessing.active_children()) == before
    with pytest.raises(Exception, match="There is no proxy info file"):
        get_msg_proxy_info()


RACER = """
import json, sys
from orvane.messaging.proxy import get_msg_proxy_info, start_messaging_proxy
if __name__ == "__main__":
    print("ready", flush=True)
    sys.stdin.readline()  # both start at one word
    try:
        start_messaging_proxy()
    except RuntimeError as exc:
        print(json.dumps({"error": str(exc)}), flush=True)
    else:
        print(json.dumps({"info": get_msg_proxy_info()}), flush=True)
    sys.stdin.readline()  # keeps its proxy until the test has looked
"""


def read_line(process):
    ready, _, _ = select.select([process.stdout], [], [], WAIT_S)
    assert ready, "no word from the starter"
    return process.stdout.readline()


def proxies_of(pid):
    """The proxy processes that a starter has made."""
    return [p.pid for p in psutil.Process(pid).children()
            if "spawn_main" in " ".join(p.cmdline())]


def test_two_starts_at_once_leave_one_proxy_which_the_record_names(tmp_path):
    script = tmp_path / "racer.py"
    script.write_text(RACER, encoding="utf-8")
    racers = [subprocess.Popen([sys.executable, str(script)], env=proxy_env(tmp_path),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
              for _ in range(2)]
    try:
        for racer in racers:
            assert read_line(racer) == "ready\n"
        for racer in racers:
            racer.stdin.write("go\n")
            racer.stdin.flush()
        outcomes = [json.loads(read_line(racer)) for racer in racers]
        [winner] = [r for r, o in zip(racers, outcomes) if "info" in o]
        [loser] = [r for r, o in zip(racers, outcomes) if "error" in o]
        info = outcomes[racers.index(winner)]["info"]
        assert "Another messaging proxy is running (pid {}, started by process {})".format(
            info["proxy_pid"], winner.pid) in outcomes[racers.index(loser)]["error"]
        assert json.loads((tmp_path / "orvane" / "msgproxy.json").read_text()) == info
        assert proxies_of(winner.pid) == [info["proxy_pid"]]
        assert proxies_of(loser.pid) == []
    finally:
        for racer in racers:
            racer.stdin.close()
        for racer in racers:
            racer.wait(WAIT_S)
            racer.stdout.close()


def test_proxy_replaces_a_stale_record_and_ends_with_its_starter(tmp_path, sleeper):
    # The stale record names a live process that another process started.
    stale = stale_record(sleeper.pid, psutil.Process().pid, time.strftime("%c"))
    (tmp_path / "orvane").mkdir(mode=0o755)
    (tmp_path / "orvane" / "msgproxy.json").write_text(json.dumps(stale), encoding="utf-8")

    starter = subprocess.run([sys.executable, "-c", STARTER], env=proxy_env(tmp_path),
                             capture_output=True, text=True, timeout=WAIT_S)
    assert starter.returncode == 0, starter.stderr
    info = json.loads(starter.stdout)
    assert info["proxy_id"] != stale["proxy_id"]
    assert info["proxy_pid"] != sleeper.pid
    # The starter exited normally, which ends its daemon proxy.
    assert not psutil.pid_exists(info["proxy_pid"])
    assert sleeper.poll() is None


IGNORING_STARTER = """
import json, multiprocessing, signal, sys
from orvane.messaging.proxy import get_msg_proxy_info, start_messaging_proxy, stop_messaging_proxy
{ignore}
if __name__ == "__main__":
    start_messaging_proxy()
    print(json.dumps(get_msg_proxy_info()), flush=True)
    sys.stdin.readline()  # until the test has looked at the proxy
    if {stop}:
        [child] = multiprocessing.active_children()
        stop_messaging_proxy()
        child.join(30)
        print(child.exitcode, flush=True)
"""


def ignored_signals(pid):
    """The signals that a process ignores, from its SigIgn mask."""
    with open("/proc/{}/status".format(pid), encoding="ascii") as status:
        [mask] = [line.split()[1] for line in status if line.startswith("SigIgn:")]
    return {number for number in signal.valid_signals() if int(mask, 16) >> (number - 1) & 1}


@pytest.mark.parametrize("shell, ignore, stop", [
    # Inherited from the shell that runs the starter, SIGINT too.
    ("trap '' TERM INT; exec", "", True),
    # Set by the starter's own module, which the proxy process imports again.
    ("exec", "signal.signal(signal.SIGTERM, signal.SIG_IGN)", False),
], ids=["inherited, then stopped", "set by the starter's module, at its exit"])
def test_a_starter_that_ignores_sigterm_ends_its_proxy(tmp_path, shell, ignore, stop):
    script = tmp_path / "starter.py"
    script.write_text(IGNORING_STARTER.format(ignore=ignore, stop=stop), encoding="utf-8")
    starter = subprocess.Popen(
        ["sh", "-c", '{} "$0" "$1"'.format(shell), sys.executable, str(script)],
        env=proxy_env(tmp_path), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    proxy_process = None
    try:
        info = json.loads(read_line(starter))
        proxy_process = psutil.Process(info["proxy_pid"])
        starter_ignores = ignored_signals(starter.pid)
        assert signal.SIGTERM in starter_ignores
        # SIGINT keeps what the proxy inherited; SIGTERM takes its default action.
        assert ignored_signals(proxy_process.pid) == starter_ignores - {signal.SIGTERM}

        starter.stdin.write("\n")
        starter.stdin.flush()
        if stop:
            assert read_line(starter) == "{}\n".format(-signal.SIGTERM)
        # The starter exits by itself, which waits for its daemon proxy.
        assert starter.wait(WAIT_S) == 0
        assert not psutil.pid_exists(proxy_process.pid)
    finally:
        if starter.poll() is None:
            starter.kill()
            starter.wait(WAIT_S)
        if proxy_process is not None and proxy_process.is_running():
            proxy_process.kill()
        starter.stdin.close()
        starter.stdout.close()


@pytest.mark.parametrize("before, status", [
    ("signal.signal(signal.SIGTERM, signal.SIG_IGN)", -signal.SIGTERM),
    # A handler of the caller's own stays.
    ("signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(3))", 3),
], ids=["ignored", "handled"])
def test_a_proxy_run_in_a_process_of_its_own_ends_on_sigterm_unless_handled(
        tmp_path, before, status):
    child, _ = launch_proxy(tmp_path, code="import signal, sys\n{}\n{}".format(before, RUN_PROXY))
    try:
        child.terminate()
        assert child.wait(WAIT_S) == status
    finally:
        if child.poll() is None:
            child.kill()
            child.wait(WAIT_S)


# ------------------------------------------------------------ sockets

@pytest.mark.parametrize("address, listens_on", [
    (None, "127.0.0.1"),
    ("", "127.0.0.1"),
    ("*", "0.0.0.0"),
    ("0.0.0.0", "0.0.0.0"),
])
def test_bind_address_is_loopback_unless_widened(tmp_path, address, listens_on):
    extra = {} if address is None else {"ORVANE_MSG_PROXY_ADDRESS": address}
    child, info = launch_proxy(tmp_path, **extra)
    try:
        ports = [info["inbound_port"], info["outbound_port"], info["sync_port"]]
        assert listening(child.pid) == sorted((listens_on, port) for port in ports)
    finally:
        end(child)


BAD_ADDRESSES = ["lo", "eth0", "::1", "[::1]", "127.0.0.1:5555", "tcp://127.0.0.1",
                 "localhost", "127.0.0.01", "1.2.3", "*x", "*.*",
                 # A TCP socket binds to these, but no peer can connect there.
                 "224.0.0.1", "239.255.255.250", "255.255.255.255"]


@pytest.mark.parametrize("address", BAD_ADDRESSES)
def test_start_refuses_a_bind_address_before_starting_a_process(proxy_home, monkeypatch, address):
    monkeypatch.setenv("ORVANE_MSG_PROXY_ADDRESS", address)
    before = set(multiprocessing.active_children())
    started = time.monotonic()
    with pytest.raises(ValueError) as caught:
        start_messaging_proxy()
    assert time.monotonic() - started < 1
    assert "ORVANE_MSG_PROXY_ADDRESS={!r}".format(address) in str(caught.value)
    assert set(multiprocessing.active_children()) == before
    assert not proxy_home.exists()


@pytest.mark.parametrize("address", BAD_ADDRESSES)
def test_publisher_refuses_the_bind_addresses_that_the_proxy_refuses(
        running_proxy, monkeypatch, address):
    monkeypatch.setenv("ORVANE_MSG_PROXY_ADDRESS", address)
    with pytest.raises(ValueError, match=re.escape("ORVANE_MSG_PROXY_ADDRESS={!r}".format(address))):
        CommonMsgPublisher(proxy_info=running_proxy)


LIMITED_PROXY = ("import resource; resource.setrlimit(resource.RLIMIT_NOFILE, ({}, {})); "
                 + RUN_PROXY)


def test_proxy_holds_more_connections_than_the_soft_descriptor_limit_it_started_with(
        tmp_path, ctx):
    # A proxy out of descriptors accepts no one: ZeroMQ's I/O thread spins on
    # the listening socket, and no new peer gets in.
    soft, hard = 128, 1024
    own_hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    if own_hard != resource.RLIM_INFINITY and own_hard < hard:
        pytest.skip("this process may not open {} descriptors".format(hard))
    child, info = launch_proxy(tmp_path, code=LIMITED_PROXY.format(soft, hard))
    held = []
    try:
        for _ in range(3 * soft):
            try:
                held.append(socket.create_connection(("127.0.0.1", info["inbound_port"]),
                                                     timeout=5))
            except socket.timeout:
                pytest.fail("the proxy took no connection after {}".format(len(held)))
        proxy_process = psutil.Process(child.pid)
        deadline = time.monotonic() + WAIT_S
        while proxy_process.num_fds() < len(held):
            assert time.monotonic() < deadline, "the proxy holds only {} descriptors".format(
                proxy_process.num_fds())
            time.sleep(0.05)
        sub = sub_socket(ctx, info, b"late")
        pub = pub_socket(ctx, info)
        wait_until_relayed(ctx, info, pub, [sub])
        pub.send_multipart([b"late", b"joined"])
        assert receive(sub, b"late", 1) == [[b"joined"]]
        assert idle_processor_seconds(child.pid) < 0.2
    finally:
        for connection in held:
            connection.close()
        end(child)


BROKEN_ECHO = """
from orvane.messaging.proxy import MessagingProxy
class BrokenEcho(MessagingProxy):
    def sync_worker(self):
        raise RuntimeError("echo socket refused")
BrokenEcho("broken").execute()
"""


def test_record_says_minus_one_when_the_echo_never_binds(tmp_path, ctx):
    child, info = launch_proxy(tmp_path, code=BROKEN_ECHO, stderr=subprocess.PIPE)
    try:
        assert info["sync_port"] == -1
        # The forwarder runs on without its echo thread.
        assert listening(child.pid) == sorted(
            ("127.0.0.1", info[k]) for k in ("inbound_port", "outbound_port"))
    finally:
        end(child)
    assert "echo socket refused" in child.stderr.read()
    child.stderr.close()


@pytest.mark.parametrize("frames", [
    [b"sync"],
    [b""],
    [bytes(range(256))],
    [b"x" * LONGEST_ECHO],
    [b"two", b"frames"],
    [b"f"] * ECHO_FRAMES,
    [b"x" * (LONGEST_ECHO // 2)] * 2,
])
def test_echo_port_returns_every_request_unchanged(running_proxy, ctx, frames):
    assert echo(ctx, running_proxy, frames) == frames
    # The echo thread still serves after any request.
    assert echo(ctx, running_proxy, [b"again"]) == [b"again"]


@pytest.mark.parametrize("frames", [
    [b"x" * (LONGEST_ECHO // 2), b"x" * (LONGEST_ECHO // 2 + 1)],
    [b"f"] * (ECHO_FRAMES + 1),
], ids=["long request", "many frames"])
def test_echo_port_answers_a_request_over_its_bounds_with_an_empty_frame(
        running_proxy, ctx, frames):
    assert echo(ctx, running_proxy, frames) == [b""]
    assert echo(ctx, running_proxy, [b"again"]) == [b"again"]


def test_echo_port_disconnects_a_peer_that_sends_a_longer_frame(running_proxy, ctx):
    peer = WirePeer(running_proxy["sync_port"], b"REQ")
    peer.send(b"", more=True)
    peer.send(b"x" * (LONGEST_ECHO + 1))
    assert peer.refused(WAIT_S)
    assert echo(ctx, running_proxy, [b"again"]) == [b"again"]
