"""Stand-in of the platform's device-manager API.

``DeviceManagerAPI`` keeps a setup of devices in memory; no device is ever
detected or reached. Every call is appended to ``calls`` as
``(name, args, kwargs)``.
"""

calls = []


class DeviceManagerAPI(object):
    def __init__(self):
        self._setup = []
        self._connected = False

    def _record(self, name, *args, **kwargs):
        calls.append((name, args, kwargs))

    def get_detected_devices(self):
        self._record("get_detected_devices")
        return []

    def add_devices_to_setup(self, devices):
        self._record("add_devices_to_setup", devices)
        for device in devices:
            if device not in self._setup:
                self._setup.append(device)
        return True

    def remove_devices_from_setup(self, devices):
        self._record("remove_devices_from_setup", devices)
        self._setup = [d for d in self._setup if d not in devices]
        return True

    def get_setup_devices(self):
        self._record("get_setup_devices")
        return list(self._setup)

    def connect_setup(self):
        self._record("connect_setup")
        self._connected = bool(self._setup)
        return self._connected

    def disconnect_setup(self):
        self._record("disconnect_setup")
        self._connected = False
        return True

    def is_setup_connected(self):
        self._record("is_setup_connected")
        return self._connected
