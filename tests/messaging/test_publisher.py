"""The publisher that live reports use: built from an info record, sending two frames."""

import pytest
import zmq

from messaging_helpers import WAIT_S, sub_socket
from orvane.messaging import CommonMsgPublisher
from orvane.messaging.topics import MsgType


def test_publishes_topic_and_text_as_two_frames(running_proxy, ctx):
    topic = MsgType.MSG_TEST_IDE_RUN_REPORT
    sub = sub_socket(ctx, running_proxy, topic.value.encode())
    publisher = CommonMsgPublisher(proxy_info=dict(running_proxy))
    text = '{"nodeid": "test_a.py::test_\u00e9", "outcome": "passed"}'
    # Subscriptions reach a new publisher through the proxy shortly after it
    # connects; until then it drops, as every PUB socket does.
    for _ in range(WAIT_S * 50):
        publisher.publish_msg(topic, text)
        if sub.poll(20):
            break
    assert sub.recv_multipart() == [b"_#orv.test_ide.run_report", text.encode("utf-8")]


@pytest.mark.parametrize("record, error", [
    (None, TypeError),
    ([1, 2], TypeError),
    ({}, KeyError),
    ({"outbound_port": 5000}, KeyError),
    ({"outbound_port": "5000", "sync_port": 5001}, ValueError),
    ({"outbound_port": True, "sync_port": 5001}, ValueError),
    ({"outbound_port": 5000, "sync_port": -1}, ValueError),
    ({"outbound_port": 70000, "sync_port": 5001}, ValueError),
])
def test_refuses_a_record_without_usable_ports(record, error):
    with pytest.raises(error):
        CommonMsgPublisher(proxy_info=record)


def test_refuses_a_record_of_a_proxy_that_is_gone(ctx):
    # Ports that were free a moment ago: nothing answers there.
    ports = []
    for _ in range(2):
        sock = ctx.socket(zmq.REP)
        ports.append(sock.bind_to_random_port("tcp://127.0.0.1"))
        sock.close(linger=0)
    with pytest.raises(ConnectionError, match="does not answer"):
        CommonMsgPublisher(proxy_info={"outbound_port": ports[0], "sync_port": ports[1]})


@pytest.mark.parametrize("msg_type, msg", [
    (None, "text"),
    ("_#orv.test_ide.run", "text"),
    (MsgType.MSG_TEST_IDE_RUN, None),
    (MsgType.MSG_TEST_IDE_RUN, b"bytes"),
    (MsgType.MSG_TEST_IDE_RUN, "\ud800"),
])
def test_publish_never_raises(running_proxy, msg_type, msg):
    publisher = CommonMsgPublisher(proxy_info=running_proxy)
    assert publisher.publish_msg(msg_type, msg) is None
