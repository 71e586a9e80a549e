import re
import threading
import time
import tracemalloc

import pytest

from orvane.api.common import ConnectionMixin
from orvane.api.constants import ENV_API_NAME
from orvane.env_api.constants import SD_CARD_TEST, SSD_TEST
from orvane.env_api.exceptions import EnvApiException
from orvane.env_api.stub import ClientAPIStub, clstub, lock


def echo(request):
    return {"result": {"method": request["method"], "params": request["params"]}}


def ping_reply(port):
    services = {"other_api": {"server_rep_port": 1}, ENV_API_NAME: {"server_rep_port": port}}
    return {"result": ["host-7", "2.1", services]}


def free_for_another_thread(the_lock):
    taken = []

    def take():
        got = the_lock.acquire(timeout=5)
        taken.append(got)
        if got:
            the_lock.release()

    thread = threading.Thread(target=take)
    thread.start()
    thread.join(timeout=10)
    return taken == [True]


def test_call_sends_name_and_keyword_arguments_only(serve, make_stub):
    server = serve(echo)
    stub = make_stub(server.port)

    assert stub.set_voltage(1, 2, value=3.5, name="dc link") == {
        "method": "set_voltage",
        "params": {"value": 3.5, "name": "dc link"},
    }
    assert stub.start_run(7, "fast") == {"method": "start_run", "params": {}}
    assert stub._calibrate(level=2)["method"] == "_calibrate"
    assert [r["method"] for r in server.requests] == ["set_voltage", "start_run", "_calibrate"]


def test_lookup_sends_nothing_and_makes_a_new_function_each_time(serve, make_stub):
    server = serve(echo)
    stub = make_stub(server.port)

    first, second = stub.measure, stub.measure
    assert first is not second
    assert all(hasattr(stub, name) for name in ("measure", "_private", "__custom__"))
    second(channel=1)
    assert [(r["method"], r["params"]) for r in server.requests] == [("measure", {"channel": 1})]


@pytest.mark.parametrize(
    "reply, expected",
    [
        ({"result": 5}, 5),
        ({"result": [1, "a"], "error": None}, [1, "a"]),
        ({"result": 5, "error": False}, 5),
        ({"result": 5, "error": 0}, 5),
        ({"result": 5, "error": 0.0}, 5),
        ({"result": 5, "error": ""}, 5),
        ({"result": 5, "error": []}, 5),
        ({"result": 5, "error": {}}, 5),
        ({"error": None}, None),
        ({"result": None, "note": "ignored"}, None),
    ],
)
def test_reply_without_error_returns_result(serve, make_stub, reply, expected):
    stub = make_stub(serve(lambda request: reply).port)
    assert stub.read_state() == expected


@pytest.mark.parametrize("reply, status", [
    ({"result": 7, "error": {"message": "chamber 3 is offline", "code": -32000}}, "7"),
    ({"error": {"message": "chamber 3 is offline"}}, "None"),
])
def test_error_reply_raises_server_message_after_both_log_lines(serve, in_tmp_dir, reply, status):
    server = serve(lambda request: reply)
    stub = ClientAPIStub(("127.0.0.1", server.port))
    try:
        with pytest.raises(EnvApiException) as raised:
            stub.open_door(chamber=3)
    finally:
        stub._close_socket()

    assert raised.value.args == ("chamber 3 is offline",)
    lines = (in_tmp_dir / "client.log").read_text(encoding="utf-8").splitlines()
    assert len(lines) == 2
    assert lines[0].endswith(" open_door message: {}".format(server.requests[0]))
    assert lines[1].endswith(" open_door status: " + status)


@pytest.mark.parametrize("error, message", [
    ("chamber 3 is offline", "chamber 3 is offline"),
    ({"code": 5}, '{"code": 5}'),
    ({"message": ["door", 3]}, ["door", 3]),
    ([1, "two"], '[1, "two"]'),
    (-32000, "-32000"),
    (True, "true"),
    ("0", "0"),
])
def test_error_of_any_kind_raises_what_it_holds(serve, make_stub, error, message):
    server = serve(lambda request: {"result": None, "error": error}
                   if len(server.requests) == 1 else {"result": "fine"})
    stub = make_stub(server.port)
    with pytest.raises(EnvApiException) as raised:
        stub.open_door(chamber=3)
    assert raised.value.args == (message,)
    assert stub.read_state() == "fine"


