"""Stand-in bases of the platform's request/reply API clients.

A client class combines ``LoggingMixin``, ``ClientStub`` and ``ConnectionMixin``
and supplies ``server_ip``, ``server_port``, ``server_addr`` ("tcp://host:port")
and ``_ping_resp_handler(response)``.  Requests are JSON objects
``{"jsonrpc": "2.0", "id": n, "method": name, "params": {...}}`` sent over a
ZeroMQ REQ socket; replies are JSON objects with "result" and/or "error".

Every name defined here shadows a remote operation of the same name on a
client whose unknown attributes are remote operations, so the bases keep
their own names few and mostly private.
"""

import datetime
import functools
import io
import itertools
import json
import math
import numbers
import os

import zmq

from orvane.api.constants import PING_PORT

# Seconds a client waits for a reply (and for a request to leave) before it
# gives up; None waits for ever.
DEFAULT_RECV_TIMEOUT = 60.0

# Longest excerpt of a bad reply quoted in an error message.
_EXCERPT = 200

# ZeroMQ takes its timeouts as milliseconds in a C int.
_LONGEST_TIMEOUT_MS = 2 ** 31 - 1


def thread_safe(lock):
    """Return a decorator that runs the decorated function while holding ``lock``."""

    def decorator(func):
        @functools.wraps(func)
        def wrapper(*args, **kwargs):
            with lock:
                return func(*args, **kwargs)

        return wrapper

    return decorator


def _valid_port(port):
    return isinstance(port, int) and not isinstance(port, bool) and 1 <= port <= 65535


def _timeout_ms(seconds):
    """``recv_timeout`` as ZeroMQ's milliseconds (-1 for None); ValueError for any other value.

    Checked when the setting is made, so that a bad value is refused where it
    is given rather than by the socket at some later call.
    """
    if seconds is None:
        return -1
    ms = None
    if isinstance(seconds, numbers.Real) and not isinstance(seconds, bool):
        try:
            if math.isfinite(seconds) and seconds > 0:
                # At least one: zero would make every receive give up at once.
                ms = max(1, round(seconds * 1000))
        except (OverflowError, ValueError):
            pass
    if ms is None or ms > _LONGEST_TIMEOUT_MS:
        raise ValueError(
            "recv_timeout must be None (wait for ever) or a number of seconds above 0 and at "
            "most {}; got {}.".format(_LONGEST_TIMEOUT_MS / 1000, _excerpt(seconds))
        )
    return ms


class _Settings(type):
    """Checks ``recv_timeout`` when it is set on a client class, as a client checks its own."""

    def __init__(cls, name, bases, namespace, **kwargs):
        super().__init__(name, bases, namespace, **kwargs)
        if "recv_timeout" in namespace:
            _timeout_ms(namespace["recv_timeout"])

    def __setattr__(cls, name, value):
        if name == "recv_timeout":
            _timeout_ms(value)
        super().__setattr__(name, value)


def _excerpt(data):
    # Cut a long text before quoting it: the quoted form of control bytes is
    # four characters a byte, too much to build for a reply of many megabytes.
    if isinstance(data, (bytes, bytearray, str)) and len(data) > _EXCERPT:
        return repr(data[:_EXCERPT])[:_EXCERPT] + "..."
    text = repr(data)
    return text if len(text) <= _EXCERPT else text[:_EXCERPT] + "..."


class LoggingMixin(object):
    """Appends one time-stamped line per ``log`` call to the client's log file.

    A relative ``log_file`` is taken relative to the working directory at
    construction, so a client keeps writing to one file when a script later
    changes directory.
    """

    def __init__(self, log_file="client.log", **kwargs):
        super().__init__(**kwargs)
        self.log_file = os.path.abspath(log_file)

    def log(self, text):
        # One record, one line: line breaks inside a request or result would
        # otherwise read as extra records.
        line = str(text).replace("\r", "\\r").replace("\n", "\\n")
        stamp = datetime.datetime.now().isoformat(sep=" ", timespec="milliseconds")
        with io.open(self.log_file, "a", encoding="utf-8") as log_file:
            log_file.write("{} {}\n".format(stamp, line))


class ClientStub(object):
    """Builds the JSON request of a remote operation."""

    _request_ids = itertools.count(1)

    def __init__(self, **kwargs):
        super().__init__(**kwargs)

    def build_req_msg(self, name, /, **kwargs):
        # ``name`` is positional-only so that an operation may take a
        # keyword argument called "name".
        return {
            "jsonrpc": "2.0",
            "id": next(self._request_ids),
            "method": name,
            "params": kwargs,
        }


