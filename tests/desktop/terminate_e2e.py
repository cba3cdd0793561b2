#!/usr/bin/env python3
"""The real program ended by SIGTERM, as a logout or a shutdown ends it: with the store open
and the main window up, the signal makes the program close the store as its Exit does, so
the store is not left marked open (the next start would check every container) and nothing
stored is lost.

    terminate_e2e.py --program build/ui/cofferette --tool build/tools/cofferette-tool --shots DIR

Exit 0 on success, 77 when this machine lacks the desktop tools (ctest counts a skip).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, DesktopError, wait_for  # noqa: E402
from e2e import LOGIN, NAME, PASSWORD, check, fresh_env, main  # noqa: E402

# The engine's mark of a store in use, in the primary container; a start that finds it
# checks every container.
OPEN_MARKER = "store.open$"
# The session manager's patience before it kills a program.
GRACE_SECONDS = 10


def vault(tool, env, password_file, *args):
    run = subprocess.run([tool, "vault"] + list(args) + ["--login", LOGIN, "--password-file", password_file],
                         capture_output=True, text=True, timeout=120, env=env)
    check(run.returncode == 0, "vault %s failed: %s%s" % (" ".join(args), run.stdout, run.stderr))
    return run.stdout


def log_in(desk, program, close_info):
    """The login by the fields' accessible names; the login info that follows is closed and
    gone when close_info is set, else left up."""
    app = desk.accessible_app("Cofferette", timeout=60, pid=program.pid)
    login = desk.top_window(app, "Login", timeout=90, process=program, prefix="Login - ")
    for label, role, text in (("User", "text", LOGIN), ("Password", "password text", PASSWORD)):
        field = desk.wait_accessible(login, label, role)
        field.queryComponent().grabFocus()
        wait_for("the focus in %r" % label, lambda: "focused" in desk.states(field), 10)
        desk.key("ctrl+a", "BackSpace")
        desk.type_text(text)
    desk.press(desk.wait_accessible(login, "Login", "push button"))
    info = desk.top_window(app, "Login info", timeout=60, process=program)
    if close_info:
        desk.press(desk.wait_accessible(info, "OK", "push button"))
        wait_for("the login info gone", lambda: "showing" not in desk.states(info), 30)
    desk.top_window(app, "Cofferette - " + NAME, timeout=60, process=program)


def end_by_signal(desk, args, env, number, marker, lock, idle):
    """One start, the login, the signal (with the main window idle, or while the start-up
    still shows the login info); the store closed as Exit closes it."""
    name = signal.Signals(number).name
    program = desk.start_program([args.program], env=env, log_name="program-%s.log" % name)
    log_in(desk, program, idle)
    check(os.path.exists(marker), "the store is not marked open while the program runs")
    desk.screenshot(os.path.join(args.shots, "desktop-before-%s.png" % name))
    program.send_signal(number)
    try:
        code = program.wait(timeout=GRACE_SECONDS)
    except subprocess.TimeoutExpired:
        raise DesktopError("the program did not end within %d s of %s" % (GRACE_SECONDS, name))
    check(code == 0, "the program ended by %s with exit code %d" % (name, code))
    check(not os.path.exists(marker), "after %s the store is still marked open: the next start checks it "
          "whole" % name)
    check(not os.path.exists(lock), "after %s the lock file is still there" % name)
    print("%s: the store was closed as by Exit" % name)


def run(args):
    # The program leaves alone a signal it was started with ignored, as nohup starts it with
    # SIGHUP: this run may have been started so, and the program inherits that.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)
    work = tempfile.mkdtemp(prefix="cofferette-terminate-")
    try:
        home = os.path.join(work, "home")
        tmp = os.path.join(work, "tmp")
        for d in (home, tmp, os.path.join(home, "papers")):
            os.makedirs(d)
        env = fresh_env(home, tmp)
        tool_env = dict(os.environ, **env)
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(password_file, 0o600)
        with open(os.path.join(home, "papers", "letter.txt"), "w") as f:
            f.write("Dear Anna,\n")
        vault(args.tool, tool_env, password_file, "create", "--container", os.path.join(work, "disk"),
              "--name", NAME)
        vault(args.tool, tool_env, password_file, "put", os.path.join(home, "papers"), "--to", "/")
        marker = os.path.join(work, "disk", "CofferetteContainer", OPEN_MARKER)
        lock = os.path.join(work, "desktop", "runtime", "cofferette", "Cofferette", "Cofferette.(lock)")

        # One desktop for both: the accessibility client stays on the bus it joined first.
        with Desktop(os.path.join(work, "desktop")) as desk:
            # A logout or a shutdown sends SIGTERM; a session that goes away, SIGHUP. The
            # second start follows the first signal: it finds the store closed.
            end_by_signal(desk, args, env, signal.SIGTERM, marker, lock, idle=True)
            end_by_signal(desk, args, env, signal.SIGHUP, marker, lock, idle=False)

        listed = vault(args.tool, tool_env, password_file, "ls", "/")
        check("papers" in listed, "the stored pack is gone: %s" % listed)
        return 0
    except DesktopError:
        for log in sorted(os.listdir(os.path.join(work, "desktop"))):
            if log.startswith("program"):
                with open(os.path.join(work, "desktop", log), errors="replace") as f:
                    print("--- %s ---\n%s" % (log, f.read()[-4000:]))
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(run))
