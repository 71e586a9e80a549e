"""Stream redirectors that echo to the console and append to a log file."""

import copy
import datetime
import io
import sys

import pytest

from orvane.utilities import loggers
from orvane.utilities.loggers import (
    PREFIX,
    PREFIX_WITH_SW_VER,
    StdErrorLogger,
    StdOutLogger,
    UnbufferedStreamWrapper,
    _Logger,
)

RULE = "-" * 35
HEADER = "Traceback (most recent call last):\n"


class FixedClock(datetime.datetime):
    @classmethod
    def now(cls, tz=None):
        return cls(2024, 3, 5, 14, 7, 9)


STAMP = "[05-Mar-2024 @ 02:07:09 PM]"


class BrokenStream:
    def __init__(self, exc):
        self.exc = exc
        self.flushed = False

    def write(self, data):
        raise self.exc

    def flush(self):
        self.flushed = True


@pytest.fixture
def console(monkeypatch):
    """Makes the run count as having a console, whatever runs the tests."""
    monkeypatch.delattr(sys, "frozen", raising=False)
    monkeypatch.setattr(sys, "executable", "/usr/bin/python3")
    return monkeypatch


def echo_to(logger):
    logger.out_stream = io.StringIO()
    return logger.out_stream


def test_banner_templates():
    assert PREFIX_WITH_SW_VER == (
        "\n" + RULE + "\nException occurred: {0} (SW version: {1})\n" + RULE + "\n{2}")
    assert PREFIX == "\n" + RULE + "\nException occurred: {0}\n" + RULE + "\n{1}"


