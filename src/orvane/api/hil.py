"""Stand-in of the platform's HIL API.

There is no device behind it: every call is appended to ``calls`` as
``(name, args, kwargs)`` and answers from a small in-memory state (the loaded
model, the simulation state, SCADA inputs and the settings of the sources),
which the capture stand-in reads to synthesise its signals.

With exception raising on, a call that cannot be honoured (starting a
simulation without a loaded model, setting an unknown source) raises
``HILAPIException``; with it off, the call returns False.
"""

RM_SYSTEM = "system"
RM_USER = "user"

calls = []

_state = {
    "text_mode": RM_USER,
    "raise_exceptions": False,
    "debug_level": 0,
    "model": None,
    "running": False,
    "sim_step": 1e-6,
    "scada_inputs": {},
    "sources": {},
}


class HILAPIException(Exception):
    """An operation of the HIL API failed."""


def _record(name, *args, **kwargs):
    calls.append((name, args, kwargs))


def _fail(message):
    if _state["raise_exceptions"]:
        raise HILAPIException(message)
    return False


# --- modes ------------------------------------------------------------------


def clstub():
    """The client of the HIL server (none here)."""
    _record("clstub")
    return None


def set_text_mode(mode):
    _record("set_text_mode", mode)
    if mode not in (RM_SYSTEM, RM_USER):
        return _fail("Unknown text mode: {!r}.".format(mode))
    _state["text_mode"] = mode
    return True


def raise_exceptions(flag):
    _record("raise_exceptions", flag)
    _state["raise_exceptions"] = bool(flag)


def set_debug_level(level=0):
    _record("set_debug_level", level)
    _state["debug_level"] = level


def timeout_occurred():
    _record("timeout_occurred")
    return False


# --- model and simulation ---------------------------------------------------


def load_model(file, offlineMode=False, vhil_device=False):
    _record("load_model", file, offlineMode=offlineMode, vhil_device=vhil_device)
    if not file:
        return _fail("No model file given.")
    _state["model"] = str(file)
    _state["running"] = False
    return True


def start_simulation():
    _record("start_simulation")
    if _state["model"] is None:
        return _fail("No model is loaded.")
    _state["running"] = True
    return True


def stop_simulation():
    _record("stop_simulation")
    _state["running"] = False
    return True


def is_simulation_running():
    _record("is_simulation_running")
    return _state["running"]


def get_sim_time():
    _record("get_sim_time")
    return 0.0


def get_sim_step():
    _record("get_sim_step")
    return _state["sim_step"]


def set_scada_input_value(scadaInputName, value):
    _record("set_scada_input_value", scadaInputName, value)
    _state["scada_inputs"][scadaInputName] = value
    return True


def get_scada_input_settings(scadaInputName):
    _record("get_scada_input_settings", scadaInputName)
    return _state["scada_inputs"].get(scadaInputName)


def set_source_constant_characteristics(sourceName, value=0.0):
    _record("set_source_constant_characteristics", sourceName, value=value)
    if not sourceName:
        return _fail("No source name given.")
    _state["sources"][sourceName] = {"kind": "constant", "value": float(value)}
    return True


def set_source_sine_characteristics(sourceName, rms=None, frequency=None, phase=None):
    _record("set_source_sine_characteristics", sourceName, rms=rms, frequency=frequency, phase=phase)
    if not sourceName:
        return _fail("No source name given.")
    previous = _state["sources"].get(sourceName, {})
    if previous.get("kind") != "sine":
        previous = {"kind": "sine", "rms": 0.0, "frequency": 50.0, "phase": 0.0}
    settings = dict(previous)
    for key, value in (("rms", rms), ("frequency", frequency), ("phase", phase)):
        if value is not None:
            settings[key] = float(value)
    _state["sources"][sourceName] = settings
    return True


def get_source_settings(sourceName):
    _record("get_source_settings", sourceName)
    settings = _state["sources"].get(sourceName)
    if settings is None:
        return _fail("Unknown source: {!r}.".format(sourceName))
    return dict(settings)


# --- signals and device facts -----------------------------------------------


def capture_in_progress():
    _record("capture_in_progress")
    return False


def get_analog_signals():
    _record("get_analog_signals")
    return sorted(_state["sources"])


def get_digital_signals():
    _record("get_digital_signals")
    return []


def read_analog_signal(name):
    _record("read_analog_signal", name)
    settings = _state["sources"].get(name)
    if settings is None:
        return _fail("Unknown analog signal: {!r}.".format(name))
    return settings.get("value", 0.0)


def read_digital_signal(name):
    _record("read_digital_signal", name)
    return _fail("Unknown digital signal: {!r}.".format(name))


def get_hw_info():
    _record("get_hw_info")
    return {"device": "none", "configuration": None}


def get_device_features(device=None):
    _record("get_device_features", device)
    return {}
