"""Live report of a pytest run to the desktop test IDE.

Each hook turns what pytest hands it into one JSON text and publishes it under
one topic through a publisher connected to the messaging proxy. Without a
usable proxy info file the texts are still built but dropped.
"""

import io
import json
import sys
from json import JSONEncoder

import pytest

from orvane.messaging.topics import MsgType
from orvane.messaging import LARGEST_MESSAGE, CommonMsgPublisher
from orvane._hooks import hook


class OrvaneTestPlugin(object):
    """Publishes collection, test starts and phase reports to the IDE."""

    def __init__(self, config):
        self._config = config
        # The topics whose too-large message the session has been told of.
        self._reported_too_large = set()
        # Only ordinary errors mean "no proxy"; an interruption or an exit
        # request while the file is read must still stop the session.
        try:
            path = config.getoption("--msg_proxy_path")
            # The IDE passes paths with blanks as "?" so they survive as one
            # command-line argument.
            path = path.replace("?", " ")
            with io.open(file=path, mode="r", encoding="utf-8") as info_file:
                content = info_file.read()
            proxy_info = json.loads(content)
            self.publisher = MyPublisher(proxy_info)
        except Exception:
            self.publisher = DummyPublisher()

    @hook
    def pytest_runtest_logstart(self, nodeid, location):
        publish_msg = self._publish
        msg_type = MsgType.MSG_TEST_IDE_RUN
        msg = json.dumps(nodeid)
        publish_msg(msg_type, msg)

    @hook
    def pytest_runtest_logreport(self, report):
        publish_msg = self._publish
        msg_type = MsgType.MSG_TEST_IDE_RUN_REPORT
        msg = json.dumps(report, cls=JsonPyTestReport)
        publish_msg(msg_type, msg)

    @hook
    def pytest_collection_finish(self, session):
        publish_msg = self._publish
        msg_type = MsgType.MSG_TEST_IDE_COLLECTION
        msg = json.dumps(session.items, cls=JsonPyTestCollection)
        publish_msg(msg_type, msg)

    @hook
    def pytest_deselected(self, items):
        publish_msg = self._publish
        msg_type = MsgType.MSG_TEST_IDE_DESELECTED
        msg = json.dumps(items, cls=JsonPyTestCollection)
        publish_msg(msg_type, msg)

    def _publish(self, msg_type, msg):
        if (self.publisher.publish_msg(msg_type, msg) is False
                and msg_type not in self._reported_too_large):
            # Once a topic: a missing collection is news after a missing
            # deselection, a second missing deselection is not.
            self._reported_too_large.add(msg_type)
            self._say(_TOO_LARGE.format(msg_type.value, len(msg.encode("utf-8")),
                                        LARGEST_MESSAGE))

    def _say(self, line):
        reporter = self._config.pluginmanager.get_plugin("terminalreporter")
        if reporter is not None:
            reporter.write_line(line)
        else:
            sys.stderr.write(line + "\n")


# No message of the live report is dropped without a word.
_TOO_LARGE = ("orvane live report: the {!r} message of {} bytes is larger than the {} bytes "
              "that the messaging proxy passes on; the test IDE does not receive it.")


class MyPublisher(CommonMsgPublisher):
    """Publisher connected to the proxy that the info record describes."""

    def __init__(self, proxy_info):
        super(MyPublisher, self).__init__(proxy_info=proxy_info)


class DefaultPublisher(object):
    """The interface of a publisher: ``publish_msg(msg_type, msg)``."""

    def publish_msg(self, msg_type, msg, **kwargs):
        return None


class DummyPublisher(DefaultPublisher):
    """Drops every message: used when no proxy can be reached."""

    def __init__(self):
        pass

    def publish_msg(self, msg_type, msg, **kwargs):
        return None


class JsonPyTestCollection(JSONEncoder):
    """Encodes collection nodes, each with its whole chain of ancestors."""

    @staticmethod
    def _get_type_name(obj):
        return obj.__class__.__name__

    def default(self, o):
        # Each class is looked up only when its rule is tried. Node kinds
        # without a rule (a directory, or the per-instance node that current
        # pytest no longer has) become null.
        if isinstance(o, pytest.Session):
            return "Root"
        if isinstance(o, pytest.Function) or isinstance(o, pytest.Class):
            skip_level = False
        else:
            instance_class = getattr(pytest, "Instance", None)
            if instance_class is not None and isinstance(o, instance_class):
                skip_level = True
            elif o.__class__ == pytest.Module or o.__class__ == pytest.Package:
                skip_level = False
            else:
                return None
        entry = {
            "__class__": self._get_type_name(o),
            "nodeid": o.nodeid,
            # Node paths are absolute: their text is that of the legacy path
            # object, without relying on pytest's legacy-path plugin.
            "fspath": str(o.path),
            "name": o.name,
        }
        entry["parent"] = o.parent.parent if skip_level else o.parent
        return entry


# Longest captured or failure text that a report message carries, in
# characters: a longer one keeps its start and its end around a marker that
# says how much was left out, so that one test's output cannot make the
# message too large to send (the publisher drops such messages).
_LONGEST_TEXT = 65536


def _shortened(text):
    if not isinstance(text, str) or len(text) <= _LONGEST_TEXT:
        return text
    head = _LONGEST_TEXT // 2
    tail = _LONGEST_TEXT - head
    return "{}\n[... {} characters left out of the live report ...]\n{}".format(
        text[:head], len(text) - head - tail, text[-tail:])


class JsonPyTestReport(JSONEncoder):
    """Encodes one test phase report."""

    @staticmethod
    def _get_type_name(obj):
        return obj.__class__.__name__

    def default(self, o):
        return {
            "__class__": self._get_type_name(o),
            "nodeid": o.nodeid,
            "fspath": o.fspath,
            "duration": o.duration,
            "failed": o.failed,
            "report_text": _shortened(o.longreprtext),
            "passed": o.passed,
            "skipped": o.skipped,
            "caplog": _shortened(o.caplog),
            "capstdout": _shortened(o.capstdout),
            "capstderr": _shortened(o.capstderr),
            "when": o.when,
        }


@hook
def pytest_configure(config):
    config.pluginmanager.register(OrvaneTestPlugin(config))
