"""The topic catalogue: exact wire texts, enumeration behaviour, the join helper."""

import enum

import pytest

from orvane.messaging import topics
from orvane.messaging.topics import MSG_SEP, MsgType, build_msg_type

# name, parent, child word, value: the wire contract, in definition order.
CATALOGUE = [
    ("MSG_ORVANE", None, None, "_#orv"),
    ("MSG_COMMUNICATION_GENERAL", "MSG_ORVANE", "communication", "_#orv.communication"),
    ("MSG_COMMUNICATION_ERROR", "MSG_COMMUNICATION_GENERAL", "communication",
     "_#orv.communication.communication"),
    ("MSG_GENERAL", "MSG_ORVANE", "general", "_#orv.general"),
    ("MSG_INFO", "MSG_GENERAL", "info", "_#orv.general.info"),
    ("MSG_WARNING", "MSG_GENERAL", "warning", "_#orv.general.warning"),
    ("MSG_ERROR", "MSG_GENERAL", "error", "_#orv.general.error"),
    ("MSG_COMP", "MSG_ORVANE", "compiler", "_#orv.compiler"),
    ("MSG_COMP_STARTED", "MSG_COMP", "started", "_#orv.compiler.started"),
    ("MSG_COMP_FINISHED", "MSG_COMP", "finished", "_#orv.compiler.finished"),
    ("MSG_COMP_FINISHED_SUCCESS", "MSG_COMP_FINISHED", "successfully",
     "_#orv.compiler.finished.successfully"),
    ("MSG_COMP_FINISHED_INTERRUPTED", "MSG_COMP_FINISHED", "interrupted",
     "_#orv.compiler.finished.interrupted"),
    ("MSG_COMP_FINISHED_ERROR", "MSG_COMP_FINISHED", "error", "_#orv.compiler.finished.error"),
    ("MSG_COMP_INFO", "MSG_COMP", "info", "_#orv.compiler.info"),
    ("MSG_COMP_INFO_2", "MSG_COMP", "info_2", "_#orv.compiler.info_2"),
    ("MSG_COMP_WARNING", "MSG_COMP", "warning", "_#orv.compiler.warning"),
    ("MSG_COMP_WARNING_2", "MSG_COMP", "warning_2", "_#orv.compiler.warning_2"),
    ("MSG_COMP_ERROR", "MSG_COMP", "error", "_#orv.compiler.error"),
    ("MSG_COMP_EXPORT_RESULT", "MSG_COMP", "export_result", "_#orv.compiler.export_result"),
    ("MSG_TEST_IDE", "MSG_ORVANE", "test_ide", "_#orv.test_ide"),
    ("MSG_TEST_IDE_COLLECTION", "MSG_TEST_IDE", "collection_finish",
     "_#orv.test_ide.collection_finish"),
    ("MSG_TEST_IDE_SELECTED", "MSG_TEST_IDE", "selected_tests", "_#orv.test_ide.selected_tests"),
    ("MSG_TEST_IDE_DESELECTED", "MSG_TEST_IDE", "deselected_tests",
     "_#orv.test_ide.deselected_tests"),
    ("MSG_TEST_IDE_RUN_REPORT", "MSG_TEST_IDE", "run_report", "_#orv.test_ide.run_report"),
    ("MSG_TEST_IDE_RUN", "MSG_TEST_IDE", "run", "_#orv.test_ide.run"),
    ("MSG_TEST_IDE_TEARDOWN_FAILED", "MSG_TEST_IDE", "teardown_failed",
     "_#orv.test_ide.teardown_failed"),
    ("MSG_TEST_IDE_CAPLOG", "MSG_TEST_IDE", "cap_log", "_#orv.test_ide.cap_log"),
    ("MSG_PLEXO", "MSG_ORVANE", "plexo", "_#orv.plexo"),
    ("MSG_PLEXO_STARTED", "MSG_PLEXO", "started", "_#orv.plexo.started"),
    ("MSG_PLEXO_CAPTURE_STARTED", "MSG_PLEXO", "capture_started", "_#orv.plexo.capture_started"),
    ("MSG_PLEXO_CAPTURE_FINISHED", "MSG_PLEXO", "capture_stopped", "_#orv.plexo.capture_stopped"),
    ("MSG_PLEXO_ANNOUNCEMENT", "MSG_PLEXO", "announcement", "_#orv.plexo.announcement"),
    ("MSG_PLEXO_ANNOUNCEMENT_PORTS", "MSG_PLEXO_ANNOUNCEMENT", "ports",
     "_#orv.plexo.announcement.ports"),
    ("MSG_LOG", "MSG_ORVANE", "logging", "_#orv.logging"),
    ("MSG_LOG_OS_DATA", "MSG_LOG", "os_data", "_#orv.logging.os_data"),
    ("MSG_LOG_SW_VERSION", "MSG_LOG", "sw_version", "_#orv.logging.sw_version"),
    ("MSG_LOG_SIM", "MSG_LOG", "simulation", "_#orv.logging.simulation"),
    ("MSG_LOG_SIM_START", "MSG_LOG_SIM", "start", "_#orv.logging.simulation.start"),
    ("MSG_LOG_SIM_STOP", "MSG_LOG_SIM", "stop", "_#orv.logging.simulation.stop"),
    ("MSG_LOG_SIM_FLAGS", "MSG_LOG_SIM", "flags", "_#orv.logging.simulation.flags"),
    ("MSG_LOG_SIM_DEVICE_INFO", "MSG_LOG_SIM", "device_info", "_#orv.logging.simulation.device_info"),
    ("MSG_LOG_COMP", "MSG_LOG", "compilation", "_#orv.logging.compilation"),
    ("MSG_LOG_COMP_START", "MSG_LOG_COMP", "start", "_#orv.logging.compilation.start"),
    ("MSG_LOG_COMP_STOP", "MSG_LOG_COMP", "stop", "_#orv.logging.compilation.stop"),
    ("MSG_LOG_COMP_ERRORS", "MSG_LOG_COMP", "errors", "_#orv.logging.compilation.errors"),
    ("MSG_LOG_COMP_WARNINGS", "MSG_LOG_COMP", "warnings", "_#orv.logging.compilation.warnings"),
    ("MSG_LOG_USAGE", "MSG_LOG", "usage", "_#orv.logging.usage"),
    ("MSG_LOG_USAGE_START", "MSG_LOG_USAGE", "start", "_#orv.logging.usage.start"),
    ("MSG_LOG_USAGE_STOP", "MSG_LOG_USAGE", "stop", "_#orv.logging.usage.stop"),
]


