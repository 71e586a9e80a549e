"""Publish/subscribe forwarder in a process of its own, advertised by an info file.

Subscribers connect to the XPUB port ("inbound_port"), publishers to the XSUB
port ("outbound_port"); the echo port ("sync_port") answers every small request
with its own bytes so that a peer can make sure the proxy is reachable.
"""

import calendar
import contextlib
import json
import math
import multiprocessing
import multiprocessing.connection
import os
import re
import signal
import socket
import stat
import tempfile
import threading
import time

import psutil
import zmq

try:
    import fcntl
except ImportError:  # Windows
    fcntl = None
try:
    import resource
except ImportError:  # Windows
    resource = None

from cpython.exc cimport PyErr_CheckSignals
from libc cimport errno
from libc.stdint cimport uintptr_t
from libcpp.vector cimport vector

from orvane cimport core

from orvane.messaging import (
    ECHO_FRAMES, LARGE_BYTES, LARGEST_MESSAGE, LONGEST_ECHO, LONGEST_SUBSCRIPTION, QUEUE_LENGTH,
    SUBSCRIPTION_BYTES, SUBSCRIPTION_QUEUE, TOPIC_BYTES, checked_bind_address)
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


def _make_own_directory(path):
    """Creates ``path`` with the mode that the check requires, whatever the umask.

    The default mode under a umask such as 002 lets the group write, which
    the check refuses. A directory that is there already, made by anyone
    (another process meanwhile included), is left for the check to judge;
    a file of that name is an error.
    """
    parent = os.path.dirname(path)
    if parent:
        os.makedirs(parent, exist_ok=True)
    try:
        # Neither group nor others may write, whatever the umask takes away.
        os.mkdir(path, 0o755)
    except FileExistsError:
        if not os.path.isdir(path):
            raise
        return
    if not hasattr(os, "geteuid"):
        return
    # The umask may also have taken the owner's own bits: give them back, on
    # the directory just made (opened without following a link, and only when
    # it is this user's), never on whatever the path names meanwhile.
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        info = os.fstat(fd)
        mode = stat.S_IMODE(info.st_mode)
        if info.st_uid == os.geteuid() and mode & stat.S_IRWXU != stat.S_IRWXU:
            os.fchmod(fd, mode | stat.S_IRWXU)
    finally:
        os.close(fd)


_make_own_directory(MSG_PROXY_DIR)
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
# 1000 so that a burst of test events outruns no subscriber. Towards the
# publishers go subscriptions alone, each of LONGEST_SUBSCRIPTION bytes at most
# with its leading byte (a subscriber that sends a much longer frame is
# disconnected before ZeroMQ files it: very long topics overflow its stack when
# the subscriber leaves), each topic once and never a cancel: those that fit
# TOPIC_BYTES, then the subscription to every topic. The publishers' queues
# hold SUBSCRIPTION_QUEUE of them each and their frames count against a budget
# of SUBSCRIPTION_BYTES. The proxy
# decodes at most _PUBLISHER_QUEUE messages of each publisher ahead of the
# forwarder, which passes them on as they come (fewer would slow the relay
# down), and _SUBSCRIBER_QUEUE of each subscriber: ZeroMQ moves what a
# subscriber sends out of that queue into one of its own without bound each
# time the forwarder looks, so a small queue is what keeps a flood of them
# from piling up.
_PUBLISHER_QUEUE = 128
_SUBSCRIBER_QUEUE = 4
# A subscriber of ZeroMQ 4.3 sends a subscription as a SUBSCRIBE command, whose
# frame carries the command's name ("\x09SUBSCRIBE", 10 bytes) where the frame
# that the subscribers' socket hands over has one byte: the longest frame that
# the socket takes lets every topic of LONGEST_SUBSCRIPTION - 1 bytes through
# in either form.
_SUBSCRIBE_COMMAND_EXTRA = 9
# Echo requests and answers queued for each peer of the echo port: a peer
# that sends without reading loses the answers beyond these.
_ECHO_QUEUE = 4
# Messages handled in one direction before the forwarder looks at the other.
_BATCH = 1000
# The forwarder's thread allocates what ZeroMQ's threads free and the other way
# round: with an arena for each thread the allocator keeps what a burst took,
# whose pages one arena can give back. And after a burst, once the forwarder
# has been idle this long (milliseconds), the free pages go back to the system.
_ARENAS = 1
_IDLE_MS = 250
# The forwarder is never idle while messages keep coming, and never sees
# peers that come and go: so every this many seconds, whatever the traffic,
# the free pages go back too while the resident size is this many bytes above
# the least it has had just after giving them back.
_GIVE_BACK_PERIOD_S = 1.0
_GIVE_BACK_GROWTH = 8 * 2 ** 20

