"""What the messaging proxy keeps of its memory after subscribers that churn subscriptions leave.

Starts one proxy process (``create_and_run_proxy``, as the tests start it)
with its info file in a private temporary directory, and an honest pair
through it: a publisher that sends a message of a topic every 10 ms and a
subscriber of that topic. Then, for each round, one peer process opens
``--connections`` subscriber connections that subscribe and cancel new topics
of ``--length`` bytes as fast as they can for ``--seconds``, and leaves.
Prints the proxy's resident size above its start at peak and at each
``--looks`` (seconds after the peer left), and how many of the honest
messages sent meanwhile arrived.

    python benchmarks/proxy_churn_memory.py [--connections 4] [--length 4095]
        [--seconds 20] [--rounds 1] [--looks 10 30 60]
"""

import argparse
import subprocess
import sys
import tempfile
import threading
import time

import psutil
import zmq
from messaging_proxy import WAIT_S, start_proxy

MIB = 2 ** 20
TICK = b"tick"

# One peer with several connections of its own, each a subscriber that speaks
# the wire protocol itself (a ZeroMQ socket would keep every subscription).
CHURNER = r"""
import socket, struct, sys, threading, time

port, seconds, length, connections = (int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]),
                                      int(sys.argv[4]))


def frame(data):
    return b"\x02" + struct.pack(">Q", len(data)) + data


def connect():
    sock = socket.create_connection(("127.0.0.1", port))
    ready = b"\x05READY\x0bSocket-Type" + struct.pack(">I", 3) + b"SUB"
    greeting = b"\xff" + bytes(8) + b"\x7f\x03\x00" + b"NULL".ljust(20, b"\0") + bytes(32)
    sock.sendall(greeting + b"\x04" + bytes([len(ready)]) + ready)
    # The proxy's greeting and READY come before any subscription may.
    seen = b""
    while len(seen) < 64 + 2 or len(seen) < 64 + 2 + seen[65]:
        seen += sock.recv(4096)
    return sock


deadline = time.monotonic() + seconds
counts = [0] * connections


def churn(k):
    sock = connect()
    n = 0
    while time.monotonic() < deadline:
        chunk = []
        for _ in range(16):
            topic = (b"%d.%012d." % (k, n)).ljust(length, b"t")
            n += 1
            chunk.append(frame(b"\x01" + topic) + frame(b"\x00" + topic))
        try:
            sock.sendall(b"".join(chunk))
        except OSError:
            break
    counts[k] = n
    sock.close()


threads = [threading.Thread(target=churn, args=(k,)) for k in range(connections)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(sum(counts))
"""


def rss(pid):
    return psutil.Process(pid).memory_info().rss


class HonestPair(object):
    """A publisher that sends a message every 10 ms and a subscriber that counts them."""

    def __init__(self, ctx, info):
        self.sub = ctx.socket(zmq.SUB)
        self.sub.rcvhwm = 0
        self.sub.connect("tcp://127.0.0.1:{}".format(info["inbound_port"]))
        self.sub.subscribe(TICK)
        self.pub = ctx.socket(zmq.PUB)
        self.pub.sndhwm = 0
        self.pub.connect("tcp://127.0.0.1:{}".format(info["outbound_port"]))
        deadline = time.monotonic() + WAIT_S
        while True:  # until the subscription has reached the publisher
            self.pub.send_multipart([TICK, b"probe"])
            if self.sub.poll(20):
                break
            if time.monotonic() > deadline:
                sys.exit("the proxy relays nothing")
        while self.sub.poll(100):
            self.sub.recv_multipart()
        self.sent = self.received = 0
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._send, daemon=True),
                         threading.Thread(target=self._receive, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _send(self):
        while not self._stop.wait(0.01):
            self.pub.send_multipart([TICK, b"x" * 100])
            self.sent += 1

    def _receive(self):
        while not self._stop.is_set():
            if self.sub.poll(100):
                self.sub.recv_multipart()
                self.received += 1

    def counts(self):
        return self.sent, self.received

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join()


def churn_round(info, child, opts):
    """Runs one churning peer; returns (topics sent, peak resident size)."""
    peer = subprocess.Popen(
        [sys.executable, "-c", CHURNER, str(info["inbound_port"]), str(opts.seconds),
         str(opts.length), str(opts.connections)], stdout=subprocess.PIPE, text=True)
    peak = 0
    while peer.poll() is None:
        peak = max(peak, rss(child.pid))
        time.sleep(0.1)
    out = peer.communicate()[0].strip()
    if peer.returncode != 0:
        sys.exit("the churning peer failed")
    return int(out), peak


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--connections", type=int, default=4)
    parser.add_argument("--length", type=int, default=4095, help="bytes of each topic")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--looks", type=float, nargs="+", default=[10.0, 30.0, 60.0])
    opts = parser.parse_args(argv)

    ctx = zmq.Context()
    with tempfile.TemporaryDirectory() as tmpdir:
        child, info = start_proxy(tmpdir)
        try:
            pair = HonestPair(ctx, info)
            time.sleep(2)
            start = rss(child.pid)
            print("pyzmq {}, libzmq {}; proxy resident size at its start: {:.1f} MiB".format(
                zmq.__version__, zmq.zmq_version(), start / MIB))
            print("{} connections of one peer subscribe and cancel new topics of {} bytes for "
                  "{:g} s, then leave".format(opts.connections, opts.length, opts.seconds))
            for n in range(opts.rounds):
                sent, received = pair.counts()
                topics, peak = churn_round(info, child, opts)
                during = [a - b for a, b in zip(pair.counts(), (sent, received))]
                left = time.monotonic()
                after = []
                for look in opts.looks:
                    time.sleep(max(0.0, left + look - time.monotonic()))
                    after.append(rss(child.pid))
                print("round {}: {} topics; {} of {} honest messages arrived meanwhile; "
                      "above the start: {:+.1f} MiB at peak, {} after the peer left".format(
                          n + 1, topics, during[1], during[0], (peak - start) / MIB,
                          ", ".join("{:+.1f} MiB at {:g} s".format((a - start) / MIB, look)
                                    for a, look in zip(after, opts.looks))), flush=True)
            pair.stop()
        finally:
            child.terminate()
            child.wait(WAIT_S)
    ctx.destroy(linger=0)


if __name__ == "__main__":
    main()
