"""What the publisher and the proxy keep for a peer that does not keep up is bounded by size."""

import contextlib
import json
import resource
import signal
import subprocess
import sys
import threading
import time

import psutil
import pytest
import zmq

from messaging_helpers import (
    WAIT_S,
    WirePeer,
    echo,
    endpoint,
    helper_env,
    probe_topic,
    proxy_env,
    pub_socket,
    sub_socket,
    wait_until_relayed,
)
from orvane.messaging import (
    ECHO_FRAMES,
    LARGE_BYTES,
    LARGEST_MESSAGE,
    LONGEST_ECHO,
    LONGEST_SUBSCRIPTION,
    TOPIC_BYTES,
    CommonMsgPublisher,
)
from orvane.messaging.topics import MsgType

MIB = 2 ** 20
# Far more than the bounds allow, far less than an unbounded queue would take.
FLOOD = 600
# Growth allowed on top of LARGE_BYTES: the queue of small messages and the
# allocator's own share.
SLACK = 160 * MIB


def rss(pid):
    return psutil.Process(pid).memory_info().rss


def settled_rss(pid, below):
    """The resident size once it is under ``below`` (the proxy gives memory back
    once it has been idle a moment), or as it is after the longest wait."""
    deadline = time.monotonic() + WAIT_S
    while rss(pid) >= below and time.monotonic() < deadline:
        time.sleep(0.1)
    return rss(pid)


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


FLOODER = """
import sys, time
from messaging_helpers import WirePeer

peer = WirePeer(int(sys.argv[1]))
deadline = time.monotonic() + float(sys.argv[2])
frame = b"\\x02" + b"u" * (int(sys.argv[3]) - 1)  # neither a subscription nor a cancel
while time.monotonic() < deadline and peer.send(frame, times=64):
    pass
"""


def flood_of_subscriber_messages_towards_publishers_that_do_not_read(ctx, info, pub, reader):
    # ZeroMQ moves what a subscriber sends out of its queue into a list of its
    # own, with no bound, whenever the forwarder looks.
    stopped = [WirePeer(info["outbound_port"], b"PUB") for _ in range(2)]
    flooders = [subprocess.Popen([sys.executable, "-c", FLOODER, str(info["inbound_port"]), "5",
                                  str(LONGEST_SUBSCRIPTION)], env=helper_env())
                for _ in range(8)]
    for flooder in flooders:
        assert flooder.wait(WAIT_S) == 0
    for peer in stopped:
        peer.sock.close()


CHURNER = """
import sys, threading, time
from messaging_helpers import WirePeer

port, seconds, length = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
deadline = time.monotonic() + seconds


def churn(k):
    peer = WirePeer(port)
    n = 0
    while time.monotonic() < deadline:
        pairs = []
        for _ in range(16):
            topic = (b"%d.%012d." % (k, n)).ljust(length, b"t")
            n += 1
            pairs.append(WirePeer.frame(b"\\x01" + topic) + WirePeer.frame(b"\\x00" + topic))
        if not peer.send_bytes(b"".join(pairs)):
            break
    peer.sock.close()


threads = [threading.Thread(target=churn, args=(k,)) for k in range(int(sys.argv[4]))]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
"""


def connections_churning_long_subscriptions(ctx, info, pub, reader):
    # Several connections of one peer keep ZeroMQ filing their subscriptions
    # inside the forwarder's call, which only then hands over the reports:
    # the publishers' socket files the topics passed on, a small allocation per
    # byte, which must not each keep a page of the freed reports resident.
    churner = subprocess.Popen([sys.executable, "-c", CHURNER, str(info["inbound_port"]), "3",
                                str(LONGEST_SUBSCRIPTION - 1), "4"], env=helper_env())
    assert churner.wait(WAIT_S) == 0


def a_message_that_never_ends(ctx, info, pub, reader):
    # ZeroMQ holds every frame of a message until its last one: the memory it
    # took must go back once the peer has left.
    peer = WirePeer(info["outbound_port"], b"PUB")
    peer.send(b"t", more=True)
    for _ in range(30):
        peer.send(b"", more=True, times=100_000)
    assert not peer.refused(0.5)


