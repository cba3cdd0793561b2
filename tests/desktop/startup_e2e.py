#!/usr/bin/env python3
"""The real program on a private X desktop: the first run's setup and the login typed with
xdotool, the main window found by its title and closed, then the private temporary folder
is gone and the command-line tool opens the store that was made.

    startup_e2e.py --program build/ui/cofferette --tool build/tools/cofferette-tool --shots DIR

Exit 0 on success, 77 when this machine lacks the desktop tools (ctest counts a skip).
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, DesktopError  # noqa: E402
from e2e import LOGIN, NAME, PASSWORD, check, fresh_env, main  # noqa: E402


def close_main_window(desk, window):
    """The File menu's Exit, reached through the accessibility tree, else by the keyboard."""
    try:
        app = desk.accessible_app("Cofferette", timeout=10)
        exit_item = desk.find_accessible(app, "Exit", "menu item")
        if exit_item is not None:
            desk.press(exit_item)
            return "accessibility"
    except Exception as error:  # the keyboard below still closes it
        print("note: no accessible Exit (%s); using the keyboard" % error)
    desk.focus(window)
    desk.key("alt+f")
    desk.key("e")
    return "keyboard"


def geometry(desk, window):
    """The window's x, y, width and height on the screen."""
    out = desk.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def check_centred(desk, dialog):
    """The dialog's centre lies on the main window's (the largest window titled Cofferette)."""
    frames = [geometry(desk, w) for w in desk.find_windows("^Cofferette$")]
    check(frames, "no main window beside the dialog")
    x, y, w, h = max(frames, key=lambda g: g[2] * g[3])
    dx, dy, dw, dh = geometry(desk, dialog)
    off = (dx + dw // 2 - (x + w // 2), dy + dh // 2 - (y + h // 2))
    check(abs(off[0]) <= 2 and abs(off[1]) <= 2,
          "the dialog %s opens %s off the main window %s's centre" % ((dx, dy, dw, dh), off, (x, y, w, h)))


def run(args):
    work = tempfile.mkdtemp(prefix="cofferette-desktop-")
    try:
        home = os.path.join(work, "home")
        tmp = os.path.join(work, "tmp")
        disks = os.path.join(work, "disks")
        for d in (home, tmp, disks):
            os.makedirs(d)
        main_folder = os.path.join(disks, "main")
        env = fresh_env(home, tmp)
        shots = args.shots
        # The desktop's private runtime folder holds the program's private base.
        private_base = os.path.join(work, "desktop", "runtime", "cofferette")
        temp_folder = os.path.join(private_base, "Cofferette", "Temp")

        with Desktop(os.path.join(work, "desktop")) as desk:
            app = desk.start_program([args.program], env=env)

            setup = desk.wait_window("^Initial settings$", timeout=30, process=app)
            desk.focus(setup)
            check(os.path.isdir(temp_folder), "the private temporary folder was not made")
            check(os.path.exists(os.path.join(private_base, "Cofferette", "Cofferette.(lock)")),
                  "the single-instance lock is not held")
            desk.screenshot(os.path.join(shots, "desktop-setup.png"))
            # The title says what the window is, once, and the dialog sits centred over the
            # main window (both still untitled by a window manager here).
            title = desk.window_title(setup)
            check(title == "Initial settings", "the setup window is titled %r" % title)
            check_centred(desk, setup)
            # Name, login name, password, the reminder button, then the main folder.
            desk.type_text(NAME)
            desk.key("Tab")
            desk.type_text(LOGIN)
            desk.key("Tab")
            desk.type_text(PASSWORD)
            desk.key("Tab", "Tab")
            desk.type_text(main_folder)
            desk.screenshot(os.path.join(shots, "desktop-setup-filled.png"))
            desk.key("Return")

            # Right after setup the login names the user just made and waits in the password
            # field: the password alone logs in.
            login = desk.wait_window("^Login", timeout=60, process=app)
            desk.focus(login)
            desk.type_text(PASSWORD)
            desk.screenshot(os.path.join(shots, "desktop-login.png"))
            desk.key("Return")

            info = desk.wait_window("^Login info$", timeout=30, process=app)
            desk.focus(info)
            desk.screenshot(os.path.join(shots, "desktop-login-list.png"))
            desk.key("Return")

            main = desk.wait_window("^Cofferette - " + NAME + "$", timeout=30, process=app)
            title = desk.window_title(main)
            check(title == "Cofferette - " + NAME, "the main window is titled %r" % title)
            desk.focus(main)
            desk.screenshot(os.path.join(shots, "desktop-main-window.png"))
            how = close_main_window(desk, main)
            try:
                code = app.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise DesktopError("the program did not end after Exit (%s)" % how)
            check(code == 0, "the program ended with exit code %d" % code)

        check(not os.path.exists(temp_folder), "the private temporary folder is still there")
        check(not os.path.exists(os.path.join(private_base, "Cofferette", "Cofferette.(lock)")),
              "the lock file is still there")
        container = os.path.join(main_folder, "CofferetteContainer")
        check(os.path.isdir(container), "no container in " + main_folder)

        # The store opens from the command line with the password typed at the setup.
        ls = subprocess.run([args.tool, "vault", "ls", "--container", container, "--login", LOGIN],
                            input=PASSWORD + "\n", capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, **env))
        check(ls.returncode == 0, "cofferette-tool vault ls failed: %s%s" % (ls.stdout, ls.stderr))

        # What was typed never reached a file in the clear.
        grep = subprocess.run(["grep", "-rl", PASSWORD, home, tmp, disks], capture_output=True, text=True)
        check(grep.stdout == "", "the password is in clear in " + grep.stdout)
        print("desktop start-up: setup, login, main window and exit passed (closed by %s)" % how)
        return 0
    except DesktopError:
        log = os.path.join(work, "desktop", "program.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                print("--- program output ---\n" + f.read()[-4000:])
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(run))
