"""Publish/subscribe messaging: the proxy process, the topic catalogue and a publisher.

``CommonMsgPublisher`` stands in for the platform's publisher: it connects a
PUB socket to the proxy that an info record describes and sends each message
as two frames, the topic text and the message text.
"""

import os
import weakref

# Same variable as the proxy's bind address: a proxy bound to one interface
# other than loopback is reached there; otherwise through loopback.
_ADDRESS_VARIABLE = "ORVANE_MSG_PROXY_ADDRESS"
_ALL_INTERFACES = ("", "*", "0.0.0.0")

# How long the constructor waits for the proxy's echo, milliseconds.
_SYNC_TIMEOUT_MS = 2000
# How long closing waits to hand queued messages over, milliseconds.
_LINGER_MS = 1000
# Messages queued before the publisher drops: a burst of test events must
# not be cut at ZeroMQ's default of 1000.
_SEND_QUEUE = 100_000


def _port(proxy_info, key):
    port = proxy_info[key]
    if type(port) is not int or not 0 < port < 65536:
        raise ValueError("proxy info {!r} is not a TCP port: {!r}".format(key, port))
    return port


def _close(sock, ctx):
    sock.close()
    ctx.term()


def _proxy_host():
    host = os.environ.get(_ADDRESS_VARIABLE, "").strip()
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
        # ZeroMQ loads here, not with the module: a session without a proxy
        # never needs it.
        import zmq

        self._ctx = zmq.Context()
        self._sock = self._ctx.socket(zmq.PUB)
        self._sock.linger = _LINGER_MS
        self._sock.sndhwm = _SEND_QUEUE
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
        import zmq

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

        Never blocks and never raises: a message that cannot go out is dropped.
        """
        try:
            import zmq

            self._sock.send_multipart([msg_type.value.encode("utf-8"), msg.encode("utf-8")],
                                      flags=zmq.NOBLOCK)
        except Exception:
            pass