def echo_requests_of_long_frames_never_read(ctx, info, pub, reader):
    peer = WirePeer(info["sync_port"], b"REQ")
    body = WirePeer.frame(b"", more=True) + WirePeer.frame(b"e" * (64 * MIB))
    sent = all(peer.send_bytes(body) for _ in range(16))
    assert peer.refused(5) or not sent
    assert echo(ctx, info, [b"sync"]) == [b"sync"]


def echo_requests_of_many_frames_never_read(ctx, info, pub, reader):
    # Each frame within the bound, each request far over it.
    peer = WirePeer(info["sync_port"], b"REQ")
    request = (WirePeer.frame(b"", more=True) + WirePeer.frame(b"e" * LONGEST_ECHO, more=True)
               * (4 * ECHO_FRAMES) + WirePeer.frame(b"end"))
    for _ in range(1000):
        assert peer.send_bytes(request)
    assert echo(ctx, info, [b"sync"]) == [b"sync"]
    peer.sock.close()


# Each attack with the growth of the proxy's resident size that it may cause:
# the large-frame budget where the messages pass the bounds, else what one
# message costs while it arrives, with the allocator's own share; and what may
# stay once its peers have left (None where a stalled subscriber still holds
# what the budget allows).
ATTACKS = [
    (one_message_of_many_frames, 96 * MIB, 32 * MIB),
    (many_messages_of_many_frames_to_a_stalled_subscriber, 64 * MIB, 32 * MIB),
    (two_frame_messages_to_a_stalled_subscriber, LARGE_BYTES + SLACK, None),
    (long_subscriptions, 64 * MIB, 32 * MIB),
    (large_messages_towards_a_publisher_that_does_not_read, 64 * MIB, 32 * MIB),
    (a_subscriber_of_a_long_topic_leaving, 64 * MIB, 32 * MIB),
    (flood_of_subscriber_messages_towards_publishers_that_do_not_read, 64 * MIB, 16 * MIB),
    (connections_churning_long_subscriptions, 256 * MIB, 10 * MIB),
    (a_message_that_never_ends, 256 * MIB, 32 * MIB),
    (echo_requests_of_long_frames_never_read, 64 * MIB, 32 * MIB),
    (echo_requests_of_many_frames_never_read, 64 * MIB, 32 * MIB),
]


@pytest.mark.parametrize("attack, bound, kept_bound", ATTACKS,
                         ids=[a.__name__ for a, _, _ in ATTACKS])
def test_proxy_stays_bounded_and_relaying_under_attack(own_proxy, ctx, attack, bound, kept_bound):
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
    kept = (rss(child.pid) if kept_bound is None
            else settled_rss(child.pid, before + kept_bound)) - before
    print("{}: proxy resident size {:.0f} MiB before, {:.0f} MiB at peak (bound: {:.0f} MiB "
          "more), {:.0f} MiB after".format(
              attack.__name__, before / MIB, peak / MIB, bound / MIB, (before + kept) / MIB))
    assert child.poll() is None
    assert peak - before < bound
    if kept_bound is not None:
        assert kept < kept_bound


PUBLISHER_SIZE = """
import json, sys
import psutil
from orvane.messaging import CommonMsgPublisher

publisher = CommonMsgPublisher(proxy_info=json.loads(sys.argv[1]))
for _ in sys.stdin:
    print(psutil.Process().memory_info().rss, flush=True)
"""


def test_distinct_subscriptions_reach_the_publishers_within_their_bytes(tmp_path, own_proxy,
                                                                         ctx):
    child, info = own_proxy
    # A publisher as a test session has it, in a process of its own, and one
    # that shows the subscriptions reaching it.
    publisher = subprocess.Popen([sys.executable, "-c", PUBLISHER_SIZE, json.dumps(info)],
                                 env=proxy_env(tmp_path), stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)

    def publisher_size():
        publisher.stdin.write("\n")
        publisher.stdin.flush()
        return int(publisher.stdout.readline())

    try:
        watcher = ctx.socket(zmq.XPUB)
        watcher.connect(endpoint(info["outbound_port"]))
        publisher_before, proxy_before = publisher_size(), rss(child.pid)

        # 4,000 distinct topics of a kilobyte: some 190 MiB in a process that
        # files them all, as ZeroMQ inside the proxy does.
        topics = [b"%06d" % i * 171 for i in range(4000)]
        peer = WirePeer(info["inbound_port"])
        for topic in topics:
            assert peer.send(b"\x01" + topic)
        # Those that fit, with room for the subscription to every topic, then that one.
        passed = (TOPIC_BYTES - 64) // (len(topics[0]) + 64)
        for topic in topics[:passed]:
            assert watcher.poll(WAIT_S * 1000)
            assert watcher.recv() == b"\x01" + topic
        assert watcher.poll(WAIT_S * 1000)
        assert watcher.recv() == b"\x01"
        assert not watcher.poll(500)
        grown = publisher_size() - publisher_before

        # Leaving, the subscriber takes its memory along, and no topic from the publishers.
        peer.sock.close()
        latecomer = WirePeer(info["inbound_port"])
        latecomer.send(b"\x01" + topics[-1])
        assert not watcher.poll(500)
        latecomer.sock.close()
        after = settled_rss(child.pid, proxy_before + 32 * MIB)
        print("distinct subscriptions: publisher {:.0f} MiB more; proxy {:.0f} MiB at peak, "
              "{:.0f} MiB after they left".format(grown / MIB, peak_rss(child.pid) / MIB,
                                                  after / MIB))
        assert grown < 16 * MIB
        assert after - proxy_before < 32 * MIB
    finally:
        publisher.kill()
        publisher.communicate(timeout=WAIT_S)


