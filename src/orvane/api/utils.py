"""Stand-in factory helpers of the platform's API clients."""

import functools
from functools import lru_cache

from orvane.api.common import _valid_port

__all__ = ["check_environ_vars", "init_stub", "lru_cache"]


def check_environ_vars(server_type):
    """Return a decorator that checks a client factory's server parameters.

    The parameters must be a pair of a non-empty host text and a port (an
    integer from 1 to 65535, or None to learn it from the ping reply).
    """

    def decorator(factory):
        @functools.wraps(factory)
        def wrapper(server_params, /):
            if not isinstance(server_params, tuple) or len(server_params) != 2:
                raise ValueError(
                    "Server parameters of {} must be a (host, port) pair, got {!r}.".format(
                        server_type, server_params
                    )
                )
            host, port = server_params
            if not isinstance(host, str) or not host:
                raise ValueError(
                    "Host of {} must be a non-empty text, got {!r}.".format(server_type, host)
                )
            if port is not None and not _valid_port(port):
                raise ValueError(
                    "Port of {} must be an integer from 1 to 65535 or None, got {!r}.".format(
                        server_type, port
                    )
                )
            return factory(server_params)

        return wrapper

    return decorator


def init_stub(stub_class, server_params):
    """Make a client of ``stub_class`` for ``server_params``, ready for remote calls.

    A client given no port learns it with a ping first.
    """
    stub = stub_class(server_params)
    if stub.server_port is None:
        stub.connect()
    return stub