def test_log_file_stays_where_the_stub_was_made_one_line_per_record(serve, in_tmp_dir, monkeypatch):
    server = serve(lambda request: {"result": "line one\nline two"})
    stub = ClientAPIStub(("127.0.0.1", server.port))
    (in_tmp_dir / "elsewhere").mkdir()
    monkeypatch.chdir(in_tmp_dir / "elsewhere")
    try:
        assert stub.describe() == "line one\nline two"
    finally:
        stub._close_socket()

    assert not (in_tmp_dir / "elsewhere" / "client.log").exists()
    lines = (in_tmp_dir / "client.log").read_text(encoding="utf-8").splitlines()
    assert len(lines) == 2
    assert lines[1].endswith(" describe status: line one\\nline two")


def test_ping_fills_a_missing_port_once_and_calls_then_reach_it(serve, make_stub):
    service = serve(echo)
    other = serve(echo)
    answers = iter([service.port, other.port])
    discovery = serve(lambda request: ping_reply(next(answers)))
    stub = make_stub(None, ping_port=discovery.port)
    assert stub.server_addr == "tcp://127.0.0.1:None"

    assert stub.connect() is None
    assert stub.server_port == service.port
    assert stub.server_addr == "tcp://127.0.0.1:{}".format(service.port)
    stub.connect()
    assert stub.server_port == service.port
    assert [r["method"] for r in discovery.requests] == ["ping", "ping"]

    assert stub.status(full=True)["params"] == {"full": True}
    assert len(service.requests) == 1 and other.requests == []


def test_ping_never_replaces_a_given_port(serve, make_stub):
    discovery = serve(lambda request: ping_reply(6123))
    stub = make_stub(5000, ping_port=discovery.port)
    stub.connect()
    assert stub.server_port == 5000
    assert len(discovery.requests) == 1


@pytest.mark.parametrize("port", [0, -1, 65536, "5555", 5555.0, True, None, [5555]])
def test_ping_port_that_is_no_tcp_port_is_refused(port):
    stub = ClientAPIStub(("127.0.0.1", None))
    with pytest.raises(ValueError, match="a port is an integer from 1 to 65535"):
        stub._ping_resp_handler(ping_reply(port))
    assert stub.server_port is None


DEEP = b"[" * 100_000 + b"]" * 100_000


@pytest.mark.parametrize("reply, fault", [
    ([1, 2, {}], "is not a JSON object"),
    ({"error": None}, 'has no array "result"'),
    ({"result": {"2": {}}}, 'has no array "result"'),
    ({"result": ["host-7", "2.1"]}, "has fewer than three items"),
    ({"result": ["host-7", "2.1", ["env_api"]]}, "has no object of services"),
    ({"result": ["host-7", "2.1", {"other_api": {"server_rep_port": 1}}]},
     "names no service 'env_api'"),
    ({"result": ["host-7", "2.1", {ENV_API_NAME: 6123}]}, "names no service 'env_api'"),
    ({"result": ["host-7", "2.1", {ENV_API_NAME: {"port": 6123}}]},
     "gives 'env_api' no \"server_rep_port\""),
    ({"result": ["host-7", "2.1", {ENV_API_NAME: {"server_rep_port": "6123"}}]},
     "gives the environment service the port '6123'"),
    (DEEP, "is nested too deeply to be read"),
])
def test_malformed_ping_reply_is_refused_naming_the_endpoint(serve, make_stub, reply, fault):
    discovery = serve(lambda request: reply)
    stub = make_stub(None, ping_port=discovery.port)
    with pytest.raises(ValueError) as raised:
        stub.connect()
    assert str(raised.value).startswith("The reply from " if reply is DEEP else "The ping reply from ")
    assert "tcp://127.0.0.1:{}".format(discovery.port) in str(raised.value)
    assert fault in str(raised.value)
    assert stub.server_port is None


def test_call_without_a_known_port_is_refused_clearly():
    stub = ClientAPIStub(("127.0.0.1", None))
    with pytest.raises(ValueError, match="No usable port on '127.0.0.1': None; give an integer"):
        stub.read_state()


