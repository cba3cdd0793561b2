#!/usr/bin/env python3
"""Keeps README.md true: runs its console blocks, in order, against a scratch home folder.

    readme_console_test.py README.md TOOL

Each "$ " line of a ```console block runs in bash (the aliases defined so far apply; the
README's tool path is replaced by TOOL), with the password on standard input as a script
gives it. It must exit 0 and print the lines that follow it, token by token: pack ids,
dates and numbers may differ, "/home/anna" is the scratch home, and the password prompts
(written to the terminal, not to a script) are left out. Every other shell block must start
with the line "# (not run by the README test: WHY)". Exit 0 when all holds, 1 otherwise.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

PASSWORD = "Secret42word"
README_TOOL = "build/release/tools/cofferette-tool"
NOT_RUN = "# (not run by the README test: "
PROMPT = re.compile(r"^(New password for .*|Type it again|Password for .*):$")
ID = re.compile(r"^[0-9a-z]{8}-[0-9a-z]{2}$")
DATE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


def blocks(text):
    """(fence language, lines) of every fenced block."""
    found = []
    for match in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S):
        found.append((match.group(1), match.group(2).splitlines()))
    return found


def same_token(expected, actual):
    if expected == actual:
        return True
    for kind in (ID, DATE, re.compile(r"^\d+$")):
        if kind.match(expected) and kind.match(actual):
            return True
    return False


def same_line(expected, actual):
    e, a = expected.split(), actual.split()
    return len(e) == len(a) and all(same_token(x, y) for x, y in zip(e, a))


def commands(lines):
    """(command, expected output lines) of a console block."""
    out = []
    for line in lines:
        if line.startswith("$ "):
            out.append((line[2:], []))
        elif out and not PROMPT.match(line.strip()):
            out[-1][1].append(line)
    return out


def run(readme, tool):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    failures = []
    console = []
    for language, lines in blocks(text):
        if language == "console":
            console.append(lines)
        elif language in ("sh", "bash", "shell") and not (lines and lines[0].startswith(NOT_RUN)):
            failures.append("a %s block that is not run does not say why: %r" % (language, lines[:1]))
    if not console:
        failures.append("no console block")
    scratch = tempfile.mkdtemp(prefix="cofferette-readme-")
    try:
        home = os.path.join(scratch, "home")
        runtime = os.path.join(scratch, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "COFFERETTE_TMP_DIR", "TMPDIR"):
            env.pop(name, None)
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8", TZ="UTC")
        aliases = []
        for lines in console:
            for command, expected in commands(lines):
                command = command.replace(README_TOOL, tool)
                if command.startswith("alias "):
                    aliases.append(command)
                script = "shopt -s expand_aliases\n" + "\n".join(aliases) + "\n" + command + "\n"
                done = subprocess.run(["bash", "-c", script], cwd=home, env=env, capture_output=True, text=True,
                                      input=(PASSWORD + "\n") * 2, timeout=300)
                actual = done.stdout.splitlines()
                wanted = [line.replace("/home/anna", home) for line in expected]
                if done.returncode != 0:
                    failures.append("$ %s\n  exit %d: %s" % (command, done.returncode, done.stderr.strip()))
                elif len(actual) != len(wanted) or not all(map(same_line, wanted, actual)):
                    failures.append("$ %s\n  README:\n    %s\n  printed:\n    %s" % (
                        command, "\n    ".join(wanted), "\n    ".join(actual)))
                else:
                    print("ok  $ " + command)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


def self_test():
    """The comparison catches a changed word and lets ids, dates and numbers vary."""
    assert same_line("pack    k3z40172-00     449     2026-12-13T09:31:02Z    taxes",
                     "pack\tabd48834-00\t453\t2026-12-14T03:59:59Z\ttaxes")
    assert not same_line("put     k3z40172-00     /taxes", "got\tk3z40172-00\t/taxes")
    assert not same_line("files sent 1", "files sent 1 more")
    assert commands(["$ a", "Password for anna:", "x", "$ b"]) == [("a", ["x"]), ("b", [])]


if __name__ == "__main__":
    self_test()
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(run(sys.argv[1], sys.argv[2]))