# Waits of the starter, seconds.
_TIMEOUT = 6
_SYNC_BIND_WAIT = 2.0

# The recorded start is a local time to the second; psutil's creation time is
# derived from the boot time, itself whole seconds.
_START_TIME_SLACK = 2.0

# A record without "start_timestamp" gives its start as local wall-clock text
# of a zone it does not name; the furthest west of all zones, twelve hours
# behind UTC, reads it as the latest moment.
_WESTMOST_OFFSET = -12 * 3600

_ANOTHER_PROXY = ("Another messaging proxy is running (pid {}, started by process {}); "
                  "use it, or stop it before starting a new one.")

_STOP_FAILED = ("stop_messaging_proxy(): There is not message proxy file or "
                "there is no message proxy process.")

# A fresh interpreter: the proxy inherits no threads, locks or sockets of
# its starter, and behaves alike on every platform.
_START_METHOD = "spawn"


def _bind_address():
    """The address to listen on: "*" or one IPv4 address, checked before any use.

    An interface name, an IPv6 address or an endpoint would bind where no
    publisher of this package connects, or fail inside the proxy process; a
    multicast or the broadcast address would bind where no peer can connect.
    """
    # The publisher of the package connects by the same rule.
    address = checked_bind_address(os.environ.get(_BIND_ADDRESS_VARIABLE, ""))
    return address or _DEFAULT_BIND_ADDRESS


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
        self._inbound_sock.rcvhwm = _SUBSCRIBER_QUEUE
        self._inbound_sock.maxmsgsize = LONGEST_SUBSCRIPTION + _SUBSCRIBE_COMMAND_EXTRA
        self.inbound_port = self._inbound_sock.bind_to_random_port(endpoint)
        self._outbound_sock = self.ctx.socket(zmq.XSUB)
        # A publisher that sends a longer frame is disconnected.
        self._outbound_sock.maxmsgsize = LARGEST_MESSAGE
        self._outbound_sock.rcvhwm = _PUBLISHER_QUEUE
        self._outbound_sock.sndhwm = SUBSCRIPTION_QUEUE
        self.outbound_port = self._outbound_sock.bind_to_random_port(endpoint)

    def sync_worker(self):
        sock = self.ctx.socket(zmq.REP)
        # A peer that sends a longer frame is disconnected; one that sends
        # without reading loses the answers beyond the queue.
        sock.maxmsgsize = LONGEST_ECHO
        sock.rcvhwm = _ECHO_QUEUE
        sock.sndhwm = _ECHO_QUEUE
        self.sync_port = sock.bind_to_random_port(_bind_endpoint())
        self.sync_port_update.set()
        while True:
            # Every request gets an answer, or the REP socket would refuse
            # to read the next one.
            sock.send_multipart(_echo_of_next_request(sock))

    def execute(self):
        _check_libzmq()
        _more_descriptors()
        # Before ZeroMQ's threads start and take arenas of their own.
        core.limit_arenas(_ARENAS)
        self._setup_zmq()
        threading.Thread(target=self.sync_worker, name="Messaging proxy sync thread",
                         daemon=True).start()
        if core.can_give_back_memory():
            # The first look, which the later ones compare with, before any
            # peer knows where to connect.
            core.give_back_grown(_GIVE_BACK_GROWTH)
            threading.Thread(target=_keep_giving_back, name="Messaging proxy memory thread",
                             daemon=True).start()
        self.sync_port_update.wait(_SYNC_BIND_WAIT)
        now = time.time()
        record = {
            "proxy_id": self.get_id(),
            "proxy_pid": os.getpid(),
            "parent_pid": os.getppid(),
            "start_time": time.strftime("%c", time.localtime(now)),
            "inbound_port": self.inbound_port,
            "outbound_port": self.outbound_port,
            "sync_port": self.sync_port,
            # The same moment in seconds since the epoch, which reads alike in
            # every time zone; readers that do not know it pass it by.
            "start_timestamp": now,
        }
        _record_proxy(json.dumps(record, indent=4))
        _tell_starter(("up", None))
        self._forward()

    def _forward(self):
        """Topic messages to the subscribers, subscriptions to the publishers, for ever.

        ZeroMQ's own forwarder bounds a subscriber's queue by count alone and
        passes messages of any number of frames; this one, as fast, passes
        topic messages of two frames within a budget of bytes, and towards the
        publishers each topic's subscription once (within TOPIC_BYTES, then
        every topic) and nothing else, taking the subscribers' frames one by one.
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
        cdef core.ProxyTopicSet* subscribed = new core.ProxyTopicSet(TOPIC_BYTES)
        cdef core.ProxySettings settings
        cdef int error
        settings.batch = _BATCH
        settings.idle = core.give_back_memory
        settings.idle_ms = _IDLE_MS
        wakeup = _SignalWakeup()
        settings.wakeup_fd = wakeup.fileno()
        try:
            while True:
                with nogil:
                    error = core.forward(api, subscribers, publishers, topics, topic_budget[0],
                                         subscriptions, subscription_budget[0], subscribed[0],
                                         settings)
                if error != errno.EINTR:
                    raise zmq.ZMQError(error)
                # A signal came: its Python handler runs here.
                wakeup.clear()
                PyErr_CheckSignals()
        finally:
            wakeup.close()
            del subscribed


def _echo_of_next_request(sock):
    """The frames that answer the next request of the echo port.

    A request of at most ECHO_FRAMES frames and LONGEST_ECHO bytes together
    comes back unchanged, every frame of a multi-frame request included; a
    larger one is read and dropped frame by frame and answered with one empty
    frame, so that it is never held whole a second time.
    """
    answer = []
    size = 0
    more = True
    while more:
        frame = sock.recv()
        more = sock.rcvmore
        if answer is None:
            continue
        size += len(frame)
        if len(answer) == ECHO_FRAMES or size > LONGEST_ECHO:
            answer = None
            continue
        answer.append(frame)
    return [b""] if answer is None else answer


def _more_descriptors():
    """Raises the proxy process's limit of open descriptors to the most it may have.

    Each peer's connection takes one. A listening socket whose next
    connection cannot be accepted for want of a descriptor stays readable,
    and ZeroMQ's I/O thread then spins on it while no new peer gets in.
    """
    if resource is None:
        return
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft == resource.RLIM_INFINITY or soft >= hard:
        return
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    except (ValueError, OSError):
        pass  # a system that caps it lower keeps the limit it gave


class _SignalWakeup(object):
    """A descriptor that turns readable when a signal comes, for the forwarder to poll.

    Python's handlers run only when the forwarder returns; it looks at this
    descriptor whenever it looks at its sockets, also while they are busy.
    Only the main thread receives signals' handlers: elsewhere there is none.
    """

    def __init__(self):
        self._reader = self._writer = None
        self._previous = -1
        if threading.current_thread() is not threading.main_thread():
            return
        self._reader, self._writer = socket.socketpair()
        for sock in (self._reader, self._writer):
            sock.setblocking(False)
        self._previous = signal.set_wakeup_fd(self._writer.fileno(), warn_on_full_buffer=False)

    def fileno(self):
        return -1 if self._reader is None else self._reader.fileno()

    def clear(self):
        """Reads what the signals wrote, before their handlers run: one that
        comes meanwhile wakes the forwarder again."""
        if self._reader is None:
            return
        try:
            while self._reader.recv(4096):
                pass
        except BlockingIOError:
            pass

    def close(self):
        if self._reader is None:
            return
        signal.set_wakeup_fd(self._previous)
        self._reader.close()
        self._writer.close()
        self._reader = self._writer = None


def _keep_giving_back():
    cdef size_t growth = _GIVE_BACK_GROWTH
    while True:
        time.sleep(_GIVE_BACK_PERIOD_S)
        with nogil:
            core.give_back_grown(growth)


def _libzmq():
    """The libzmq that pyzmq loaded: the forwarder calls its functions."""
    import ctypes
    import zmq.backend.cython._zmq as backend
    return ctypes.CDLL(backend.__file__)


def _libzmq_version():
    """The version of the libzmq that pyzmq loaded, as (major, minor, patch)."""
    return zmq.zmq_version_info()


def _check_libzmq():
    """Refuses a libzmq of another release than those whose message and poll
    item the forwarder's own declarations were checked against: it would read
    and write them at the wrong places."""
    major, minor, patch = _libzmq_version()
    if not core.checked_libzmq(major * 10000 + minor * 100 + patch):
        raise RuntimeError(
            "pyzmq {} loaded libzmq {}.{}.{}, but the messaging proxy's forwarder works with "
            "libzmq {} up to, not including, {} only: install a pyzmq that bundles such a "
            "libzmq.".format(zmq.__version__, major, minor, patch,
                             _version_text(core.kOldestLibzmq),
                             _version_text(core.kFirstUncheckedLibzmq)))


def _version_text(version):
    """The text of a version as libzmq counts them: "4.3.4" for 40304."""
    return "{}.{}.{}".format(version // 10000, version // 100 % 100, version % 100)


cdef core.ProxyApi _libzmq_api() except *:
    """The functions of the libzmq that pyzmq loaded, for the forwarder's loop without the GIL."""
    import ctypes
    lib = _libzmq()
    cdef vector[uintptr_t] addresses = vector[uintptr_t](core.kApiSize)
    for i in range(core.kApiSize):
        name = (<bytes>core.kApiNames[i]).decode("ascii")
        addresses[i] = ctypes.cast(getattr(lib, name), ctypes.c_void_p).value
    return core.make_api(addresses.data())


