import threading
from typing import Any

import zmq

from orvane.utilities.task import Task

MSG_PROXY_DIR: str
MSG_PROXY_INFO_FILE: str

class MessagingProxy(Task):
    inbound_port: int
    outbound_port: int
    sync_port: int
    ctx: zmq.Context[zmq.Socket[bytes]]
    sync_port_update: threading.Event
    def __init__(self, name: str) -> None: ...
    def sync_worker(self) -> None: ...
    def execute(self) -> None: ...

def create_and_run_proxy() -> None: ...
def start_messaging_proxy() -> None: ...
def stop_messaging_proxy() -> None: ...
def get_msg_proxy_info() -> dict[str, Any]: ...
