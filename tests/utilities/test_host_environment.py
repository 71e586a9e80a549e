"""Host facts, the exception hook and temporary environment overrides."""

import inspect
import os
import platform
import socket
import traceback

import psutil
import pytest

from orvane.utilities.environment import except_hook, get_host_data, get_os, modify_env


@pytest.mark.parametrize(
    "system, machine, width",
    [("Windows", "AMD64", 64), ("Linux", "x86_64", 64), ("Darwin", "x86_64", 32),
     ("Darwin", "arm64", 32), ("Linux", "AMD64", 32), ("Linux", "aarch64", 32),
     ("Linux", "i686", 32), ("Windows", "x86_64", 32), ("Windows", "amd64", 32),
     ("Windows", "ARM64", 32), ("linux", "x86_64", 32)],
)
def test_get_os(monkeypatch, system, machine, width):
    monkeypatch.setattr(platform, "system", lambda: system)
    monkeypatch.setattr(platform, "machine", lambda: machine)
    assert get_os() == (system, width)


def test_host_record_of_this_machine():
    record = get_host_data()
    assert list(record) == ["os", "hardware"]
    assert record["os"] == {
        "os_family": platform.system(),
        "os_distro": "Unknown",
        "os_version": platform.version(),
        "architecture": platform.machine(),
    }
    hardware = record["hardware"]
    assert list(hardware) == ["cores", "memory", "dotquad", "host_name"]
    assert hardware["cores"] == psutil.cpu_count(logical=False)
    assert hardware["memory"] == psutil.virtual_memory().total > 0
    assert isinstance(hardware["dotquad"], str) and isinstance(hardware["host_name"], str)
    assert inspect.signature(get_host_data, eval_str=True).return_annotation is dict


@pytest.fixture
def fake_host(monkeypatch):
    monkeypatch.setattr(platform, "system", lambda: "Linux")
    monkeypatch.setattr(platform, "version", lambda: "#1 SMP")
    monkeypatch.setattr(platform, "machine", lambda: "x86_64")
    monkeypatch.setattr(socket, "gethostname", lambda: "rig-7")
    monkeypatch.setattr(socket, "gethostbyname", lambda name: "10.0.0.7")
    monkeypatch.setattr(psutil, "cpu_count", lambda logical=True: 4)
    return monkeypatch


def raiser(exc):
    def fail(*args, **kwargs):
        raise exc
    return fail


def test_host_record_with_faked_facts(fake_host):
    assert get_host_data()["os"] == {
        "os_family": "Linux", "os_distro": "Unknown", "os_version": "#1 SMP",
        "architecture": "x86_64"}
    hardware = get_host_data()["hardware"]
    assert (hardware["cores"], hardware["dotquad"], hardware["host_name"]) == (
        4, "10.0.0.7", "rig-7")


@pytest.mark.parametrize("failing", ["gethostname", "gethostbyname"])
def test_host_look_up_failure_gives_both_fallback_texts(fake_host, failing):
    fake_host.setattr(socket, failing, raiser(socket.gaierror("no resolver")))
    hardware = get_host_data()["hardware"]
    assert hardware["host_name"] == "Unable to get the hostname!"
    assert hardware["dotquad"] == "Unable to get the IP address!"
    assert hardware["cores"] == 4


def test_core_count_failure_and_unknown_count(fake_host):
    fake_host.setattr(psutil, "cpu_count", raiser(RuntimeError("no /proc")))
    hardware = get_host_data()["hardware"]
    assert hardware["cores"] == 0 and hardware["host_name"] == "rig-7"
    fake_host.setattr(psutil, "cpu_count", lambda logical=True: None)
    assert get_host_data()["hardware"]["cores"] is None


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
@pytest.mark.parametrize("target", [(socket, "gethostbyname"), (psutil, "cpu_count")])
def test_host_data_lets_interruptions_through(fake_host, exc, target):
    fake_host.setattr(*target, raiser(exc()))
    with pytest.raises(exc):
        get_host_data()


def test_host_data_propagates_other_query_errors(fake_host):
    fake_host.setattr(psutil, "virtual_memory", raiser(OSError("no meminfo")))
    with pytest.raises(OSError, match="no meminfo"):
        get_host_data()


def test_except_hook_prints_the_default_display(capsys):
    try:
        raise ValueError("bad capture")
    except ValueError as exc:
        info = (type(exc), exc, exc.__traceback__)
    assert except_hook(*info) is None
    assert capsys.readouterr().err == "".join(traceback.format_exception(*info))
    assert list(inspect.signature(except_hook).parameters) == ["cls", "exception", "traceback"]


# ---------------------------------------------------------------- modify_env

@pytest.fixture
def env(monkeypatch):
    monkeypatch.setenv("ORV_KEPT", "kept")
    monkeypatch.setenv("ORV_A", "old")
    monkeypatch.delenv("ORV_B", raising=False)
    monkeypatch.delenv("ORV_NEW", raising=False)


def test_modify_env_sets_and_removes_then_restores(env):
    before = dict(os.environ)
    with modify_env(ORV_A=" x ", ORV_B="b") as value:
        assert value is None
        assert os.environ["ORV_A"] == " x " and os.environ["ORV_B"] == "b"
        os.environ["ORV_NEW"] = "made inside"
        del os.environ["ORV_KEPT"]
    assert dict(os.environ) == before


@pytest.mark.parametrize("blank", ["", "   ", "\t\n"])
def test_modify_env_blank_value_removes(env, blank):
    before = dict(os.environ)
    with modify_env(ORV_A=blank, ORV_B=blank):
        assert "ORV_A" not in os.environ and "ORV_B" not in os.environ
    assert dict(os.environ) == before


def test_modify_env_restores_after_an_exception_in_the_block(env):
    before = dict(os.environ)
    with pytest.raises(RuntimeError, match="inside"):
        with modify_env(ORV_A="new"):
            os.environ["ORV_NEW"] = "x"
            raise RuntimeError("inside")
    assert dict(os.environ) == before


@pytest.mark.parametrize(
    "update, error",
    [({"ORV_B": "1", "ORV_A": 2}, AttributeError),
     ({"ORV_A": "", "ORV_B": "1", "ORV_NEW": b"x"}, TypeError)])
def test_modify_env_restores_when_entry_fails_part_way(env, update, error):
    before = dict(os.environ)
    ran = []
    with pytest.raises(error):
        with modify_env(**update):
            ran.append(True)
    assert not ran
    assert dict(os.environ) == before


def test_modify_env_nests(env):
    before = dict(os.environ)
    with modify_env(ORV_A="outer"):
        with modify_env(ORV_A="inner", ORV_B="inner"):
            assert (os.environ["ORV_A"], os.environ["ORV_B"]) == ("inner", "inner")
        assert os.environ["ORV_A"] == "outer" and "ORV_B" not in os.environ
    assert dict(os.environ) == before


def test_modify_env_is_a_generator_context_manager(env):
    assert inspect.isgeneratorfunction(modify_env.__wrapped__)
    context = modify_env(ORV_A="later")
    assert os.environ["ORV_A"] == "old"  # applied on entry, not on call
    with context:
        assert os.environ["ORV_A"] == "later"
    with pytest.raises(TypeError):
        modify_env({"ORV_A": "x"})
