"""Helpers of the messaging tests: proxy processes in private temporary directories."""

import json
import os
import pathlib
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


RUN_PROXY = "from orvane.messaging.proxy import create_and_run_proxy; create_and_run_proxy()"


def launch_proxy(tmpdir, code=RUN_PROXY, stderr=None, **extra_env):
    """Runs a proxy (``code``) in a child; returns it with its info record."""
    info_file = pathlib.Path(tmpdir) / "orvane" / "msgproxy.json"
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