def create_and_run_proxy():
    """Runs a proxy in this process for good.

    In the main thread, an ignored SIGTERM takes its default action again
    first (see _end_on_sigterm); a handler that the caller set stays. In
    another thread the process is the caller's, and so is its disposition.
    """
    if (threading.current_thread() is threading.main_thread()
            and signal.getsignal(signal.SIGTERM) == signal.SIG_IGN):
        _end_on_sigterm()
    MessagingProxy("Orvane Global Messaging Proxy").execute()


def _end_on_sigterm():
    """Lets SIGTERM end this process, whatever it inherited.

    An ignored SIGTERM stays ignored across exec: a proxy started by a
    starter that ignores it (a shell's `trap '' TERM`, a service manager)
    would outlive stop_messaging_proxy(), and the starter's normal exit,
    which terminates its daemon children and waits for them, would wait for
    ever. SIGINT keeps what it inherited: a shell ignores it for background
    jobs on purpose.
    """
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


# In a proxy process of start_messaging_proxy(): the pipe on which it tells
# its starter that it is up, or why it ended.
_starter = None


def _tell_starter(news):
    if _starter is None:
        return
    try:
        _starter.send(news)
    except OSError:
        pass  # the starter has stopped listening


def _run_for_starter(starter):
    """The body of a proxy process made by start_messaging_proxy()."""
    global _starter
    # First: the stop and the starter's exit end this process with SIGTERM,
    # also when the starter's main module, imported here again, set a
    # disposition of its own.
    _end_on_sigterm()
    _starter = starter
    try:
        create_and_run_proxy()
    except BaseException as exc:
        _tell_starter(("failed", "{}: {}".format(type(exc).__name__, exc)))
        raise


