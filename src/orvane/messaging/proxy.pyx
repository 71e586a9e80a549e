"""Publish/subscribe forwarder in a process of its own, advertised by an info file.

Subscribers connect to the XPUB port ("inbound_port"), publishers to the XSUB
port ("outbound_port"); the REP port ("sync_port") echoes every request so that
a peer can make sure the proxy is reachable.
"""

import ipaddress
import json
import multiprocessing
import os
import re
import stat
import tempfile
import threading
import time

import psutil
import zmq

from cpython.exc cimport PyErr_CheckSignals
from libc cimport errno
from libc.stdint cimport uintptr_t

from orvane cimport core

from orvane.messaging import (
    LARGE_BYTES, LARGEST_MESSAGE, LONGEST_SUBSCRIPTION, QUEUE_LENGTH, SUBSCRIPTION_BYTES,
    SUBSCRIPTION_QUEUE)
from orvane.utilities.task import Task

MSG_PROXY_DIR = os.path.join(tempfile.gettempdir(), "orvane")


def _check_own_directory(path):
    """Refuses a directory that another user owns or may write to.

    The temporary directory is shared: whoever controls "orvane" in it could
    swap the info file and so steer the stopper and every peer.
    """
    if not hasattr(os, "geteuid"):
        return
    info = os.lstat(path)
    if (not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid()
            or info.st_mode & (stat.S_IWGRP | stat.S_IWOTH)):
        raise PermissionError(
            "The messaging proxy directory {!r} is not a directory of this user that only "
            "its owner may write to (owner uid {}, mode {:o}); remove it or let TMPDIR name "
            "another temporary directory.".format(path, info.st_uid, stat.S_IMODE(info.st_mode)))


# A directory made meanwhile by another process is fine; a file of that name is not.
os.makedirs(MSG_PROXY_DIR, exist_ok=True)
_check_own_directory(MSG_PROXY_DIR)
MSG_PROXY_INFO_FILE = os.path.join(MSG_PROXY_DIR, "msgproxy.json")

# The sockets listen on loopback only unless this variable names another
# address ("*" for every interface): test output must not reach, and events
# must not come from, other hosts unless the user asks for it.
_BIND_ADDRESS_VARIABLE = "ORVANE_MSG_PROXY_ADDRESS"
_DEFAULT_BIND_ADDRESS = "127.0.0.1"

# What the proxy keeps is bounded by size (see orvane.messaging and the
# forwarding loop in core/): a topic message passes with two frames at most,
# each of LARGEST_MESSAGE bytes at most (a publisher that sends a longer frame
# is disconnected); every frame over a few bytes is shared by the subscribers'
# queues and counted against one budget of LARGE_BYTES, and each subscriber's
# queue holds QUEUE_LENGTH messages at most, far above ZeroMQ's default of
# 1000 so that a burst of test events outruns no subscriber. Subscriptions
# pass with one frame of LONGEST_SUBSCRIPTION bytes at most (a subscriber that
# sends a longer one is disconnected before ZeroMQ files it: very long topics
# overflow its stack when the subscriber leaves); the publishers' queues hold
# SUBSCRIPTION_QUEUE of them each and their frames count against a budget of
# SUBSCRIPTION_BYTES. The proxy decodes at most _PUBLISHER_QUEUE messages of
# each publisher ahead of the forwarder, which passes them on as they come
# (fewer would slow the relay down).
_PUBLISHER_QUEUE = 128
# Messages handled in one direction before the forwarder looks at the other.
_BATCH = 1000

# Waits of the starter, seconds.
_TIMEOUT = 6
_SYNC_BIND_WAIT = 2.0

# The recorded start is a local time to the second; psutil's creation time is
# derived from the boot time, itself whole seconds.
_START_TIME_SLACK = 2.0

_STOP_FAILED = ("stop_messaging_proxy(): There is not message proxy file or "
                "there is no message proxy process.")

# A fresh interpreter: the proxy inherits no threads, locks or sockets of
# its starter, and behaves alike on every platform.
_START_METHOD = "spawn"


def _bind_address():
    """The address to listen on: "*" or one IPv4 address, checked before any use.

    An interface name, an IPv6 address or an endpoint would bind where no
    publisher of this package connects, or fail inside the proxy process.
    """
    value = os.environ.get(_BIND_ADDRESS_VARIABLE, "")
    address = value.strip()
    if not address:
        return _DEFAULT_BIND_ADDRESS
    if address != "*":
        try:
            ipaddress.IPv4Address(address)
        except ValueError:
            raise ValueError(
                "{}={!r} is not a bind address of the messaging proxy: give '*' for every "
                "interface or one IPv4 address such as 192.0.2.7.".format(
                    _BIND_ADDRESS_VARIABLE, value)) from None
    return address


