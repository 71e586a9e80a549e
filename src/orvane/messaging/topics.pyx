# Catalogue of the dotted message topics. The values are wire identifiers
# shared byte for byte with outside peers, odd spellings included.

from enum import Enum, unique

MSG_SEP = "."


def build_msg_type(parent_msg_type, msg_type_name):
    """Builds a new message type.

    Args:
        parent_msg_type(str): Parent message.
        msg_type_name(str): Message type name.

    Returns:
        New message type.
    """
    # The separator is read at call time; the join itself refuses non-texts.
    return MSG_SEP.join((parent_msg_type, msg_type_name))


@unique
class MsgType(Enum):
    """ Common types of messages. """

    # Within the class body each name still holds its plain text, so children
    # are built from their parent's value.
    MSG_ORVANE = "_#orv"

    MSG_COMMUNICATION_GENERAL = build_msg_type(MSG_ORVANE, "communication")
    MSG_COMMUNICATION_ERROR = build_msg_type(MSG_COMMUNICATION_GENERAL, "communication")

    MSG_GENERAL = build_msg_type(MSG_ORVANE, "general")
    MSG_INFO = build_msg_type(MSG_GENERAL, "info")
    MSG_WARNING = build_msg_type(MSG_GENERAL, "warning")
    MSG_ERROR = build_msg_type(MSG_GENERAL, "error")

    MSG_COMP = build_msg_type(MSG_ORVANE, "compiler")
    MSG_COMP_STARTED = build_msg_type(MSG_COMP, "started")
    MSG_COMP_FINISHED = build_msg_type(MSG_COMP, "finished")
    MSG_COMP_FINISHED_SUCCESS = build_msg_type(MSG_COMP_FINISHED, "successfully")
    MSG_COMP_FINISHED_INTERRUPTED = build_msg_type(MSG_COMP_FINISHED, "interrupted")
    MSG_COMP_FINISHED_ERROR = build_msg_type(MSG_COMP_FINISHED, "error")
    MSG_COMP_INFO = build_msg_type(MSG_COMP, "info")
    MSG_COMP_INFO_2 = build_msg_type(MSG_COMP, "info_2")
    MSG_COMP_WARNING = build_msg_type(MSG_COMP, "warning")
    MSG_COMP_WARNING_2 = build_msg_type(MSG_COMP, "warning_2")
    MSG_COMP_ERROR = build_msg_type(MSG_COMP, "error")
    MSG_COMP_EXPORT_RESULT = build_msg_type(MSG_COMP, "export_result")

    MSG_TEST_IDE = build_msg_type(MSG_ORVANE, "test_ide")
    MSG_TEST_IDE_COLLECTION = build_msg_type(MSG_TEST_IDE, "collection_finish")
    MSG_TEST_IDE_SELECTED = build_msg_type(MSG_TEST_IDE, "selected_tests")
    MSG_TEST_IDE_DESELECTED = build_msg_type(MSG_TEST_IDE, "deselected_tests")
    MSG_TEST_IDE_RUN_REPORT = build_msg_type(MSG_TEST_IDE, "run_report")
    MSG_TEST_IDE_RUN = build_msg_type(MSG_TEST_IDE, "run")
    MSG_TEST_IDE_TEARDOWN_FAILED = build_msg_type(MSG_TEST_IDE, "teardown_failed")
    MSG_TEST_IDE_CAPLOG = build_msg_type(MSG_TEST_IDE, "cap_log")

    MSG_PLEXO = build_msg_type(MSG_ORVANE, "plexo")
    MSG_PLEXO_STARTED = build_msg_type(MSG_PLEXO, "started")
    MSG_PLEXO_CAPTURE_STARTED = build_msg_type(MSG_PLEXO, "capture_started")
    MSG_PLEXO_CAPTURE_FINISHED = build_msg_type(MSG_PLEXO, "capture_stopped")
    MSG_PLEXO_ANNOUNCEMENT = build_msg_type(MSG_PLEXO, "announcement")
    MSG_PLEXO_ANNOUNCEMENT_PORTS = build_msg_type(MSG_PLEXO_ANNOUNCEMENT, "ports")

    MSG_LOG = build_msg_type(MSG_ORVANE, "logging")
    MSG_LOG_OS_DATA = build_msg_type(MSG_LOG, "os_data")
    MSG_LOG_SW_VERSION = build_msg_type(MSG_LOG, "sw_version")
    MSG_LOG_SIM = build_msg_type(MSG_LOG, "simulation")
    MSG_LOG_SIM_START = build_msg_type(MSG_LOG_SIM, "start")
    MSG_LOG_SIM_STOP = build_msg_type(MSG_LOG_SIM, "stop")
    MSG_LOG_SIM_FLAGS = build_msg_type(MSG_LOG_SIM, "flags")
    MSG_LOG_SIM_DEVICE_INFO = build_msg_type(MSG_LOG_SIM, "device_info")
    MSG_LOG_COMP = build_msg_type(MSG_LOG, "compilation")
    MSG_LOG_COMP_START = build_msg_type(MSG_LOG_COMP, "start")
    MSG_LOG_COMP_STOP = build_msg_type(MSG_LOG_COMP, "stop")
    MSG_LOG_COMP_ERRORS = build_msg_type(MSG_LOG_COMP, "errors")
    MSG_LOG_COMP_WARNINGS = build_msg_type(MSG_LOG_COMP, "warnings")
    MSG_LOG_USAGE = build_msg_type(MSG_LOG, "usage")
    MSG_LOG_USAGE_START = build_msg_type(MSG_LOG_USAGE, "start")
    MSG_LOG_USAGE_STOP = build_msg_type(MSG_LOG_USAGE, "stop")
