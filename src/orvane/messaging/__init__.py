"""Publish/subscribe messaging: the proxy process, the topic catalogue and a publisher.

``CommonMsgPublisher`` stands in for the platform's publisher: it connects a
PUB socket to the proxy that an info record describes and sends each message
as two frames, the topic text and the message text.
"""

import collections
import ipaddress
import os
import time
import weakref

import zmq

# Same variable as the proxy's bind address: a proxy bound to one interface
# other than loopback is reached there; otherwise through loopback.
_ADDRESS_VARIABLE = "ORVANE_MSG_PROXY_ADDRESS"
_ALL_INTERFACES = ("", "*", "0.0.0.0")
# A TCP socket binds to these, yet no peer can connect there. Other special
# ranges ("this network" 0/8, the reserved 240/4) are left alone: a host may
# give such an address to an interface, and one that it has not given fails
# at the bind like any unassigned address.
_LIMITED_BROADCAST = ipaddress.IPv4Address("255.255.255.255")

# How long the constructor waits for the proxy's echo, milliseconds.
_SYNC_TIMEOUT_MS = 2000
# How long closing waits to hand queued messages over, milliseconds.
_LINGER_MS = 1000
# What a publisher, and the proxy for each subscriber, keeps for a peer that
# does not keep up is bounded by size, not only by count: a peer that stalls
# must cost a bounded amount of memory, while a burst of test events must not
# be cut at ZeroMQ's default of 1000 messages.
# - A topic message has two frames, the topic and the text; the proxy passes
#   no message of more frames (it reads and drops their frames one by one).
# - The publisher copies frames shorter than SMALL_FRAME bytes into ZeroMQ:
#   QUEUE_LENGTH messages of them hold under 100 MiB.
# - Longer frames are shared with ZeroMQ, which reports when it has handed
#   them to the network; at most LARGE_BYTES of them wait at a time, each
#   counted with FRAME_COST bytes more for its bookkeeping (about 2.5 kB
#   measured), and a message that does not fit is dropped. In the proxy every
#   frame over 32 bytes is shared so and counted (see core/'s forwarding loop).
# - A message over LARGEST_MESSAGE bytes is never sent, and the proxy refuses
#   a frame longer than that. The limit is the budget's, less two frames'
#   bookkeeping: the collection of a suite of 100,000 tests (some 70 MB, one
#   message as the IDE reads it) fits while the budget is free.
# - Towards the publishers go only subscriptions, of one frame of at most
#   LONGEST_SUBSCRIPTION bytes with its leading byte (the catalogue's topics
#   are short); the proxy keeps SUBSCRIPTION_QUEUE of them for each publisher,
#   all of them together counted against SUBSCRIPTION_BYTES.
# - Every publisher files each subscription that reaches it, in a tree of tens
#   of bytes per byte of topic: the proxy passes on each topic once, and never
#   a cancel, while the topics with 64 bytes each for their filing fit
#   TOPIC_BYTES (the catalogue's topics take some 4 kB); then, once, the
#   subscription to every topic in place of the first one that does not fit.
# - The proxy's echo port returns requests of at most ECHO_FRAMES frames and
#   LONGEST_ECHO bytes together (the publisher's is "sync"); it disconnects a
#   peer that sends a longer frame and answers a larger request with one
#   empty frame.
SMALL_FRAME = 2048
QUEUE_LENGTH = 50_000
LARGE_BYTES = 128 * 2 ** 20
FRAME_COST = 4096
LARGEST_MESSAGE = LARGE_BYTES - 2 * FRAME_COST
LONGEST_SUBSCRIPTION = 4096
SUBSCRIPTION_QUEUE = 1000
SUBSCRIPTION_BYTES = 16 * 2 ** 20
TOPIC_BYTES = 64 * 1024
LONGEST_ECHO = 4096
ECHO_FRAMES = 16
_SCAN_INTERVAL_S = 0.05


class HeldFrames(object):
    """Bytes of shared frames that ZeroMQ still holds, against a limit."""

    def __init__(self, limit):
        self._limit = limit
        self._held = 0
        self._pending = collections.deque()
        self._next_scan = 0.0

    def admits(self, size):
        """Whether ``size`` more bytes fit; frames sent meanwhile are let go first."""
        pending = self._pending
        while pending and pending[0][0].done:
            self._held -= pending.popleft()[1]
        if self._held + size > self._limit and time.monotonic() >= self._next_scan:
            # Frames leave in order of sending only per connection: look at
            # all of them, now and then, while the limit is reached.
            self._pending = collections.deque(p for p in pending if not p[0].done)
            self._held = sum(size for _, size in self._pending)
            self._next_scan = time.monotonic() + _SCAN_INTERVAL_S
        return self._held + size <= self._limit

    def add(self, tracker, size):
        self._pending.append((tracker, size))
        self._held += size


