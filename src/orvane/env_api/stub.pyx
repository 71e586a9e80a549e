"""Client of the remote environment service: attribute calls become JSON requests."""

import json
import threading

from orvane.api.common import thread_safe, LoggingMixin, ConnectionMixin, ClientStub
from orvane.api.constants import ENV_API_NAME
from orvane.env_api.exceptions import EnvApiException
from orvane.api.utils import check_environ_vars, init_stub, lru_cache

# Longest excerpt of a bad reply quoted in an error message. The excerpt is
# orvane.api.common's, copied: the platform's module of that name has none.
cdef Py_ssize_t _EXCERPT = 200

lock = threading.RLock()


cdef object _error_text(object error):
    # The service's "message" where the error has one, else what it holds.
    if isinstance(error, dict) and "message" in error:
        return error["message"]
    if isinstance(error, str):
        return error
    return json.dumps(error)


cdef object _rep_port(object response, str endpoint):
    """The port of the environment service in a ping reply, checked."""
    cdef str fault
    services = None
    result = response.get("result") if isinstance(response, dict) else None
    if not isinstance(response, dict):
        fault = "is not a JSON object"
    elif not isinstance(result, list):
        fault = 'has no array "result"'
    elif len(result) < 3:
        fault = 'has fewer than three items in "result"'
    elif not isinstance(result[2], dict):
        fault = 'has no object of services as the third item of "result"'
    elif not isinstance(result[2].get(ENV_API_NAME), dict):
        fault = "names no service {!r}".format(ENV_API_NAME)
    elif "server_rep_port" not in result[2][ENV_API_NAME]:
        fault = 'gives {!r} no "server_rep_port"'.format(ENV_API_NAME)
    else:
        return result[2][ENV_API_NAME]["server_rep_port"]
    raise ValueError(
        "The ping reply from {} {}: {}".format(endpoint, fault, _excerpt(response)))


cdef str _excerpt(object data):
    # A long text is cut before it is quoted, never quoted whole.
    if isinstance(data, (bytes, bytearray, str)) and len(data) > _EXCERPT:
        return repr(data[:_EXCERPT])[:_EXCERPT] + "..."
    text = repr(data)
    return text if len(text) <= _EXCERPT else text[:_EXCERPT] + "..."


class ClientAPIStub(LoggingMixin, ClientStub, ConnectionMixin):

    def __init__(self, server_params, log_file="client.log"):
        super().__init__(log_file=log_file)
        self.server_ip, self.server_port = server_params
        self.raise_exceptions = False

    @property
    def server_addr(self):
        return "tcp://{}:{}".format(self.server_ip, self.server_port)

    def _ping_resp_handler(self, response):
        if self.server_port is not None:
            return
        endpoint = "tcp://{}:{}".format(self.server_ip, self.ping_port)
        port = _rep_port(response, endpoint)
        # The port goes into an endpoint text: only a real TCP port is taken.
        if not isinstance(port, int) or isinstance(port, bool) or not 1 <= port <= 65535:
            raise ValueError(
                "The ping reply from {} gives the environment service the port {}; "
                "a port is an integer from 1 to 65535.".format(endpoint, _excerpt(port))
            )
        self.server_port = port

    def connect(self):
        self._ping()

    def __getattr__(self, name):
        try:
            return self.__getattribute__(name)
        except Exception:
            pass

        stub = self

        def wrapper(*args, **kwargs):
            # Remote operations take keyword arguments only.
            request = stub.build_req_msg(name, **dict(kwargs))
            stub.log("{} message: {}".format(name, request))
            sock = stub._req_socket
            sock.send_json(request)
            reply = sock.recv_json()
            # A malformed reply is the service's fault, never a silent None.
            if not isinstance(reply, dict):
                raise ValueError(
                    "The reply to {} is not a JSON object: {}".format(name, _excerpt(reply))
                )
            if "result" not in reply and "error" not in reply:
                raise ValueError(
                    'The reply to {} has neither "result" nor "error": {}'.format(
                        name, _excerpt(reply)
                    )
                )
            result = reply.get("result")
            error = reply.get("error")
            stub.log("{} status: {}".format(name, result))
            # Absent, null, false, zero or empty: no error.
            if error:
                raise EnvApiException(_error_text(error))
            return result

        return thread_safe(lock)(wrapper)


@lru_cache(maxsize=None)
@check_environ_vars(server_type=ENV_API_NAME)
def clstub(server_params, /):
    return init_stub(ClientAPIStub, server_params)
