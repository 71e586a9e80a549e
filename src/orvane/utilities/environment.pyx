"""Facts about the host, and temporary environment-variable overrides."""

import contextlib
import os
import platform
import socket
import sys

import psutil


def get_os():
    """Returns the operating system's name and its word width, 64 or 32."""
    name = platform.system()
    machine = platform.machine()
    if (name == "Windows" and machine == "AMD64") or (name == "Linux" and machine == "x86_64"):
        width = 64
    else:
        width = 32
    return name, width


def get_host_data() -> dict:
    """Gathers operating-system, hardware and network facts into one record.

    The host look-up and the core count fall back to fixed values instead of
    failing; interruptions and exit requests still pass.
    """
    try:
        host_name = socket.gethostname()
        dotquad = socket.gethostbyname(host_name)
    except Exception:
        host_name = "Unable to get the hostname!"
        dotquad = "Unable to get the IP address!"

    try:
        cores = psutil.cpu_count(logical=False)
    except Exception:
        cores = 0

    return {
        "os": {
            "os_family": platform.system(),
            "os_distro": "Unknown",
            "os_version": platform.version(),
            "architecture": platform.machine(),
        },
        "hardware": {
            "cores": cores,
            "memory": psutil.virtual_memory().total,
            "dotquad": dotquad,
            "host_name": host_name,
        },
    }


def except_hook(cls, exception, traceback):
    """Exception hook handing every uncaught exception to the default display."""
    sys.__excepthook__(cls, exception, traceback)


@contextlib.contextmanager
def modify_env(**update):
    """Sets (or, for an empty or blank value, removes) variables for one block.

    On leaving, the environment gets back exactly the variables of entry time,
    also when applying the overrides failed part-way.
    """
    environ = os.environ
    snapshot = dict(environ)
    try:
        for name, value in update.items():
            if value.strip():
                environ[name] = value
            elif environ.get(name) is not None:
                del environ[name]
        yield
    finally:
        environ.clear()
        environ.update(snapshot)
