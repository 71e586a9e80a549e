import threading
from typing import Any

from orvane.api.common import ClientStub, ConnectionMixin, LoggingMixin

lock: threading.RLock

class ClientAPIStub(LoggingMixin, ClientStub, ConnectionMixin):
    server_ip: str
    server_port: int | None
    raise_exceptions: bool
    def __init__(self, server_params: tuple[str, int | None],
                 log_file: str = "client.log") -> None: ...
    @property
    def server_addr(self) -> str: ...
    def connect(self) -> None: ...
    # Every other attribute is a remote operation, called with keyword
    # arguments only.
    def __getattr__(self, name: str) -> Any: ...

def clstub(server_params: tuple[str, int | None], /) -> ClientAPIStub: ...