class _JsonReqSocket(zmq.Socket):
    """REQ socket whose JSON send and receive end in clear errors.

    A send or receive that times out closes the socket (a REQ socket that
    has sent cannot send again before it receives), so the owner makes a
    fresh one for its next request.
    """

    endpoint = None

    def _give_up(self, what):
        seconds = self.rcvtimeo / 1000.0
        self.close(linger=0)
        raise TimeoutError(
            "No {} from {} within {} s; the request was abandoned.".format(
                what, self.endpoint, seconds
            )
        )

    def send_json(self, obj, flags=0, **kwargs):
        try:
            return super().send_json(obj, flags, **kwargs)
        except zmq.Again:
            self._give_up("room to send the request")

    def recv_json(self, flags=0, **kwargs):
        try:
            data = self.recv(flags)
        except zmq.Again:
            self._give_up("reply")
        except BaseException:
            # Interrupted while waiting: this socket can never send again.
            self.close(linger=0)
            raise
        if self.rcvmore:
            # The rest of the reply would stay queued and put the socket out
            # of step for every later request: drop it with the socket.
            self.close(linger=0)
            raise ValueError(
                "The reply from {} has more than one frame; a reply is one JSON text. "
                "The request was abandoned.".format(self.endpoint)
            )
        try:
            return json.loads(data, **kwargs)
        except ValueError:
            raise ValueError(
                "The reply from {} is not JSON: {}".format(self.endpoint, _excerpt(data))
            ) from None
        except RecursionError:
            raise ValueError(
                "The reply from {} is nested too deeply to be read: {}".format(
                    self.endpoint, _excerpt(data)
                )
            ) from None


class ConnectionMixin(object, metaclass=_Settings):
    """Owns the client's REQ socket and sends its ping.

    Settings, read at every request (class-wide or per client):

    - ``recv_timeout``: seconds to wait for a reply, default
      ``DEFAULT_RECV_TIMEOUT`` (60 s); None waits for ever. Any other value
      than a finite number of seconds above 0 that ZeroMQ can take is
      refused with ValueError when it is set.
    - ``ping_port``: port on the server host that answers the ping with the
      ports of its services, default ``orvane.api.constants.PING_PORT``.
    """

    recv_timeout = DEFAULT_RECV_TIMEOUT
    ping_port = PING_PORT

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self._socket = None

    def __setattr__(self, name, value):
        if name == "recv_timeout":
            _timeout_ms(value)
        super().__setattr__(name, value)

    def _new_socket(self, host, port, hint):
        if not _valid_port(port):
            raise ValueError("No usable port on {!r}: {!r}; {}.".format(host, port, hint))
        endpoint = "tcp://{}:{}".format(host, port)
        sock = zmq.Context.instance().socket(zmq.REQ, socket_class=_JsonReqSocket)
        try:
            # Nothing waits at exit for a request to a server that is gone.
            sock.linger = 0
            self._apply_timeout(sock)
            sock.endpoint = endpoint
            sock.connect(endpoint)
        except BaseException:
            sock.close(linger=0)
            raise
        return sock

    def _apply_timeout(self, sock):
        timeout = _timeout_ms(self.recv_timeout)
        sock.rcvtimeo = timeout
        sock.sndtimeo = timeout

    @property
    def _req_socket(self):
        if self._socket is None or self._socket.closed:
            self._socket = self._new_socket(
                self.server_ip,
                self.server_port,
                "give an integer from 1 to 65535 in the server parameters"
                " or learn it with connect()",
            )
        else:
            # A changed setting counts from the next request on.
            self._apply_timeout(self._socket)
        return self._socket

    def _close_socket(self):
        if self._socket is not None:
            self._socket.close(linger=0)
            self._socket = None

    def _ping(self):
        # The ping has a socket of its own: it runs outside the client's
        # request lock and must not interleave with a request in flight.
        sock = self._new_socket(
            self.server_ip, self.ping_port, "the ping port must be an integer from 1 to 65535"
        )
        try:
            sock.send_json(self.build_req_msg("ping"))
            response = sock.recv_json()
        finally:
            sock.close(linger=0)
        self._ping_resp_handler(response)