def test_members_values_and_order_are_the_wire_catalogue():
    assert [(m.name, m.value) for m in MsgType] == [(n, v) for n, _, _, v in CATALOGUE]
    for name, parent, word, value in CATALOGUE[1:]:
        assert value == MsgType[parent].value + "." + word, name


def test_catalogue_is_a_plain_unique_enumeration():
    assert MsgType.__bases__ == (enum.Enum,)
    assert not isinstance(MsgType.MSG_TEST_IDE_RUN, str)
    assert MsgType.__doc__ == " Common types of messages. "
    assert (MsgType.__module__, MsgType.__qualname__) == ("orvane.messaging.topics", "MsgType")
    assert all(type(m.value) is str for m in MsgType)


def test_module_binds_its_names_in_order_without_docstring():
    public = [k for k in vars(topics) if not k.startswith("_")]
    assert public == ["Enum", "unique", "MSG_SEP", "build_msg_type", "MsgType"]
    assert (topics.Enum, topics.unique) == (enum.Enum, enum.unique)
    assert topics.__doc__ is None
    assert MSG_SEP == "."


def test_member_is_not_its_text():
    member = MsgType.MSG_TEST_IDE_RUN
    assert member != "_#orv.test_ide.run"
    assert str(member) == "MsgType.MSG_TEST_IDE_RUN"
    assert MsgType("_#orv.test_ide.run") is member
    assert MsgType("_#orv.test_ide") is MsgType.MSG_TEST_IDE
    assert MsgType["MSG_TEST_IDE_RUN"] is member


@pytest.mark.parametrize("text", ["_#orv.communication.error", "_#orv.test_ide.run.", "", "_#orv."])
def test_lookup_of_unknown_text_raises_value_error(text):
    with pytest.raises(ValueError):
        MsgType(text)


def test_lookup_of_unknown_name_and_changes_raise():
    with pytest.raises(KeyError):
        MsgType["MSG_TEST_IDE_RUNNING"]
    with pytest.raises(AttributeError):
        MsgType.MSG_TEST_IDE_RUN = "_#orv.other"
    with pytest.raises(AttributeError):
        del MsgType.MSG_TEST_IDE_RUN
    assert MsgType.MSG_TEST_IDE_RUN.value == "_#orv.test_ide.run"


@pytest.mark.parametrize("args, kwargs, joined", [
    (("_#orv", "general"), {}, "_#orv.general"),
    (("", ""), {}, "."),
    (("_#orv.compiler.finished", "error"), {}, "_#orv.compiler.finished.error"),
    (("a.b", "c.d"), {}, "a.b.c.d"),
    ((), {"msg_type_name": "run", "parent_msg_type": "_#orv.test_ide"}, "_#orv.test_ide.run"),
])
def test_build_msg_type_joins_parent_first(args, kwargs, joined):
    assert build_msg_type(*args, **kwargs) == joined


@pytest.mark.parametrize("args", [
    (MsgType.MSG_TEST_IDE, "run"),
    (None, "run"),
    (b"_#orv", b"run"),
    ("_#orv", 5),
    ("_#orv",),
    ("_#orv", "a", "b"),
])
def test_build_msg_type_refuses_non_texts_and_wrong_calls(args):
    with pytest.raises(TypeError):
        build_msg_type(*args)


def test_separator_is_read_at_call_time(monkeypatch):
    monkeypatch.setattr(topics, "MSG_SEP", "/")
    assert build_msg_type("_#orv", "general") == "_#orv/general"
    assert MsgType.MSG_GENERAL.value == "_#orv.general"
