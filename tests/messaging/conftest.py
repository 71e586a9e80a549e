import multiprocessing

import pytest
import zmq

from messaging_helpers import ADDRESS_VARIABLE, WAIT_S, end, launch_proxy
from orvane.messaging import proxy


@pytest.fixture(scope="session")
def running_proxy(tmp_path_factory):
    """Info record of one proxy process shared by the relay tests."""
    child, info = launch_proxy(tmp_path_factory.mktemp("proxy"))
    yield info
    end(child)


@pytest.fixture
def own_proxy(tmp_path):
    """A proxy process of the test's own, with its info record; ended afterwards."""
    child, info = launch_proxy(tmp_path)
    yield child, info
    end(child)


class KeepingContext(zmq.Context):
    """Keeps its sockets until the test ends, then closes them all."""

    kept = None

    def socket(self, *args, **kwargs):
        sock = super().socket(*args, **kwargs)
        self.kept.append(sock)
        return sock


@pytest.fixture
def ctx():
    context = KeepingContext()
    context.kept = []
    yield context
    context.destroy(linger=0)


@pytest.fixture
def proxy_home(tmp_path, monkeypatch):
    """Points the proxy module, and the proxies it starts, at a private info file.

    Proxy processes started meanwhile are ended afterwards.
    """
    home = tmp_path / "orvane"
    # As the module makes it: a group-writable directory (the default mode
    # under a umask such as 002) is refused.
    home.mkdir(mode=0o755)
    info_file = home / "msgproxy.json"
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    monkeypatch.delenv(ADDRESS_VARIABLE, raising=False)
    monkeypatch.setattr(proxy, "MSG_PROXY_DIR", str(home))
    monkeypatch.setattr(proxy, "MSG_PROXY_INFO_FILE", str(info_file))
    before = set(multiprocessing.active_children())
    yield info_file
    for child in set(multiprocessing.active_children()) - before:
        child.terminate()
        child.join(WAIT_S)
