"""Relay rate, latency and loss of the messaging proxy for topic messages of 100 bytes.

Each message has two frames, as the proxy passes them on: the topic and the
text, 100 bytes together.

Starts one proxy process (``create_and_run_proxy``) with its info file in a
private temporary directory and prints:

- the rate at which one publisher process gets messages through the proxy to
  one subscriber, beside the rate of the same publisher and subscriber
  connected directly (the yardstick measured in the same run), with queues
  unbounded on both ends so that every message arrives;
- the median and 99th-percentile one-way latency through the proxy, one
  message in flight at a time;
- how many of a burst arrive when publisher and subscriber keep ZeroMQ's
  default high-water marks (1000 messages).

    python benchmarks/messaging_proxy.py [--messages 1000000] [--latency 10000]
"""

import argparse
import json
import multiprocessing
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import zmq

SIZE = 100
TOPIC = b"data"
PROBE = b"probe"
# A topic message as the proxy passes it on: the topic and the text, SIZE bytes together.
MESSAGE = [TOPIC, b"x" * (SIZE - len(TOPIC))]
WAIT_S = 30


def start_proxy(tmpdir):
    info_file = pathlib.Path(tmpdir) / "orvane" / "msgproxy.json"
    env = dict(os.environ, TMPDIR=str(tmpdir))
    # On loopback, where the peers here connect.
    env.pop("ORVANE_MSG_PROXY_ADDRESS", None)
    child = subprocess.Popen(
        [sys.executable, "-c",
         "from orvane.messaging.proxy import create_and_run_proxy; create_and_run_proxy()"],
        env=env)
    deadline = time.monotonic() + WAIT_S
    while not (info_file.exists() and info_file.stat().st_size):
        if child.poll() is not None or time.monotonic() > deadline:
            child.kill()
            sys.exit("the proxy did not start")
        time.sleep(0.02)
    return child, json.loads(info_file.read_text(encoding="utf-8"))


def publisher(port, count, unbounded, go):
    """Probes until the subscriber is heard, then sends ``count`` messages at full speed."""
    ctx = zmq.Context()
    pub = ctx.socket(zmq.PUB)
    if unbounded:
        pub.sndhwm = 0
    pub.connect("tcp://127.0.0.1:{}".format(port))
    while not go.is_set():
        pub.send_multipart([PROBE, b""])
        time.sleep(0.001)
    send = pub.send_multipart
    for _ in range(count):
        send(MESSAGE)
    pub.close(linger=-1)
    ctx.term()


def count_burst(sub, count):
    """Messages of the burst that arrive, and seconds from the first to the last."""
    recv = sub.recv_multipart
    sub.rcvtimeo = WAIT_S * 1000
    while recv()[0] != TOPIC:  # probes sent before the go
        pass
    first = time.perf_counter()
    received = 1
    # Silence for a second ends a lossy burst (its time is not reported).
    sub.rcvtimeo = 1000
    try:
        while received < count:
            recv()
            received += 1
        last = time.perf_counter()
    except zmq.Again:
        last = time.perf_counter() - 1.0
    return received, last - first


def burst(ctx, sub_endpoint, count, unbounded, direct=False):
    """Runs a publisher process; returns (messages received, seconds first to last).

    Through the proxy both ends connect; directly, the subscriber binds.
    """
    sub = ctx.socket(zmq.SUB)
    if unbounded:
        sub.rcvhwm = 0
    if direct:
        port = sub.bind_to_random_port("tcp://127.0.0.1")
    else:
        sub.connect("tcp://127.0.0.1:{}".format(sub_endpoint[1]))
        port = sub_endpoint[0]
    sub.subscribe(TOPIC)
    sub.subscribe(PROBE)
    spawn = multiprocessing.get_context("spawn")
    go = spawn.Event()
    proc = spawn.Process(target=publisher, args=(port, count, unbounded, go))
    proc.start()
    try:
        if not sub.poll(WAIT_S * 1000):
            sys.exit("no probe arrived")
        go.set()
        return count_burst(sub, count)
    finally:
        proc.join(WAIT_S)
        sub.close(linger=0)


def latencies(ctx, pub_port, sub_port, count):
    """One-way times through the proxy, microseconds, one message in flight."""
    sub = ctx.socket(zmq.SUB)
    sub.connect("tcp://127.0.0.1:{}".format(sub_port))
    sub.subscribe(TOPIC)
    pub = ctx.socket(zmq.PUB)
    pub.connect("tcp://127.0.0.1:{}".format(pub_port))
    while True:  # until the subscription has reached the publisher
        pub.send_multipart(MESSAGE)
        if sub.poll(10):
            break
    while sub.poll(100):
        sub.recv_multipart()
    times = []
    for _ in range(count):
        start = time.perf_counter_ns()
        pub.send_multipart(MESSAGE)
        sub.recv_multipart()
        times.append((time.perf_counter_ns() - start) / 1e3)
    pub.close(linger=0)
    sub.close(linger=0)
    return times


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", type=int, default=10**6)
    parser.add_argument("--latency", type=int, default=10**4)
    opts = parser.parse_args(argv)

    ctx = zmq.Context()
    with tempfile.TemporaryDirectory() as tmpdir:
        child, info = start_proxy(tmpdir)
        try:
            n = opts.messages
            print("{}-byte messages of a topic and a text, {} per burst".format(SIZE, n))

            ports = (info["outbound_port"], info["inbound_port"])
            got_d, secs_d = burst(ctx, None, n, True, direct=True)
            got, secs = burst(ctx, ports, n, True)
            rate, rate_d = got / secs, got_d / secs_d
            print("through the proxy: {:>10,.0f} messages/s ({} of {} arrived)".format(rate, got, n))
            print("direct pub -> sub: {:>10,.0f} messages/s ({} of {} arrived)".format(
                rate_d, got_d, n))
            print("proxy / direct:    {:>10.2f}".format(rate / rate_d))

            times = latencies(ctx, info["outbound_port"], info["inbound_port"], opts.latency)
            q = statistics.quantiles(times, n=100)
            print("latency through the proxy, {} messages: median {:.1f} us, p99 {:.1f} us".format(
                len(times), statistics.median(times), q[98]))

            got_h, _ = burst(ctx, ports, n, False)
            print("default high-water marks: {} of {} messages arrived ({:.2%})".format(
                got_h, n, got_h / n))
        finally:
            child.terminate()
            child.wait(WAIT_S)
    ctx.term()


if __name__ == "__main__":
    main()