def test_defaults(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    out, err, bare = StdOutLogger(), StdErrorLogger(), _Logger()
    assert (out.log, out.out_stream) == ("default.log", sys.__stdout__)
    assert (err.log, err.out_stream, err.sw_version) == ("error.log", sys.__stderr__, "")
    assert (bare.log, bare.out_stream) == (None, None)
    assert list(tmp_path.iterdir()) == []  # constructing touches no file
    named = StdErrorLogger(tmp_path / "x.log", sw_version=None)
    assert named.log == tmp_path / "x.log" and named.sw_version is None


def test_stdout_logger_echoes_then_appends(tmp_path, console):
    path = tmp_path / "out.log"
    path.write_text("earlier\n", encoding="utf-8")
    logger = StdOutLogger(str(path))
    echo = echo_to(logger)
    assert logger.write("line one\n") is None
    logger.write("Traceback is not special here\n")
    logger.write("ünïcode ✓\n".encode("utf-8"))
    StdOutLogger(str(path)).write("")  # a second logger on one path appends too
    expected = "line one\nTraceback is not special here\nünïcode ✓\n"
    assert echo.getvalue() == expected
    assert path.read_text(encoding="utf-8") == "earlier\n" + expected


def test_empty_chunk_creates_the_log(tmp_path, console):
    path = tmp_path / "new.log"
    logger = StdOutLogger(path)
    echo_to(logger)
    logger.write("")
    assert path.exists() and path.read_text() == ""


@pytest.mark.parametrize(
    "sw_version, banner",
    [("1.2", "Exception occurred: " + STAMP + " (SW version: 1.2)"),
     (1.2, "Exception occurred: " + STAMP + " (SW version: 1.2)"),
     ("", "Exception occurred: " + STAMP),
     (None, "Exception occurred: " + STAMP),
     (0, "Exception occurred: " + STAMP)],
)
def test_error_logger_banner_before_traceback_header(tmp_path, console, sw_version, banner):
    console.setattr(loggers.datetime, "datetime", FixedClock)
    path = tmp_path / "error.log"
    logger = StdErrorLogger(path, sw_version)
    echo = echo_to(logger)
    logger.write(HEADER)
    logger.write('  File "x.py", line 1\n')
    assert echo.getvalue() == HEADER + '  File "x.py", line 1\n'
    assert path.read_text(encoding="utf-8") == (
        "\n" + RULE + "\n" + banner + "\n" + RULE + "\n" + HEADER + '  File "x.py", line 1\n')


@pytest.mark.parametrize("chunk", [" Traceback", "\nTraceback", "traceback (most", "Error"])
def test_error_logger_banner_only_at_the_very_start(tmp_path, console, chunk):
    path = tmp_path / "error.log"
    logger = StdErrorLogger(path, "1.0")
    echo_to(logger)
    logger.write(chunk)
    assert path.read_text(encoding="utf-8") == chunk


def test_error_logger_banner_per_chained_traceback(tmp_path, console):
    path = tmp_path / "error.log"
    logger = StdErrorLogger(path)
    echo_to(logger)
    console.setattr(sys, "stderr", logger)
    try:
        try:
            raise KeyError("first")
        except KeyError:
            raise ValueError("second")
    except ValueError as exc:
        sys.__excepthook__(type(exc), exc, exc.__traceback__)
    text = path.read_text(encoding="utf-8")
    assert text.count("Exception occurred: [") == 2
    assert text.count("\n" + RULE + "\n" + HEADER) == 2
    assert "ValueError: second" in text and "KeyError: 'first'" in text


@pytest.mark.parametrize("how", ["frozen", "pythonw"])
def test_console_less_run_writes_the_file_only(tmp_path, console, how):
    if how == "frozen":
        console.setattr(sys, "frozen", False, raising=False)
    else:
        console.setattr(sys, "executable", r"C:\Python\pythonw.exe")
    path = tmp_path / "out.log"
    logger = StdErrorLogger(path)
    logger.out_stream = None  # would fail if touched
    logger.write("no console\n")
    assert path.read_text(encoding="utf-8") == "no console\n"
    stream = io.StringIO()
    assert UnbufferedStreamWrapper(stream).write("x") is None
    assert stream.getvalue() == ""


def test_upper_case_pythonw_still_has_a_console(tmp_path, console):
    console.setattr(sys, "executable", r"C:\Python\PYTHONW.EXE")
    logger = StdOutLogger(tmp_path / "out.log")
    echo = echo_to(logger)
    logger.write("x")
    assert echo.getvalue() == "x"


@pytest.mark.parametrize("out_stream", [BrokenStream(OSError("console closed")), None])
def test_failing_echo_still_writes_the_log(tmp_path, console, out_stream):
    path = tmp_path / "err.log"
    logger = StdErrorLogger(path)
    logger.out_stream = out_stream
    with pytest.raises((OSError, AttributeError)):
        logger.write("kept\n")
    assert path.read_text(encoding="utf-8") == "kept\n"


def test_log_errors_propagate_after_the_echo(tmp_path, console):
    logger = StdOutLogger(tmp_path / "missing" / "out.log")
    echo = echo_to(logger)
    with pytest.raises(FileNotFoundError):
        logger.write("x")
    assert echo.getvalue() == "x"
    logger.log = None
    with pytest.raises(TypeError):
        logger.write("y")


def test_non_text_chunk_is_refused(tmp_path, console):
    path = tmp_path / "out.log"
    logger = StdOutLogger(path)
    echo_to(logger)
    with pytest.raises(TypeError):
        logger.write(42)
    assert not path.exists() or path.read_text() == ""


def test_log_path_is_read_at_every_write(tmp_path, console):
    logger = StdOutLogger(tmp_path / "a.log")
    echo_to(logger)
    logger.write("1")
    logger.log = tmp_path / "b.log"
    logger.write("2")
    assert (tmp_path / "a.log").read_text() == "1" and (tmp_path / "b.log").read_text() == "2"


def test_logger_flush_does_nothing(tmp_path, console):
    logger = StdOutLogger(tmp_path / "out.log")
    stream = logger.out_stream = BrokenStream(OSError())
    assert logger.flush() is None
    assert not stream.flushed and not (tmp_path / "out.log").exists()


def test_installed_logger_never_writes_to_itself(tmp_path, console, capfd):
    path = tmp_path / "out.log"
    logger = StdOutLogger(path)
    console.setattr(sys, "stdout", logger)
    print("through print")
    sys.__stdout__.flush()
    assert path.read_text(encoding="utf-8") == "through print\n"
    assert "through print" in capfd.readouterr().out


# ---------------------------------------------------------------- wrapper

def test_wrapper_writes_through(console):
    class Recorder(io.StringIO):
        flushes = 0

        def flush(self):
            self.flushes += 1

    stream = Recorder()
    wrapper = UnbufferedStreamWrapper(stream)
    assert wrapper.write("abc") is None
    assert stream.getvalue() == "abc" and stream.flushes == 1
    assert wrapper.flush == stream.flush and wrapper.getvalue() == "abc"
    with pytest.raises(AttributeError):
        wrapper.no_such_attribute


@pytest.mark.parametrize("exc", [OSError("gone"), ValueError("closed file")])
def test_wrapper_swallows_ordinary_errors(console, exc):
    stream = BrokenStream(exc)
    assert UnbufferedStreamWrapper(stream).write("x") is None
    closed = io.StringIO()
    closed.close()
    assert UnbufferedStreamWrapper(closed).write("x") is None


def test_wrapper_lets_interruptions_through(console):
    with pytest.raises(KeyboardInterrupt):
        UnbufferedStreamWrapper(BrokenStream(KeyboardInterrupt())).write("x")
    console.setattr(sys, "executable", None)
    with pytest.raises(AttributeError):
        UnbufferedStreamWrapper(io.StringIO()).write("x")


def test_wrapper_can_be_copied():
    stream = io.StringIO()
    wrapper = UnbufferedStreamWrapper(stream)
    assert copy.copy(wrapper).stream is stream
    bare = UnbufferedStreamWrapper.__new__(UnbufferedStreamWrapper)
    with pytest.raises(AttributeError):
        bare.write_through
