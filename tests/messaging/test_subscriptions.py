"""What one subscriber's frames can do to the others: subscriptions, cancels and the frames
around them, as raw peers of the wire protocol and pyzmq sockets send them."""

import signal
import subprocess
import sys
import time

import psutil
import pytest
import zmq

from messaging_helpers import (
    WAIT_S,
    WirePeer,
    endpoint,
    helper_env,
    pub_socket,
)
from orvane.messaging import LONGEST_SUBSCRIPTION, TOPIC_BYTES
from orvane.messaging.topics import MsgType

TEST_IDE = MsgType.MSG_TEST_IDE.value.encode()
RUN = MsgType.MSG_TEST_IDE_RUN.value.encode()
# The longest topic that a subscription may have.
LONGEST_TOPIC = LONGEST_SUBSCRIPTION - 1
MB = 10 ** 6


def subscriber(ctx, info, *topics):
    """A subscriber of ``topics`` alone (the helpers' one adds a probe topic)."""
    sub = ctx.socket(zmq.SUB)
    sub.rcvhwm = 0
    sub.connect(endpoint(info["inbound_port"]))
    for topic in topics:
        sub.subscribe(topic)
    return sub


def watcher(ctx, info):
    """A publisher that shows every subscription and cancel that the proxy sends it."""
    watch = ctx.socket(zmq.XPUB)
    watch.setsockopt(zmq.XPUB_VERBOSER, 1)
    watch.connect(endpoint(info["outbound_port"]))
    return watch


def seen(watch, wait_ms=300):
    """What has reached ``watch`` until nothing more comes for ``wait_ms``."""
    frames = []
    while watch.poll(wait_ms):
        frames.append(watch.recv())
    return frames


def relayed(pub, sub, topic, wait_s=WAIT_S):
    """Seconds until a message of ``topic`` from ``pub`` reaches ``sub``, or None."""
    start = time.monotonic()
    while time.monotonic() - start < wait_s:
        pub.send_multipart([topic, b"probe"])
        if sub.poll(10):
            return time.monotonic() - start
    return None


def drain(sub):
    while sub.poll(100):
        sub.recv_multipart()


def numbered(pub, sub, topic, count):
    """Sends ``count`` numbered messages; the numbers that ``sub`` receives."""
    for i in range(count):
        pub.send_multipart([topic, b"%d" % i])
    got = []
    while len(got) < count and sub.poll(1000):
        frames = sub.recv_multipart()
        if frames[0] == topic and frames[1] != b"probe":
            got.append(int(frames[1]))
    return got


class PyzmqPeer(object):
    """An XSUB socket of pyzmq towards the subscribers' port, sending frames as they are."""

    def __init__(self, ctx, info):
        self.sock = ctx.socket(zmq.XSUB)
        # An XSUB drops what does not fit its queue: every frame sent here must reach the proxy.
        self.sock.sndhwm = 0
        self.sock.connect(endpoint(info["inbound_port"]))
        self.ctx = ctx

    def send(self, *frames):
        self.sock.send_multipart(list(frames))

    def close(self):
        self.sock.close(linger=1000)


class RawPeer(object):
    """A raw ZMTP 3.0 subscriber sending frames as they are."""

    def __init__(self, ctx, info):
        self.peer = WirePeer(info["inbound_port"])

    def send(self, *frames):
        data = b"".join(WirePeer.frame(f, more=i + 1 < len(frames)) for i, f in enumerate(frames))
        assert self.peer.send_bytes(data)

    def close(self):
        self.peer.sock.close()


PEERS = [RawPeer, PyzmqPeer]


def linked(ctx, info, *topics):
    """A publisher, and a subscriber of ``topics`` that hears it."""
    pub = pub_socket(ctx, info)
    sub = subscriber(ctx, info, *topics)
    assert relayed(pub, sub, topics[0]) is not None, "the proxy relays nothing"
    drain(sub)
    return pub, sub


# ------------------------------------------------------------ cancels