def _timed_test(condition, ended=None):
    # One look, then one more after the full wait; the outcome is not used.
    # The wait ends early only when ``ended`` (a process's sentinel) is ready:
    # a proxy process that has died will write no file.
    if not condition():
        if ended is None:
            time.sleep(_TIMEOUT)
        else:
            multiprocessing.connection.wait([ended], _TIMEOUT)
        condition()


def _info_file_written():
    return os.path.exists(MSG_PROXY_INFO_FILE) and os.path.getsize(MSG_PROXY_INFO_FILE) > 0


def _await_proxy(process, news, deadline):
    """Returns once the proxy process is up; raises when it ends or does not come up."""
    reason = None
    while True:
        ready = multiprocessing.connection.wait(
            [news, process.sentinel], max(0.0, deadline - time.monotonic()))
        if news in ready:
            try:
                kind, reason = news.recv()
            except EOFError:
                break  # ended without a word
            if kind == "up":
                return
            break
        if ready:
            break  # ended without a word
        if time.monotonic() >= deadline:
            reason = "it did not come up within {} s".format(2 * _TIMEOUT)
            process.terminate()
            break
    process.join(_TIMEOUT)
    if reason is None:
        code = process.exitcode
        reason = ("it ended with exit status {}".format(code) if code is None or code >= 0
                  else "it was ended by signal {}".format(-code))
    # An earlier record of a proxy that has ended would pass for this one.
    try:
        _forget_dead_record()
    except PermissionError:
        pass  # not this user's directory: nothing in it is touched
    raise RuntimeError("The messaging proxy did not start: {}".format(reason))