def _bind_endpoint():
    return "tcp://" + _bind_address()


def _write_info_file(text):
    """Replaces the info file at once, so a reader never meets it partial."""
    data = text.encode("utf-8")
    _check_own_directory(MSG_PROXY_DIR)
    fd, tmp_path = tempfile.mkstemp(prefix=".msgproxy-", suffix=".tmp", dir=MSG_PROXY_DIR)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            # On the open file: a path may meanwhile name something else.
            os.fchmod(f.fileno(), 0o644)
            os.fsync(f.fileno())
        os.replace(tmp_path, MSG_PROXY_INFO_FILE)
    except BaseException:
        try:
            os.unlink(tmp_path)
        except OSError:
            pass
        raise


class MessagingProxy(Task):
    """The forwarder and its echo thread; ``execute()`` runs it for good."""

    def __init__(self, name):
        super().__init__(name=name)
        self.inbound_port = -1
        self.outbound_port = -1
        self.sync_port = -1
        self.ctx = zmq.Context()
        self._inbound_sock = None
        self._outbound_sock = None
        self.sync_port_update = threading.Event()

    def _setup_zmq(self):
        endpoint = _bind_endpoint()
        self._inbound_sock = self.ctx.socket(zmq.XPUB)
        self._inbound_sock.sndhwm = QUEUE_LENGTH
        self._inbound_sock.maxmsgsize = LONGEST_SUBSCRIPTION
        self.inbound_port = self._inbound_sock.bind_to_random_port(endpoint)
        self._outbound_sock = self.ctx.socket(zmq.XSUB)
        # A publisher that sends a longer frame is disconnected.
        self._outbound_sock.maxmsgsize = LARGEST_MESSAGE
        self._outbound_sock.rcvhwm = _PUBLISHER_QUEUE
        self._outbound_sock.sndhwm = SUBSCRIPTION_QUEUE
        self.outbound_port = self._outbound_sock.bind_to_random_port(endpoint)

    def sync_worker(self):
        sock = self.ctx.socket(zmq.REP)
        self.sync_port = sock.bind_to_random_port(_bind_endpoint())
        self.sync_port_update.set()
        while True:
            # Echo every frame: a multi-frame request must not put the REP
            # socket out of step and end the thread.
            sock.send_multipart(sock.recv_multipart())

    def execute(self):
        self._setup_zmq()
        threading.Thread(target=self.sync_worker, name="Messaging proxy sync thread",
                         daemon=True).start()
        self.sync_port_update.wait(_SYNC_BIND_WAIT)
        record = {
            "proxy_id": self.get_id(),
            "proxy_pid": os.getpid(),
            "parent_pid": os.getppid(),
            "start_time": time.strftime("%c"),
            "inbound_port": self.inbound_port,
            "outbound_port": self.outbound_port,
            "sync_port": self.sync_port,
        }
        _write_info_file(json.dumps(record, indent=4))
        self._forward()

    def _forward(self):
        """Topic messages to the subscribers, subscriptions to the publishers, for ever.

        ZeroMQ's own forwarder bounds a subscriber's queue by count alone and
        passes messages of any number of frames; this one, as fast, holds each
        direction to the frames of the protocol and to a budget of bytes.
        """
        cdef core.ProxyApi api = _libzmq_api()
        cdef void* subscribers = <void*><uintptr_t>self._inbound_sock.underlying
        cdef void* publishers = <void*><uintptr_t>self._outbound_sock.underlying
        cdef core.ProxyBounds topics = core.ProxyBounds(core.kTopicFrames, LARGEST_MESSAGE)
        cdef core.ProxyBounds subscriptions = core.ProxyBounds(
            core.kSubscriptionFrames, LONGEST_SUBSCRIPTION)
        # Never freed: frames still queued at any time refer to them.
        cdef core.ProxyBudget* topic_budget = new core.ProxyBudget(LARGE_BYTES)
        cdef core.ProxyBudget* subscription_budget = new core.ProxyBudget(SUBSCRIPTION_BYTES)
        cdef int batch = _BATCH
        cdef int error
        while True:
            with nogil:
                error = core.forward(api, subscribers, publishers, topics, topic_budget[0],
                                     subscriptions, subscription_budget[0], batch)
            if error != errno.EINTR:
                raise zmq.ZMQError(error)
            # Interrupted by a signal: its Python handler runs here.
            PyErr_CheckSignals()


