import json
import threading

import pytest
import zmq

from orvane.env_api.stub import ClientAPIStub


class RepServer:
    """A real ZeroMQ REP socket on loopback, answered from a thread.

    ``answer(request)`` returns the reply: bytes are sent as they are, a
    tuple of bytes as one message of that many frames, any other value as JSON.  Every decoded request is kept in ``requests``
    before it is answered.
    """

    def __init__(self, answer):
        self.answer = answer
        self.requests = []
        self._stop = threading.Event()
        self._sock = zmq.Context.instance().socket(zmq.REP)
        self._sock.linger = 0
        self.port = self._sock.bind_to_random_port("tcp://127.0.0.1")
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        poller = zmq.Poller()
        poller.register(self._sock, zmq.POLLIN)
        try:
            while not self._stop.is_set():
                if not poller.poll(50):
                    continue
                request = json.loads(self._sock.recv())
                self.requests.append(request)
                reply = self.answer(request)
                if isinstance(reply, tuple):
                    self._sock.send_multipart(reply)
                else:
                    self._sock.send(reply if isinstance(reply, bytes) else json.dumps(reply).encode())
        finally:
            self._sock.close(linger=0)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=10)
        assert not self._thread.is_alive(), "the test server did not stop"


@pytest.fixture(autouse=True)
def in_tmp_dir(tmp_path, monkeypatch):
    # The client's default log file is relative to the working directory.
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def serve():
    servers = []

    def start(answer):
        server = RepServer(answer)
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


@pytest.fixture
def make_stub():
    stubs = []

    def make(port, **settings):
        stub = ClientAPIStub(("127.0.0.1", port))
        for name, value in settings.items():
            setattr(stub, name, value)
        stubs.append(stub)
        return stub

    yield make
    for stub in stubs:
        stub._close_socket()
