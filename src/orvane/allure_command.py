"""Stand-in of the platform's report command "orvane-allure".

It hands its arguments, as they are, to the Allure 2 command line
(``orvane-allure generate <results> --clean -o <report>``,
``orvane-allure serve <results>``) and ends with its exit status. The command
line is looked for beside this interpreter first (where the project's set-up
installs it), then on the search path. Ended by SIGTERM or SIGHUP (or Ctrl+C),
it ends the processes the command line started, the report server among them.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys

import psutil

# Signals that end the command from outside; what it started ends with it.
_ENDING_SIGNALS = [getattr(signal, name) for name in ("SIGTERM", "SIGHUP") if hasattr(signal, name)]


def find_allure():
    """Path of the Allure command line, or None."""
    beside = shutil.which("allure", path=os.path.dirname(os.path.abspath(sys.executable)))
    return beside or shutil.which("allure")


class _Ended(Exception):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _raise_ended(signum, frame):
    raise _Ended(signum)


def _end_tree(child, processes, timeout=10.0):
    """Ends the command line and every process below it (its launcher starts
    the server as a child, which would keep serving on its own): asked to
    terminate first, killed when still there after the timeout."""
    for process in processes:
        try:
            process.terminate()
        except psutil.NoSuchProcess:
            pass
    _, alive = psutil.wait_procs(processes, timeout=timeout)
    for process in alive:
        try:
            process.kill()
        except psutil.NoSuchProcess:
            pass
    psutil.wait_procs(alive, timeout=timeout)
    child.wait()


def _tree(child):
    # Taken before anything ends: a process whose parent has ended is no
    # longer found below it.
    try:
        root = psutil.Process(child.pid)
        return [root] + root.children(recursive=True)
    except psutil.NoSuchProcess:
        return []


def _missing_allure_message():
    text = "orvane-allure: the Allure command line ('allure') was not found; run scripts/setup.sh"
    if sys.prefix != sys.base_prefix:
        # An environment made otherwise, an editable install's say, over
        # which the whole set-up would install a wheel: the tool alone.
        text += (
            ", or REPORT_TOOL_ONLY=1 VENV={} bash scripts/setup.sh to add it alone to this "
            "environment".format(shlex.quote(sys.prefix))
        )
    return text + ".\n"


def main(argv=None):
    args = list(sys.argv[1:] if argv is None else argv)
    allure = find_allure()
    if allure is None:
        sys.stderr.write(_missing_allure_message())
        return 127
    previous = {signum: signal.getsignal(signum) for signum in _ENDING_SIGNALS}
    child = None
    try:
        for signum in _ENDING_SIGNALS:
            signal.signal(signum, _raise_ended)
        # A list, never a shell: every argument arrives unchanged.
        child = subprocess.Popen([allure] + args)
        return child.wait()
    except OSError as exc:
        sys.stderr.write("orvane-allure: cannot run {}: {}\n".format(allure, exc))
        return 126
    except _Ended as ended:
        if child is not None:
            _end_tree(child, _tree(child))
        return 128 + ended.signum
    except KeyboardInterrupt:
        # Serving ends with Ctrl+C, which the terminal sends to the whole
        # group; whatever outlasts it is ended here.
        if child is not None:
            _end_tree(child, _tree(child))
        return 130
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)


if __name__ == "__main__":
    sys.exit(main())