cdef core.ProxyApi _libzmq_api() except *:
    """The functions of the libzmq that pyzmq loaded, for the forwarder's loop without the GIL."""
    import ctypes
    import zmq.backend.cython._zmq as backend
    lib = ctypes.CDLL(backend.__file__)
    cdef uintptr_t addresses[12]
    assert core.kApiSize == 12
    for i in range(core.kApiSize):
        name = (<bytes>core.kApiNames[i]).decode("ascii")
        addresses[i] = ctypes.cast(getattr(lib, name), ctypes.c_void_p).value
    return core.make_api(addresses)


def create_and_run_proxy():
    MessagingProxy("Orvane Global Messaging Proxy").execute()


def _timed_test(condition):
    # One look, then one more after the full wait; the outcome is not used.
    if not condition():
        time.sleep(_TIMEOUT)
        condition()


def _info_file_written():
    return os.path.exists(MSG_PROXY_INFO_FILE) and os.path.getsize(MSG_PROXY_INFO_FILE) > 0


def start_messaging_proxy():
    _bind_address()
    process = multiprocessing.get_context(_START_METHOD).Process(target=create_and_run_proxy)
    process.daemon = True
    process.start()
    _timed_test(_info_file_written)
    if os.path.exists(MSG_PROXY_INFO_FILE):
        info = get_msg_proxy_info()
        proxy_pid = info["proxy_pid"]
        parent_pid = info["parent_pid"]
        _timed_test(lambda: psutil.pid_exists(proxy_pid) and os.getpid() == parent_pid)


# "%c" of the C locale, which a proxy in a fresh interpreter writes whatever
# the locale of the process that stops it.
_C_LOCALE_TIME = re.compile(
    r"[A-Z][a-z]{2} ([A-Z][a-z]{2}) +(\d{1,2}) (\d\d):(\d\d):(\d\d) (\d{4})")
_C_LOCALE_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def _latest_reading(fields):
    """Seconds since the epoch of a local date and time, the later reading when ambiguous.

    When clocks go back an hour, the local times of that hour occur twice;
    the record does not say which one it was, and the later reading is the
    one that accepts the proxy in either case.
    """
    readings = []
    for isdst in (0, 1):
        seconds = time.mktime(fields + (0, 0, isdst))
        if time.localtime(seconds)[:6] == fields:
            readings.append(seconds)
    # A time that the clock skipped: the library's own reading.
    return max(readings) if readings else time.mktime(fields + (0, 0, -1))


def _recorded_time(text):
    """Seconds since the epoch of a recorded local start time."""
    match = _C_LOCALE_TIME.fullmatch(text)
    if match is not None and match.group(1) in _C_LOCALE_MONTHS:
        month, day, hour, minute, second, year = match.groups()
        return _latest_reading((int(year), _C_LOCALE_MONTHS.index(month) + 1, int(day),
                                int(hour), int(minute), int(second)))
    # A proxy run in a process of this process's locale.
    return _latest_reading(tuple(time.strptime(text, "%c")[:6]))


def _recorded_proxy(info):
    """The process the record names, only when it is that proxy."""
    process = psutil.Process(info["proxy_pid"])
    if process.status() == psutil.STATUS_ZOMBIE:
        raise LookupError("the proxy has ended")
    if process.ppid() != info["parent_pid"]:
        raise LookupError("the process has another parent than the recorded one")
    # Whatever holds the pid now was created before the record was written
    # only if it is the proxy that wrote it: a pid is not reused while alive.
    recorded = _recorded_time(info["start_time"])
    if process.create_time() > recorded + _START_TIME_SLACK:
        raise LookupError("the process was created after the record")
    # A record can be forged: the process must also be a proxy, listening on
    # both ports of the record, which no other process can hold at once.
    ports = {info["inbound_port"], info["outbound_port"]}
    if len(ports) != 2:
        raise LookupError("the record does not name two ports")
    listening = {c.laddr[1] for c in process.net_connections(kind="tcp")
                 if c.status == psutil.CONN_LISTEN}
    if not ports <= listening:
        raise LookupError("the process does not listen on the ports of the record")
    return process


def stop_messaging_proxy():
    try:
        _recorded_proxy(get_msg_proxy_info()).terminate()
    except Exception:
        print(_STOP_FAILED)


def get_msg_proxy_info():
    # Plain Exceptions with these very texts: callers match them.
    if not os.path.exists(MSG_PROXY_INFO_FILE):
        raise Exception("get_msg_proxy_info(): There is no proxy info file '{0}'.".format(
            MSG_PROXY_INFO_FILE))
    try:
        with open(MSG_PROXY_INFO_FILE, encoding="utf-8") as f:
            info = json.loads(f.read())
    except Exception as exc:
        raise Exception("There was error while trying to read proxy info from file: '{0}'.".format(
            exc)) from exc
    if info is not None and not isinstance(info, dict):
        raise TypeError("Expected %.16s, got %.200s" % ("dict", type(info).__name__))
    return info