# What may stay of what the peers below took once they have left, while other
# messages go on; each takes well over twice as much while it stays.
KEPT = 16 * MIB


def distinct_subscriptions(ctx, info):
    peer = WirePeer(info["inbound_port"])
    for i in range(1000):
        assert peer.send(b"\x01" + b"%06d" % i * 171)
    return [peer.sock]


def a_flood_to_a_stalled_subscriber(ctx, info):
    stalled = stalled_subscriber(ctx, info, b"flood")
    stalled.subscribe(probe_topic(stalled))
    pub = pub_socket(ctx, info)
    wait_until_relayed(ctx, info, pub, [stalled])
    body = b"z" * 2047
    for _ in range(30_000):
        pub.send_multipart([b"flood", body])
    return [stalled]


def connections(ctx, info):
    return [WirePeer(info["inbound_port"]).sock for _ in range(2000)]


@contextlib.contextmanager
def ticks(ctx, info):
    """One message every 10 ms through the proxy, as a test session sends its events."""
    reader = sub_socket(ctx, info, b"tick")
    pub = pub_socket(ctx, info)
    stop = threading.Event()

    def tick():
        while not stop.wait(0.01):
            pub.send_multipart([b"tick", b""])

    thread = threading.Thread(target=tick)
    thread.start()
    try:
        assert reader.poll(WAIT_S * 1000), "the proxy relays nothing"
        yield reader
    finally:
        stop.set()
        thread.join()


@pytest.fixture
def many_descriptors():
    """Lets this process hold a few thousand connections."""
    limits = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = 4096
    if limits[1] != resource.RLIM_INFINITY and limits[1] < wanted:
        pytest.skip("this process may not open {} descriptors".format(wanted))
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(limits[0], wanted), limits[1]))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, limits)


@pytest.mark.parametrize("peers, ticking", [
    (distinct_subscriptions, True),
    (a_flood_to_a_stalled_subscriber, True),
    (connections, False),
], ids=["distinct subscriptions, ticking", "a flood to a stalled subscriber, ticking",
        "connections alone"])
def test_memory_goes_back_while_messages_go_on_and_after_connections_alone(
        own_proxy, ctx, many_descriptors, peers, ticking):
    child, info = own_proxy
    with contextlib.ExitStack() as stack:
        if ticking:
            reader = stack.enter_context(ticks(ctx, info))
        before = rss(child.pid)
        held = peers(ctx, info)
        deadline = time.monotonic() + WAIT_S
        while rss(child.pid) < before + 2 * KEPT:
            assert time.monotonic() < deadline, "the peers took only {:.0f} MiB".format(
                (rss(child.pid) - before) / MIB)
            time.sleep(0.05)
        for peer in held:
            peer.close()
        kept = settled_rss(child.pid, before + KEPT) - before
        print("{}: proxy resident size {:.0f} MiB before, {:.0f} MiB at peak, {:.0f} MiB "
              "after they left".format(peers.__name__, before / MIB, peak_rss(child.pid) / MIB,
                                       (before + kept) / MIB))
        assert kept < KEPT
        if ticking:
            while reader.poll(0):
                reader.recv_multipart()
            assert reader.poll(1000), "the ticks no longer come through"
