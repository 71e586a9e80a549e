"""Stand-ins for the standard streams that echo to the console and append to a log file."""

import datetime
import io
import sys

PREFIX_WITH_SW_VER = (
    "\n"
    "-----------------------------------\n"
    "Exception occurred: {0} (SW version: {1})\n"
    "-----------------------------------\n"
    "{2}"
)

PREFIX = (
    "\n"
    "-----------------------------------\n"
    "Exception occurred: {0}\n"
    "-----------------------------------\n"
    "{1}"
)


cdef bint _console_less() except -1:
    # Checked at every write: a frozen program or a windowless interpreter has
    # no console to echo to.
    return hasattr(sys, "frozen") or sys.executable.endswith("pythonw.exe")


class _Logger(object):

    def __init__(self):
        self.out_stream = None
        self.log = None

    def write_to_log(self, data):
        # Opened per chunk and never held: the file may be renamed, rotated or
        # shared by other writers between chunks.
        with io.open(self.log, "a", encoding="utf-8") as log_file:
            log_file.write(data)

    def flush(self):
        pass

    def write(self, message):
        if isinstance(message, bytes):
            message = message.decode("utf-8")
        echo_error = None
        if not _console_less():
            try:
                self.out_stream.write(message)
            except Exception as exc:
                # The log file matters more than the console: write it first,
                # then report the failed echo.
                echo_error = exc
        self.write_to_log(message)
        if echo_error is not None:
            raise echo_error


class StdOutLogger(_Logger):

    def __init__(self, filename="default.log"):
        super().__init__()
        self.out_stream = sys.__stdout__
        self.log = filename


class StdErrorLogger(_Logger):

    def __init__(self, filename="error.log", sw_version=""):
        super().__init__()
        self.out_stream = sys.__stderr__
        self.log = filename
        self.sw_version = sw_version

    def write_to_log(self, data):
        # The interpreter writes a traceback's header line as a chunk of its
        # own, so each traceback gets one time-stamped banner in the file.
        if data.startswith("Traceback"):
            stamp = datetime.datetime.now().strftime("[%d-%b-%Y @ %I:%M:%S %p]")
            if self.sw_version:
                data = PREFIX_WITH_SW_VER.format(stamp, self.sw_version, data)
            else:
                data = PREFIX.format(stamp, data)
        super().write_to_log(data)


class UnbufferedStreamWrapper(object):
    """Makes a stream write-through; errors of the stream are swallowed."""

    def __init__(self, stream):
        self.stream = stream

    def write(self, data):
        if _console_less():
            return
        try:
            self.stream.write(data)
            self.stream.flush()
        except Exception:
            pass

    def __getattr__(self, attr):
        # Read the stream from the instance dict: an instance made without
        # __init__ (as copy and pickle do) must not recurse for ever.
        try:
            stream = self.__dict__["stream"]
        except KeyError:
            raise AttributeError(attr) from None
        return getattr(stream, attr)