def _port(proxy_info, key):
    port = proxy_info[key]
    if type(port) is not int or not 0 < port < 65536:
        raise ValueError("proxy info {!r} is not a TCP port: {!r}".format(key, port))
    return port


def _close(sock, ctx):
    sock.close()
    ctx.term()


def checked_bind_address(value):
    """``value`` of ORVANE_MSG_PROXY_ADDRESS stripped, once the proxy may bind it.

    That is "" (not set), "*" for every interface, or one IPv4 address that an
    interface can have; anything else raises ValueError. The proxy and the
    publisher both go by this rule, so no refused value names a proxy.
    """
    address = value.strip()
    if address in ("", "*"):
        return address
    try:
        ip = ipaddress.IPv4Address(address)
    except ValueError:
        reason = ""
    else:
        if ip.is_multicast:
            reason = " (a multicast address, which no interface has)"
        elif ip == _LIMITED_BROADCAST:
            reason = " (the broadcast address, which no interface has)"
        else:
            return address
    raise ValueError(
        "{}={!r} is not a bind address of the messaging proxy{}: give '*' for every "
        "interface or one IPv4 address such as 192.0.2.7.".format(
            _ADDRESS_VARIABLE, value, reason))


def _proxy_host():
    host = checked_bind_address(os.environ.get(_ADDRESS_VARIABLE, ""))
    return "127.0.0.1" if host in _ALL_INTERFACES else host


class CommonMsgPublisher(object):
    """Publishes topic messages to the proxy named by ``proxy_info``.

    Raises when the record names no usable ports or when the proxy does not
    answer on its echo port, so a caller can fall back to dropping messages.
    """

    def __init__(self, proxy_info, *args, **kwargs):
        super().__init__(*args, **kwargs)
        if not isinstance(proxy_info, dict):
            raise TypeError("proxy info must be a JSON object, got {}".format(
                type(proxy_info).__name__))
        host = _proxy_host()
        outbound_port = _port(proxy_info, "outbound_port")
        sync_port = _port(proxy_info, "sync_port")
        self._ctx = zmq.Context()
        self._sock = self._ctx.socket(zmq.PUB)
        self._sock.linger = _LINGER_MS
        self._sock.sndhwm = QUEUE_LENGTH
        self._sock.copy_threshold = SMALL_FRAME
        self._held = HeldFrames(LARGE_BYTES)
        try:
            self._sock.connect("tcp://{}:{}".format(host, outbound_port))
            self._sync(host, sync_port)
        except BaseException:
            self._sock.close(linger=0)
            self._ctx.term()
            raise
        # Closed when collected or at interpreter exit, whichever comes first;
        # the context's end waits for queued messages, up to the linger time.
        weakref.finalize(self, _close, self._sock, self._ctx)

    def _sync(self, host, sync_port):
        req = self._ctx.socket(zmq.REQ)
        try:
            req.linger = 0
            req.connect("tcp://{}:{}".format(host, sync_port))
            req.send(b"sync")
            if not req.poll(_SYNC_TIMEOUT_MS, zmq.POLLIN) or req.recv() != b"sync":
                raise ConnectionError("the messaging proxy at {}:{} does not answer".format(
                    host, sync_port))
        finally:
            req.close()

    def publish_msg(self, msg_type, msg, **kwargs):
        """Sends ``msg`` under the topic of the ``MsgType`` member ``msg_type``.

        Never blocks and never raises: a message that cannot go out is dropped,
        and so is one that would take more memory than the bounds above allow.
        Returns False for a message over LARGEST_MESSAGE bytes, which no
        publisher can ever send, so that the caller can say so; else None.
        """
        try:
            topic = msg_type.value.encode("utf-8")
            text = msg.encode("utf-8")
            if len(text) < SMALL_FRAME:
                self._sock.send_multipart([topic, text], flags=zmq.NOBLOCK)
                return
            cost = len(text) + FRAME_COST
            if len(topic) + len(text) > LARGEST_MESSAGE:
                return False
            if not self._held.admits(cost):
                return
            tracker = self._sock.send_multipart([topic, text], flags=zmq.NOBLOCK,
                                                copy=False, track=True)
            self._held.add(tracker, cost)
        except Exception:
            pass
