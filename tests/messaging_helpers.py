"""Helpers of the messaging tests: proxy processes in private temporary directories."""

import json
import os
import pathlib
import socket
import struct
import subprocess
import sys
import time

import pytest
import zmq

ADDRESS_VARIABLE = "ORVANE_MSG_PROXY_ADDRESS"
WAIT_S = 30  # upper bound of every wait on a process or socket


def proxy_env(tmpdir, **extra):
    """Environment of a child whose temporary directory is ``tmpdir``."""
    env = {k: v for k, v in os.environ.items() if k != ADDRESS_VARIABLE}
    env.update(TMPDIR=str(tmpdir), **extra)
    return env


def helper_env():
    """Environment of a child that imports these helpers."""
    return dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))


RUN_PROXY = "from orvane.messaging.proxy import create_and_run_proxy; create_and_run_proxy()"


def launch_proxy(tmpdir, code=RUN_PROXY, stderr=None, **extra_env):
    """Runs a proxy (``code``) in a child; returns it with its info record."""
    info_file = pathlib.Path(tmpdir) / "orvane" / "msgproxy.json"
    # SIGINT ends the proxy as it would from a terminal, also where the test
    # command itself was started with it ignored (which its children inherit).
    code = "import signal; signal.signal(signal.SIGINT, signal.default_int_handler)\n" + code
    child = subprocess.Popen([sys.executable, "-c", code], env=proxy_env(tmpdir, **extra_env),
                             stderr=stderr, text=True)
    deadline = time.monotonic() + WAIT_S
    while not (info_file.exists() and info_file.stat().st_size):
        if child.poll() is not None or time.monotonic() > deadline:
            child.kill()
            child.wait(WAIT_S)
            pytest.fail("the proxy wrote no info file (exit status {})".format(child.returncode))
        time.sleep(0.02)
    return child, json.loads(info_file.read_text(encoding="utf-8"))


def end(child):
    child.terminate()
    child.wait(WAIT_S)


def endpoint(port):
    return "tcp://127.0.0.1:{}".format(port)


def echo(ctx, info, frames):
    """Sends one request to the echo port and returns the reply."""
    req = ctx.socket(zmq.REQ)
    req.linger = 0
    req.connect(endpoint(info["sync_port"]))
    req.send_multipart(frames)
    assert req.poll(WAIT_S * 1000), "the echo port did not answer"
    reply = req.recv_multipart()
    req.close()
    return reply


def sub_socket(ctx, info, *topics):
    sub = ctx.socket(zmq.SUB)
    sub.rcvhwm = 0  # the test reads after the burst: keep everything
    sub.connect(endpoint(info["inbound_port"]))
    for topic in topics + (probe_topic(sub),):
        sub.subscribe(topic)
    return sub


def pub_socket(ctx, info):
    pub = ctx.socket(zmq.PUB)
    pub.sndhwm = 0
    pub.connect(endpoint(info["outbound_port"]))
    return pub


PROBE = b"probe."


def probe_topic(sub):
    # One of its own, subscribed after its topics: the proxy hands a
    # subscriber's subscriptions on in order, and only the first of equal ones,
    # so the publisher has its topics once it has its probe topic.
    return PROBE + str(id(sub)).encode() + b"."


def wait_until_relayed(ctx, info, pub, subs):
    """Returns once every subscriber hears the publisher through the proxy.

    The echo proves the proxy is up; subscriptions then still have to travel
    through it to the publisher, so probes go out until each subscriber has one.
    """
    assert echo(ctx, info, [b"sync"]) == [b"sync"]
    pending = list(subs)
    deadline = time.monotonic() + WAIT_S
    while pending:
        assert time.monotonic() < deadline, "the proxy relayed no probe"
        for sub in pending:
            pub.send_multipart([probe_topic(sub), b""])
        pending = [s for s in pending if not s.poll(20)]


def receive(sub, topic, count):
    """The next ``count`` messages of ``topic``, probes skipped."""
    got = []
    while len(got) < count:
        assert sub.poll(WAIT_S * 1000), "relay stopped after {} messages".format(len(got))
        frames = sub.recv_multipart()
        if not frames[0].startswith(PROBE):
            assert frames[0] == topic
            got.append(frames[1:])
    return got


class WirePeer(object):
    """A peer that speaks the wire protocol itself: ZeroMQ's own sockets keep
    their subscriptions, and one of a long topic crashes them when closed."""

    def __init__(self, port, socket_type=b"SUB"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_S)
        ready = b"\x05READY\x0bSocket-Type" + struct.pack(">I", len(socket_type)) + socket_type
        greeting = b"\xff" + bytes(8) + b"\x7f\x03\x00" + b"NULL".ljust(20, b"\0") + bytes(32)
        self.sock.sendall(greeting + b"\x04" + bytes([len(ready)]) + ready)
        # The proxy's greeting and READY: a message that comes before the
        # proxy has sent its own READY is a protocol error, which would end
        # the connection before any bound is put to the test.
        self._take(64)
        flags = self._take(1)[0]
        size = self._take(8 if flags & 0x02 else 1)
        self._take(int.from_bytes(size, "big"))

    def _take(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("the proxy ended the handshake")
            data += chunk
        return data

    @staticmethod
    def frame(data, more=False):
        """One frame as the wire carries it."""
        return bytes([0x02 | more]) + struct.pack(">Q", len(data)) + data

    def send(self, frame, more=False, times=1):
        """Sends one frame, or ``times`` alike; False when the proxy has ended the connection."""
        return self.send_bytes(self.frame(frame, more) * times)

    def send_bytes(self, data):
        try:
            self.sock.sendall(data)
        except (ConnectionResetError, BrokenPipeError):
            return False
        return True

    def refused(self, wait_s):
        """Whether the proxy ends the connection within ``wait_s`` seconds."""
        self.sock.settimeout(wait_s)
        try:
            while self.sock.recv(65536):
                pass
        except (socket.timeout, ConnectionResetError) as exc:
            return isinstance(exc, ConnectionResetError)
        finally:
            self.sock.close()
        return True
