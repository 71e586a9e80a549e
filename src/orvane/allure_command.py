"""Stand-in of the platform's report command "orvane-allure".

It hands its arguments, as they are, to the Allure 2 command line
(``orvane-allure generate <results> --clean -o <report>``,
``orvane-allure serve <results>``) and ends with its exit status. The command
line is looked for beside this interpreter first (where the project's set-up
installs it), then on the search path.
"""

import os
import shutil
import subprocess
import sys


def find_allure():
    """Path of the Allure command line, or None."""
    beside = shutil.which("allure", path=os.path.dirname(os.path.abspath(sys.executable)))
    return beside or shutil.which("allure")


def main(argv=None):
    args = list(sys.argv[1:] if argv is None else argv)
    allure = find_allure()
    if allure is None:
        sys.stderr.write(
            "orvane-allure: the Allure command line ('allure') was not found; "
            "run scripts/setup.sh to install it.\n"
        )
        return 127
    try:
        # A list, never a shell: every argument arrives unchanged.
        return subprocess.call([allure] + args)
    except OSError as exc:
        sys.stderr.write("orvane-allure: cannot run {}: {}\n".format(allure, exc))
        return 126
    except KeyboardInterrupt:
        # Serving ends with Ctrl+C.
        return 130


if __name__ == "__main__":
    sys.exit(main())
