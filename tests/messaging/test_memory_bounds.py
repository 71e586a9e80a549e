"""What the publisher and the proxy keep for a peer that does not keep up is bounded by size."""

import json
import signal
import socket
import struct
import subprocess
import sys
import time

import psutil
import pytest
import zmq

from messaging_helpers import WAIT_S, end, endpoint, launch_proxy, proxy_env, sub_socket
from orvane.messaging import LARGE_BYTES, LARGEST_MESSAGE, CommonMsgPublisher
from orvane.messaging.topics import MsgType

MIB = 2 ** 20
# Far more than the bounds allow, far less than an unbounded queue would take.
FLOOD = 600
# Growth allowed on top of LARGE_BYTES: the queue of small messages and the
# allocator's own share.
SLACK = 160 * MIB


def rss(pid):
    return psutil.Process(pid).memory_info().rss


def marked_publisher(ctx, info):
    """A reader of the topic "mark" and a publisher whose messages reach it:
    once a probe comes through, every subscription made before has too."""
    reader = sub_socket(ctx, info, b"mark")
    pub = ctx.socket(zmq.PUB)
    pub.sndhwm = 0
    pub.connect(endpoint(info["outbound_port"]))
    deadline = time.monotonic() + WAIT_S
    while not reader.poll(20):
        assert time.monotonic() < deadline, "the proxy relays nothing"
        pub.send_multipart([b"mark", b"probe"])
    return reader, pub


@pytest.fixture
def own_proxy(tmp_path):
    child, info = launch_proxy(tmp_path)
    yield child, info
    end(child)


FROZEN_PROXY_PUBLISHER = """
import json, os, signal, sys, time
import psutil, zmq
from orvane.messaging import CommonMsgPublisher
from orvane.messaging.topics import MsgType

info, count = json.loads(sys.argv[1]), int(sys.argv[2])
ctx = zmq.Context()
sub = ctx.socket(zmq.SUB)
sub.connect("tcp://127.0.0.1:{}".format(info["inbound_port"]))
sub.subscribe(b"")
publisher = CommonMsgPublisher(proxy_info=info)
# Once a message comes through, the subscription has reached the publisher:
# from then on it queues what it cannot hand over.
while not sub.poll(20):
    publisher.publish_msg(MsgType.MSG_TEST_IDE_RUN, "probe")
os.kill(info["proxy_pid"], signal.SIGSTOP)
text = "x" * 2 ** 20
before = psutil.Process().memory_info().rss
for _ in range(count):
    publisher.publish_msg(MsgType.MSG_TEST_IDE_RUN_REPORT, text)
print(psutil.Process().memory_info().rss - before)
sys.stdout.flush()
os._exit(0)
"""


def test_publisher_to_a_frozen_proxy_keeps_a_bounded_size(tmp_path, own_proxy):
    child, info = own_proxy
    try:
        run = subprocess.run(
            [sys.executable, "-c", FROZEN_PROXY_PUBLISHER, json.dumps(info), str(FLOOD)],
            env=proxy_env(tmp_path), capture_output=True, text=True, timeout=WAIT_S * 4)
    finally:
        child.send_signal(signal.SIGCONT)
    assert run.returncode == 0, run.stderr
    assert int(run.stdout) < LARGE_BYTES + SLACK


def test_proxy_keeps_a_bounded_size_for_a_subscriber_that_never_reads(own_proxy, ctx):
    child, info = own_proxy
    stalled = ctx.socket(zmq.SUB)
    stalled.rcvhwm = 1
    stalled.connect(endpoint(info["inbound_port"]))
    stalled.subscribe(b"big")
    reader, pub = marked_publisher(ctx, info)
    time.sleep(0.2)  # the stalled subscription has come through by now too
    while reader.poll(0):
        reader.recv_multipart()

    before = rss(child.pid)
    body = b"x" * MIB
    for _ in range(FLOOD):
        pub.send_multipart([b"big", body], copy=False)
    pub.send_multipart([b"mark", b"after"])
    # The reader is not held up by the stalled one, and everything before its
    # marker has gone through the proxy.
    assert reader.poll(WAIT_S * 1000)
    assert reader.recv_multipart() == [b"mark", b"after"]
    assert rss(child.pid) - before < LARGE_BYTES + SLACK


def test_large_and_many_messages_reach_a_reading_subscriber(running_proxy, ctx):
    sub = sub_socket(ctx, running_proxy, MsgType.MSG_TEST_IDE.value.encode())
    publisher = CommonMsgPublisher(proxy_info=running_proxy)
    run = MsgType.MSG_TEST_IDE_RUN
    deadline = time.monotonic() + WAIT_S
    while True:
        assert time.monotonic() < deadline, "the proxy relays nothing"
        publisher.publish_msg(run, "probe")
        if sub.poll(20):
            break
    time.sleep(0.1)
    while sub.poll(0):
        sub.recv_multipart()

    # A burst of normal reports, some of them past the size of a copied frame,
    # a collection of many megabytes, and one message too large to send at all.
    texts = ['"{:05d}"'.format(i) + ("y" * 3000 if i % 10 == 0 else "") for i in range(10_000)]
    texts[5000] = "c" * (8 * MIB)
    texts.insert(7000, "z" * (LARGEST_MESSAGE + 1))
    for text in texts:
        publisher.publish_msg(run, text)
    got = []
    while len(got) < len(texts) - 1:
        assert sub.poll(WAIT_S * 1000), "relay stopped after {} messages".format(len(got))
        topic, body = sub.recv_multipart()
        assert topic == run.value.encode()
        got.append(body.decode())
    assert got == texts[:7000] + texts[7001:]
    assert not sub.poll(200)


