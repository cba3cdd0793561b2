"""What the shorter desktop scripts share: the user they make, a fresh home for the program,
and a script's frame (its arguments, the skip where the desktop tools are missing, a failed
step as exit code 1)."""

import argparse
import os

from desktop import DesktopError, missing_tools

SKIP = 77
NAME = "Alice Example"
LOGIN = "alice"
PASSWORD = "Secret42word"


def check(condition, message):
    if not condition:
        raise DesktopError(message)


def fresh_env(home, tmp):
    """The program's environment with home and temporary folder of its own; the variables that
    would lead it elsewhere leave this process's environment too, so the tool does not see them."""
    for name in ("COFFERETTE_TMP_DIR", "COFFERETTE_CONFIG_DIR"):
        os.environ.pop(name, None)
    return {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "TMPDIR": tmp,
        "LC_ALL": "C.UTF-8",
        "LANG": "C.UTF-8",
        "TZ": "UTC",
    }


def main(run, out="--shots", more_arguments=None):
    """Runs run(args) with --program, --tool and the out folder (and what more_arguments(parser)
    adds): its code, SKIP where this machine lacks the desktop tools, 1 when a step failed."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument(out, required=True)
    if more_arguments:
        more_arguments(parser)
    args = parser.parse_args()
    missing = missing_tools()
    if missing:
        print("skipped: this machine lacks " + ", ".join(missing) + " (scripts/setup installs them)")
        return SKIP
    try:
        return run(args)
    except DesktopError as error:
        print("FAILED: %s" % error)
        return 1