def test_a_cancel_from_one_subscriber_silences_no_other(own_proxy, ctx):
    child, info = own_proxy
    watch = watcher(ctx, info)
    pub, sub = linked(ctx, info, TEST_IDE)
    peer = RawPeer(ctx, info)
    # A cancel of a topic that this peer never subscribed, then one of its own.
    peer.send(b"\x00" + TEST_IDE)
    peer.send(b"\x01" + RUN)
    peer.send(b"\x00" + RUN)
    time.sleep(0.2)
    assert numbered(pub, sub, RUN, 100) == list(range(100))
    peer.close()
    time.sleep(0.2)
    assert numbered(pub, sub, RUN, 100) == list(range(100))
    # The publishers have seen each topic once and never a cancel.
    assert seen(watch) == [b"\x01" + TEST_IDE, b"\x01" + RUN]


@pytest.mark.parametrize("make_peer", PEERS, ids=["raw", "pyzmq"])
def test_past_the_topic_limit_the_publishers_send_every_topic(own_proxy, ctx, make_peer):
    child, info = own_proxy
    watch = watcher(ctx, info)
    time.sleep(0.1)
    topics = [b"%059d" % i for i in range(2 * TOPIC_BYTES // (59 + 64))]
    # With room for the subscription to every topic.
    fit = (TOPIC_BYTES - 64) // (59 + 64)
    peer = make_peer(ctx, info)
    for topic in topics:
        peer.send(b"\x01" + topic)
        peer.send(b"\x00" + topic)
    # Each topic that fits the limit once, then the subscription to everything once.
    assert seen(watch, 1000) == [b"\x01" + t for t in topics[:fit]] + [b"\x01"]
    # Subscribers of topics past the limit, and of the catalogue's, receive theirs.
    pub, sub = linked(ctx, info, topics[-1])
    catalogue = subscriber(ctx, info, TEST_IDE)
    assert relayed(pub, catalogue, RUN) is not None
    peer.close()
    assert numbered(pub, sub, topics[-1], 100) == list(range(100))
    assert seen(watch) == []


# ------------------------------------------------------------ frames after the first


@pytest.mark.parametrize("make_peer", PEERS, ids=["raw", "pyzmq"])
def test_a_subscription_in_a_second_frame_reaches_the_publishers(own_proxy, ctx, make_peer):
    child, info = own_proxy
    peer = make_peer(ctx, info)
    peer.send(b"\x02", b"\x01" + TEST_IDE)
    time.sleep(0.2)
    # Its topic, which the subscribers' socket now files, reaches later subscribers.
    pub, sub = linked(ctx, info, TEST_IDE)
    peer.close()
    time.sleep(0.2)
    assert numbered(pub, sub, RUN, 100) == list(range(100))


@pytest.mark.parametrize("make_peer", PEERS, ids=["raw", "pyzmq"])
def test_cancels_in_second_frames_leave_the_catalogue_subscribed(own_proxy, ctx, make_peer):
    child, info = own_proxy
    peer = make_peer(ctx, info)
    # Topics that fill the limit to the byte, with what each one costs.
    for i in range(TOPIC_BYTES // 4096):
        topic = b"%04d" % i * 1008
        peer.send(b"\x01" + topic)
        peer.send(b"\x02", b"\x00" + topic)
    time.sleep(0.2)
    peer.close()
    time.sleep(0.2)
    pub, sub = linked(ctx, info, TEST_IDE)
    assert numbered(pub, sub, RUN, 100) == list(range(100))


@pytest.mark.parametrize("make_peer", PEERS, ids=["raw", "pyzmq"])
def test_a_frame_marked_more_with_nothing_after_it_stops_nothing(own_proxy, ctx, make_peer):
    child, info = own_proxy
    pub, sub = linked(ctx, info, TEST_IDE)
    peer = make_peer(ctx, info)
    peer.send(b"\x01x")
    # The subscribers' socket files the second frame and reports nothing of it:
    # the first one is handed over marked "more", and no frame follows.
    peer.send(b"\x02", b"\x01x")
    peer.send(b"\x02", b"\x02", b"\x01x")
    time.sleep(0.2)
    assert numbered(pub, sub, RUN, 100) == list(range(100))
    # The next subscription of another subscriber goes on as it is.
    other = subscriber(ctx, info, b"other")
    assert relayed(pub, other, b"other", 5) is not None
    peer.close()
    child.send_signal(signal.SIGINT)
    try:
        child.wait(1)
    except subprocess.TimeoutExpired:
        pytest.fail("the proxy did not end within a second of SIGINT")


# ------------------------------------------------------------ churn

CHURNER = """
import sys, time
from messaging_helpers import WirePeer

peer = WirePeer(int(sys.argv[1]))
deadline = time.monotonic() + float(sys.argv[2])
n = 0
while time.monotonic() < deadline:
    chunk = b""
    for _ in range(256):
        topic = b"churn.%012d" % n
        n += 1
        chunk += WirePeer.frame(b"\\x01" + topic) + WirePeer.frame(b"\\x00" + topic)
    if not peer.send_bytes(chunk):
        break
print(n)
"""


def test_a_subscription_after_a_churner_left_reaches_the_publishers_at_once(own_proxy, ctx):
    child, info = own_proxy
    pub, sub = linked(ctx, info, TEST_IDE)
    before = psutil.Process(child.pid).memory_info().rss
    churner = subprocess.Popen([sys.executable, "-c", CHURNER, str(info["inbound_port"]), "4"],
                               env=helper_env(), stdout=subprocess.PIPE, text=True)
    peak = before
    while churner.poll() is None:
        peak = max(peak, psutil.Process(child.pid).memory_info().rss)
        time.sleep(0.05)
    churned = churner.communicate()[0].strip()
    assert churner.returncode == 0
    late = subscriber(ctx, info, b"late")
    delay = relayed(pub, late, b"late", 10)
    print("churn of {} topics: a new subscription relayed after {} s; proxy {:.0f} MB "
          "above its start at peak".format(churned, delay, (peak - before) / MB))
    assert delay is not None and delay < 1
    assert peak - before < 160 * MB
    assert numbered(pub, sub, RUN, 100) == list(range(100))


# ------------------------------------------------------------ topic messages


def test_only_messages_of_a_topic_and_a_text_reach_the_subscribers(own_proxy, ctx):
    child, info = own_proxy
    pub, sub = linked(ctx, info, TEST_IDE)
    raw = WirePeer(info["outbound_port"], b"PUB")
    time.sleep(0.1)
    pub.send_multipart([RUN])
    raw.send(RUN)
    pub.send_multipart([RUN, b"a", b"b"])
    raw.send_bytes(WirePeer.frame(RUN, more=True) + WirePeer.frame(b"raw"))
    pub.send_multipart([RUN, b"last"])
    # The subscriber of docs/messaging-proxy.md.
    received = []
    while sub.poll(500):
        topic, text = sub.recv_multipart()
        received.append((topic, text))
    raw.sock.close()
    # Two publishers: each one's messages in its order.
    assert sorted(received) == [(RUN, b"last"), (RUN, b"raw")]


# ------------------------------------------------------------ the longest topic


def test_the_longest_topic_passes_from_pyzmq_and_raw_subscribers(own_proxy, ctx):
    child, info = own_proxy
    watch = watcher(ctx, info)
    longest = b"L" * LONGEST_TOPIC
    pub, sub = linked(ctx, info, TEST_IDE)
    events = sub.get_monitor_socket(zmq.EVENT_DISCONNECTED)
    sub.subscribe(longest)
    peer = RawPeer(ctx, info)
    peer.send(b"\x01" + b"R" * LONGEST_TOPIC)
    got = []
    for i in range(200):
        pub.send_multipart([RUN, b"%d" % i])
        pub.send_multipart([longest, b"%d" % i])
        time.sleep(0.005)
    while sub.poll(500):
        got.append(sub.recv_multipart())
    assert [int(t) for topic, t in got if topic == RUN] == list(range(200))
    assert [t for topic, t in got if topic == longest][-1] == b"199"
    assert not events.poll(0), "the proxy disconnected the subscriber"
    assert set(seen(watch)) >= {b"\x01" + longest, b"\x01" + b"R" * LONGEST_TOPIC}
    peer.close()