def peak_rss(pid):
    """The largest resident size that the process has had, bytes."""
    with open("/proc/{}/status".format(pid), encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise LookupError("no peak resident size")


def stalled_subscriber(ctx, info, topic):
    stalled = ctx.socket(zmq.SUB)
    stalled.rcvhwm = 1
    stalled.rcvbuf = 4096
    stalled.connect(endpoint(info["inbound_port"]))
    stalled.subscribe(topic)
    return stalled


def one_message_of_many_frames(ctx, info, pub, reader):
    pub.send_multipart([b"mark"] + [b""] * 300_000, copy=False)


def many_messages_of_many_frames_to_a_stalled_subscriber(ctx, info, pub, reader):
    stalled_subscriber(ctx, info, b"flood")
    frames = [b"flood"] + [b"y" * 2047] * 200
    for _ in range(600):
        pub.send_multipart(frames, copy=False)


def two_frame_messages_to_a_stalled_subscriber(ctx, info, pub, reader):
    stalled_subscriber(ctx, info, b"flood")
    body = b"z" * 2047
    for _ in range(60_000):
        pub.send_multipart([b"flood", body])


class WirePeer(object):
    """A peer that speaks the wire protocol itself: ZeroMQ's own sockets keep
    their subscriptions, and one of a long topic crashes them when closed."""

    def __init__(self, port, socket_type=b"SUB"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_S)
        ready = b"\x05READY\x0bSocket-Type" + struct.pack(">I", len(socket_type)) + socket_type
        greeting = b"\xff" + bytes(8) + b"\x7f\x03\x00" + b"NULL".ljust(20, b"\0") + bytes(32)
        self.sock.sendall(greeting + b"\x04" + bytes([len(ready)]) + ready)

    def send(self, frame, more=False):
        """Sends one frame; False when the proxy has ended the connection."""
        try:
            self.sock.sendall(bytes([0x02 | more]) + struct.pack(">Q", len(frame)) + frame)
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


def long_subscriptions(ctx, info, pub, reader):
    peer = WirePeer(info["inbound_port"])
    sent = all(peer.send(b"\x01" + bytes([65 + n]) * (2 * MIB)) for n in range(4))
    assert peer.refused(5) or not sent


def large_messages_towards_a_publisher_that_does_not_read(ctx, info, pub, reader):
    stopped = WirePeer(info["outbound_port"], b"PUB")
    peer = WirePeer(info["inbound_port"], b"XSUB")
    body = b"u" * (32 * MIB)
    sent = all(peer.send(body) for _ in range(4))
    assert peer.refused(5) or not sent
    stopped.sock.close()


def a_subscriber_of_a_long_topic_leaving(ctx, info, pub, reader):
    # A publisher that sees the subscriptions reaching it: with no bound, the
    # long one reaches it before its subscriber leaves.
    watcher = ctx.socket(zmq.XPUB)
    watcher.connect(endpoint(info["outbound_port"]))
    time.sleep(0.1)
    peer = WirePeer(info["inbound_port"])
    topic = b"t" * (128 * 1024)
    peer.send(b"\x01" + topic)
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline and watcher.poll(100):
        if watcher.recv() == b"\x01" + topic:
            break
    peer.refused(1)


# Each attack with the growth of the proxy's resident size that it may cause:
# the large-frame budget where the messages pass the bounds, else what one
# message costs while it arrives, with the allocator's own share.
ATTACKS = [
    (one_message_of_many_frames, 96 * MIB),
    (many_messages_of_many_frames_to_a_stalled_subscriber, 64 * MIB),
    (two_frame_messages_to_a_stalled_subscriber, LARGE_BYTES + SLACK),
    (long_subscriptions, 64 * MIB),
    (large_messages_towards_a_publisher_that_does_not_read, 64 * MIB),
    (a_subscriber_of_a_long_topic_leaving, 64 * MIB),
]


@pytest.mark.parametrize("attack, bound", ATTACKS, ids=[a.__name__ for a, _ in ATTACKS])
def test_proxy_stays_bounded_and_relaying_under_attack(own_proxy, ctx, attack, bound):
    child, info = own_proxy
    reader, pub = marked_publisher(ctx, info)
    while reader.poll(200):
        reader.recv_multipart()

    before = rss(child.pid)
    attack(ctx, info, pub, reader)
    # Everything before the marker has gone through the proxy once it arrives;
    # no message of more frames than topic and body is passed on.
    deadline = time.monotonic() + WAIT_S
    while True:
        assert child.poll() is None, "the proxy ended ({})".format(child.returncode)
        assert time.monotonic() < deadline, "the proxy relays nothing after the attack"
        pub.send_multipart([b"mark", b"after"])
        if reader.poll(100):
            break
    while reader.poll(200):
        assert reader.recv_multipart() == [b"mark", b"after"]
    peak = peak_rss(child.pid)
    print("{}: proxy resident size {:.0f} MiB before, {:.0f} MiB at peak (bound: {:.0f} MiB "
          "more)".format(attack.__name__, before / MIB, peak / MIB, bound / MIB))
    assert child.poll() is None
    assert peak - before < bound