@pytest.mark.parametrize(
    "params, error", [(("127.0.0.1",), ValueError), (("127.0.0.1", 1, 2), ValueError), (5, TypeError)]
)
def test_server_parameters_are_a_pair(params, error):
    with pytest.raises(error):
        ClientAPIStub(params)


def test_calls_from_many_threads_run_one_at_a_time_across_stubs(serve, make_stub):
    in_flight = 0
    most = 0
    guard = threading.Lock()

    def slow_echo(request):
        nonlocal in_flight, most
        with guard:
            in_flight += 1
            most = max(most, in_flight)
        time.sleep(0.005)  # widens the window in which an unlocked call would overlap
        with guard:
            in_flight -= 1
        return {"result": request["params"]["n"]}

    stubs = [make_stub(serve(slow_echo).port), make_stub(serve(slow_echo).port)]
    results = {}
    errors = []

    def work(k):
        try:
            for i in range(10):
                n = 100 * k + i
                results[n] = stubs[(k + i) % 2].echo(n=n)
        except Exception as exc:
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=30)
    assert not any(thread.is_alive() for thread in threads)

    assert errors == []
    assert results == {n: n for n in (100 * k + i for k in range(4) for i in range(10))}
    assert most == 1


def test_lock_is_one_reentrant_lock():
    # Code that holds the lock may itself make a remote call.
    assert lock.acquire(blocking=False)
    try:
        assert lock.acquire(blocking=False)
        lock.release()
    finally:
        lock.release()


@pytest.mark.parametrize("seconds", [
    -1, 0, 0.0, float("inf"), float("-inf"), float("nan"), 10 ** 7, 1e7, 2147483.648,
    10 ** 400, True, "5", [5]])
def test_recv_timeout_that_zeromq_cannot_take_is_refused_when_set(serve, make_stub, seconds):
    stub = make_stub(serve(echo).port)
    for holder in (stub, ClientAPIStub, ConnectionMixin):
        with pytest.raises(ValueError, match="recv_timeout must be None .* or a number of "
                                             "seconds above 0 and at most 2147483.647"):
            holder.recv_timeout = seconds
    assert stub.recv_timeout == ConnectionMixin.recv_timeout == 60.0
    assert "recv_timeout" not in vars(ClientAPIStub)
    with pytest.raises(ValueError, match="recv_timeout"):
        type("Client", (ConnectionMixin,), {"recv_timeout": seconds})
    assert stub.ping_me()["method"] == "ping_me"


@pytest.mark.parametrize("seconds, ms", [
    (None, -1), (0.0001, 1), (0.2, 200), (300, 300_000), (2147483.647, 2 ** 31 - 1)])
def test_recv_timeout_in_range_reaches_the_socket(serve, make_stub, seconds, ms):
    stub = make_stub(serve(echo).port)
    stub.recv_timeout = seconds
    try:
        reply = stub.check()
    except TimeoutError as exc:
        # A wait of one millisecond may run out before a loaded machine answers.
        assert ms == 1 and "within 0.001 s" in str(exc)
    else:
        assert reply["method"] == "check"
        assert stub._req_socket.rcvtimeo == stub._req_socket.sndtimeo == ms


def test_silent_server_times_out_frees_the_lock_and_next_call_works(serve, make_stub):
    released = threading.Event()

    def late_second(request):
        if len(server.requests) == 2:
            released.wait(10)
        return {"result": request["method"]}

    server = serve(late_second)
    stub = make_stub(server.port)
    assert stub.first() == "first"
    stub.recv_timeout = 0.2  # taken by the socket already in use
    try:
        with pytest.raises(TimeoutError, match=r"No reply from tcp://127\.0\.0\.1:\d+ within 0\.2 s;"):
            stub.second()
        assert free_for_another_thread(lock)
    finally:
        released.set()
    assert stub.third() == "third"