def start_messaging_proxy():
    _bind_address()
    running = _live_record()
    if running is not None:
        if running["parent_pid"] == os.getpid():
            return  # this process's proxy runs: the caller goes on with it
        raise RuntimeError(_ANOTHER_PROXY.format(running["proxy_pid"], running["parent_pid"]))
    context = multiprocessing.get_context(_START_METHOD)
    news, child_end = context.Pipe(duplex=False)
    try:
        process = context.Process(target=_run_for_starter, args=(child_end,))
        process.daemon = True
        process.start()
        deadline = time.monotonic() + 2 * _TIMEOUT
        child_end.close()
        _timed_test(_info_file_written, process.sentinel)
        if os.path.exists(MSG_PROXY_INFO_FILE):
            info = get_msg_proxy_info()
            proxy_pid = info["proxy_pid"]
            parent_pid = info["parent_pid"]
            _timed_test(lambda: psutil.pid_exists(proxy_pid) and os.getpid() == parent_pid,
                        process.sentinel)
        _await_proxy(process, news, deadline)
    finally:
        child_end.close()
        news.close()


@contextlib.contextmanager
def _directory_lock():
    """Lets one process at a time look at the record and replace it.

    The lock is the directory's own: it needs no file of its own, and it
    goes with the process that holds it, however that process ends.
    """
    if fcntl is None:
        yield
        return
    _check_own_directory(MSG_PROXY_DIR)
    fd = os.open(MSG_PROXY_DIR, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def _live_record():
    """The record of the info file when the proxy it names runs, else None."""
    try:
        info = get_msg_proxy_info()
        _recorded_proxy(info)
    except Exception:
        return None
    return info


def _record_proxy(text):
    """Writes the info file of this proxy, unless the file names another proxy that runs.

    Two proxies started at once would otherwise both write, and the one
    whose record was replaced would run on with no record naming it.
    """
    with _directory_lock():
        running = _live_record()
        if running is not None:
            raise RuntimeError(_ANOTHER_PROXY.format(running["proxy_pid"],
                                                     running["parent_pid"]))
        _write_info_file(text)


def _forget_dead_record():
    with _directory_lock():
        if _live_record() is None:
            try:
                os.unlink(MSG_PROXY_INFO_FILE)
            except FileNotFoundError:
                pass


def stop_messaging_proxy():
    try:
        _recorded_proxy(get_msg_proxy_info()).terminate()
    except Exception:
        print(_STOP_FAILED)


# "%c" of the C locale, which a proxy in a fresh interpreter writes whatever
# the locale of the process that stops it.
_C_LOCALE_TIME = re.compile(
    r"[A-Z][a-z]{2} ([A-Z][a-z]{2}) +(\d{1,2}) (\d\d):(\d\d):(\d\d) (\d{4})")
_C_LOCALE_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def _recorded_time(text):
    """The latest moment, in seconds since the epoch, that a recorded local start time can be.

    The text does not say in which zone it was written: read in the zone
    furthest west, it is latest, and a proxy created before the record was
    created no later than that, wherever it and its reader ran.
    """
    match = _C_LOCALE_TIME.fullmatch(text)
    if match is not None and match.group(1) in _C_LOCALE_MONTHS:
        month, day, hour, minute, second, year = match.groups()
        fields = (int(year), _C_LOCALE_MONTHS.index(month) + 1, int(day),
                  int(hour), int(minute), int(second))
    else:
        # A proxy run in a process of this process's locale.
        fields = tuple(time.strptime(text, "%c")[:6])
    return calendar.timegm(fields + (0, 0, 0)) - _WESTMOST_OFFSET


def _recorded_start(info):
    """Seconds since the epoch at which the recorded proxy had been created at the latest."""
    if "start_timestamp" not in info:
        # The record of an older proxy: its ports identify the process.
        return _recorded_time(info["start_time"])
    seconds = info["start_timestamp"]
    if (not isinstance(seconds, (int, float)) or isinstance(seconds, bool)
            or not math.isfinite(seconds)):
        raise LookupError("the record's start is no number of seconds")
    return seconds


def _recorded_proxy(info):
    """The process the record names, only when it is that proxy."""
    process = psutil.Process(info["proxy_pid"])
    if process.status() == psutil.STATUS_ZOMBIE:
        raise LookupError("the proxy has ended")
    if process.ppid() != info["parent_pid"]:
        raise LookupError("the process has another parent than the recorded one")
    # Whatever holds the pid now was created before the record was written
    # only if it is the proxy that wrote it: a pid is not reused while alive.
    if process.create_time() > _recorded_start(info) + _START_TIME_SLACK:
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
