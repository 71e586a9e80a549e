"""Messages published on the outbound port reach the subscribers on the inbound port."""

from messaging_helpers import pub_socket, receive, sub_socket, wait_until_relayed

BURST = 10_000


def numbered(topic, count, start=0):
    return [[topic, str(i).encode()] for i in range(start, start + count)]


def test_burst_arrives_complete_and_in_order(running_proxy, ctx):
    sub = sub_socket(ctx, running_proxy, b"burst")
    pub = pub_socket(ctx, running_proxy)
    wait_until_relayed(ctx, running_proxy, pub, [sub])
    for frames in numbered(b"burst", BURST):
        pub.send_multipart(frames)
    assert receive(sub, b"burst", BURST) == [f[1:] for f in numbered(b"burst", BURST)]


def test_topic_filter_reaches_only_subscribers_of_the_topic(running_proxy, ctx):
    runs = sub_socket(ctx, running_proxy, b"_#orv.test_ide.run")
    logs = sub_socket(ctx, running_proxy, b"_#orv.logging")
    pub = pub_socket(ctx, running_proxy)
    wait_until_relayed(ctx, running_proxy, pub, [runs, logs])
    pub.send_multipart([b"_#orv.test_ide.run", b"started"])
    pub.send_multipart([b"_#orv.logging.usage", b"used"])
    assert receive(runs, b"_#orv.test_ide.run", 1) == [[b"started"]]
    assert receive(logs, b"_#orv.logging.usage", 1) == [[b"used"]]
    # Nothing else arrived on the run subscriber: the next message is the marker.
    pub.send_multipart([b"_#orv.test_ide.run", b"marker"])
    assert receive(runs, b"_#orv.test_ide.run", 1) == [[b"marker"]]


def test_subscriber_leaving_does_not_stop_the_relay(running_proxy, ctx):
    leaving = sub_socket(ctx, running_proxy, b"left")
    staying = sub_socket(ctx, running_proxy, b"left")
    pub = pub_socket(ctx, running_proxy)
    wait_until_relayed(ctx, running_proxy, pub, [leaving, staying])
    for frames in numbered(b"left", 100):
        pub.send_multipart(frames)
    leaving.close(linger=0)
    for frames in numbered(b"left", 1000, start=100):
        pub.send_multipart(frames)
    assert receive(staying, b"left", 1100) == [f[1:] for f in numbered(b"left", 1100)]


def test_two_publishers_reach_two_subscribers(running_proxy, ctx):
    subs = [sub_socket(ctx, running_proxy, b"pair") for _ in range(2)]
    pubs = [pub_socket(ctx, running_proxy) for _ in range(2)]
    for pub in pubs:
        wait_until_relayed(ctx, running_proxy, pub, subs)
    for i in range(500):
        for n, pub in enumerate(pubs):
            pub.send_multipart([b"pair", b"%d %d" % (n, i)])
    for sub in subs:
        got = [f[0].split() for f in receive(sub, b"pair", 1000)]
        # Each publisher's messages arrive whole and in its order.
        for n in range(2):
            assert [f[1] for f in got if f[0] == b"%d" % n] == [b"%d" % i for i in range(500)]