@pytest.mark.parametrize(
    "bad, message",
    [
        (b"chamber ready", "is not JSON: b'chamber ready'"),
        (b"[1, 2]", "reply to read_state is not a JSON object: \\[1, 2\\]"),
        (b'"ok"', "reply to read_state is not a JSON object: 'ok'"),
        (b'{"status": "ok"}', 'has neither "result" nor "error"'),
        (DEEP, "is nested too deeply to be read: b'\\[\\[\\["),
        (b'{"result": 1, "error": ' + DEEP + b"}", "is nested too deeply to be read"),
    ],
)
def test_bad_reply_gives_clear_error_and_next_call_works(serve, make_stub, in_tmp_dir, bad,
                                                        message):
    server = serve(lambda request: bad if len(server.requests) == 1 else {"result": "fine"})
    stub = make_stub(server.port)
    with pytest.raises(ValueError, match=message):
        stub.read_state()
    assert free_for_another_thread(lock)
    assert stub.read_state() == "fine"
    # A reply that cannot be read leaves its request's line alone in the log.
    lines = (in_tmp_dir / "client.log").read_text(encoding="utf-8").splitlines()
    assert [line.split(" ", 2)[2] for line in lines] == [
        "read_state message: {}".format(server.requests[0]),
        "read_state message: {}".format(server.requests[1]),
        "read_state status: fine",
    ]


def test_reply_of_two_frames_is_refused_and_the_socket_replaced(serve, monkeypatch):
    # A cached stub must not stay out of step with its server for the life of the process.
    server = serve(lambda request: (b'{"result": 1}', b'{"result": 2}')
                   if len(server.requests) == 1 else {"result": request["method"]})
    monkeypatch.setattr(ConnectionMixin, "ping_port", 1)
    clstub.cache_clear()
    try:
        stub = clstub(("127.0.0.1", server.port))
        endpoint = "tcp://127.0.0.1:{}".format(server.port)
        with pytest.raises(ValueError, match="The reply from {} has more than one frame".format(
                re.escape(endpoint))):
            stub.first()
        assert free_for_another_thread(lock)
        assert clstub(("127.0.0.1", server.port)) is stub
        assert stub.second() == "second"
        assert stub.third() == "third"
    finally:
        clstub(("127.0.0.1", server.port))._close_socket()
        clstub.cache_clear()


def test_huge_bad_reply_is_quoted_from_its_start_only(serve, make_stub):
    size = 8 * 2 ** 20
    junk = b"\x01" * size  # each byte quotes as four characters
    server = serve(lambda request: junk if len(server.requests) == 1 else {"result": "fine"})
    stub = make_stub(server.port)
    tracemalloc.start()
    try:
        with pytest.raises(ValueError) as raised:
            stub.read_state()
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    text = str(raised.value)
    assert text.endswith("is not JSON: b'" + "\\x01" * 49 + "\\x...")
    assert len(text) < 300
    # The reply itself and its decoding, not its whole quoted form (4 x size).
    assert peak < 3 * size
    assert stub.read_state() == "fine"


def test_clstub_makes_one_stub_per_server_parameters(serve, monkeypatch):
    service = serve(echo)
    discovery = serve(lambda request: ping_reply(service.port))
    monkeypatch.setattr(ConnectionMixin, "ping_port", discovery.port)
    made = []
    clstub.cache_clear()
    try:
        made.append(clstub(("127.0.0.1", None)))
        stub = made[0]
        assert isinstance(stub, ClientAPIStub)
        assert stub.server_port == service.port
        assert clstub(("127.0.0.1", None)) is stub
        assert len(discovery.requests) == 1

        made.append(clstub(("127.0.0.1", service.port)))
        assert made[1] is not stub
        assert clstub(("127.0.0.1", service.port)) is made[1]
        assert len(discovery.requests) == 1
        assert stub.check()["method"] == "check"
    finally:
        for each in made:
            each._close_socket()
        clstub.cache_clear()


@pytest.mark.parametrize(
    "params, message",
    [
        (("", 5555), "Host of env_api must be a non-empty text"),
        (("127.0.0.1", 0), "Port of env_api must be an integer from 1 to 65535 or None"),
        (("127.0.0.1", 65536), "Port of env_api"),
        (("127.0.0.1", "5555"), "Port of env_api"),
        (("127.0.0.1", True), "Port of env_api"),
        (("127.0.0.1",), "must be a \\(host, port\\) pair"),
        (("127.0.0.1", 5555, 1), "must be a \\(host, port\\) pair"),
    ],
)
def test_clstub_refuses_bad_server_parameters(params, message):
    with pytest.raises(ValueError, match=message):
        clstub(params)


def test_test_kind_codes():
    assert (SSD_TEST, SD_CARD_TEST) == (1, 2)
