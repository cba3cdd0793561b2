"""A private X desktop for end-to-end tests of the real program.

Starts Xvfb on a free display, a D-Bus session bus and the accessibility bus, and offers
what the desktop tests need: starting the program with accessibility on, waiting for
windows by title, typing and pressing keys (xdotool), the clipboard (xclip), screenshots
(ImageMagick import) and the accessibility tree (pyatspi). Every wait has a deadline;
nothing sleeps a fixed time. Everything started here is stopped by its own process id.

    with Desktop(work_folder) as desk:
        app = desk.start_program([binary], env={...})
        win = desk.wait_window("Initial settings")
        desk.type_text("Alice")
"""

import os
import re
import select
import shutil
import signal
import subprocess
import time
import traceback

REQUIRED_TOOLS = ("Xvfb", "dbus-launch", "xdotool", "xclip", "import")
AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
POLL_SECONDS = 0.05


class DesktopError(Exception):
    pass


def missing_tools():
    """The tools this machine lacks for a desktop test (empty when it has them all)."""
    missing = [t for t in REQUIRED_TOOLS if shutil.which(t) is None]
    if not os.access(AT_SPI_LAUNCHER, os.X_OK):
        missing.append(AT_SPI_LAUNCHER)
    return missing


class Vanished(Exception):
    """An accessible child went away while it was read (a view refilled)."""


def went_away_in_walk(error):
    """A TypeError raised inside pyatspi's tree walk: a child vanished while it was read."""
    if not isinstance(error, TypeError) or error.__traceback__ is None:
        return False
    frames = traceback.extract_tb(error.__traceback__)
    return bool(frames) and "pyatspi" in frames[-1].filename


def went_away(error):
    """The error of reading an accessible object that went away meanwhile (a list refilled):
    the next look sees the new one. The walk over a tree then meets a child that is no
    longer there (None), inside pyatspi or ours."""
    return isinstance(error, Vanished) or type(error).__module__.startswith("gi.") or went_away_in_walk(error)


def wait_for(what, check, timeout):
    """Calls check until it returns something true; raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = check()
        except Exception as error:
            if not went_away(error):
                raise
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise DesktopError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(POLL_SECONDS)


def reading(read, timeout=5):
    """What read returns, read again while what it reads goes away under it (a view refills
    in a moment). What still goes away after timeout seconds is gone: its error is raised,
    for the caller to look again or fail."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return read()
        except Exception as error:
            if not went_away(error) or time.monotonic() > deadline:
                raise
        time.sleep(POLL_SECONDS)


class Desktop:
    def __init__(self, work_folder, screen="1280x900x24"):
        self.work_folder = work_folder
        self.screen = screen
        self.display = None
        self.env = None
        self._processes = []  # (name, Popen) started here, stopped in reverse order
        self._dbus_pid = None
        self._display_pipe = None

    # --- lifecycle -------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()  # what did start goes again
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self, timeout=15):
        os.makedirs(self.work_folder, exist_ok=True)
        runtime = os.path.join(self.work_folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        read_end, write_end = os.pipe()
        # No key repeat (-r): on a loaded machine a typed key may be held past the repeat
        # delay, and a command such as Paste would then run twice.
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten", "tcp",
             "-noreset", "-r"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(
                os.path.join(self.work_folder, "xvfb.log"), "wb"))
        os.close(write_end)
        self._processes.append(("Xvfb", xvfb))
        # Xvfb writes the number and a line feed, maybe in two writes: read the whole line,
        # and keep the pipe open until the end, or a late write would kill the server.
        self._display_pipe = read_end
        text = b""
        deadline = time.monotonic() + timeout
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            if not ready:
                raise DesktopError("Xvfb did not report its display")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise DesktopError("Xvfb ended before it reported its display")
            text += chunk
        number = text.decode().strip()
        if not number.isdigit():
            raise DesktopError("Xvfb did not start: %r" % number)
        self.display = ":" + number
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display,
            "XDG_RUNTIME_DIR": runtime,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "NO_AT_BRIDGE": "0",
        })
        env.pop("WAYLAND_DISPLAY", None)
        out = subprocess.run(["dbus-launch", "--sh-syntax"], env=env, capture_output=True, text=True,
                             timeout=timeout, check=True).stdout
        for name, value in re.findall(r"^(DBUS_SESSION_BUS_\w+)='?([^';\n]*)'?;", out, re.M):
            env[name] = value
        if "DBUS_SESSION_BUS_ADDRESS" not in env or "DBUS_SESSION_BUS_PID" not in env:
            raise DesktopError("dbus-launch gave no session bus: %r" % out)
        self._dbus_pid = int(env["DBUS_SESSION_BUS_PID"])
        self.env = env
        at_spi = subprocess.Popen([AT_SPI_LAUNCHER, "--launch-immediately"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._processes.append(("at-spi-bus-launcher", at_spi))
        # The tests' own accessibility client talks to the same buses.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[name] = env[name]
        wait_for("the X display", lambda: self._x_answers(), timeout)

    def stop(self):
        for name, process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=5)
        self._processes = []
        if self._dbus_pid:
            try:
                os.kill(self._dbus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self._dbus_pid = None
        if self._display_pipe is not None:
            os.close(self._display_pipe)
            self._display_pipe = None

    def _x_answers(self):
        return subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True,
                              timeout=5).returncode == 0

    # --- programs --------------------------------------------------------------------

    def start_program(self, argv, env=None, log_name="program.log"):
        """Starts a program on this desktop; it is stopped with the desktop if still running."""
        full_env = dict(self.env)
        full_env.update(env or {})
        log = open(os.path.join(self.work_folder, log_name), "wb")
        process = subprocess.Popen(argv, env=full_env, stdout=log, stderr=subprocess.STDOUT)
        self._processes.append((argv[0], process))
        return process

    def run(self, argv, timeout=10, **kwargs):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout, **kwargs)

    # --- windows and keys ------------------------------------------------------------

    def find_windows(self, title_regex):
        """Ids of the visible windows whose title matches the regular expression."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", title_regex]).stdout
        return [int(w) for w in out.split()]

    def window_title(self, window):
        return self.run(["xdotool", "getwindowname", str(window)]).stdout.rstrip("\n")

    def wait_window(self, title_regex, timeout=20, process=None):
        """The first visible window whose title matches; fails early when process ends."""
        def check():
            if process is not None and process.poll() is not None:
                raise DesktopError("the program ended (exit %s) before a window %r showed"
                                   % (process.returncode, title_regex))
            found = self.find_windows(title_regex)
            return found[0] if found else None
        return wait_for("a window titled %r" % title_regex, check, timeout)

    def wait_window_gone(self, window, timeout=20):
        def gone():
            return self.run(["xdotool", "getwindowname", str(window)]).returncode != 0 or \
                window not in self.find_windows(".*")
        wait_for("window %d to close" % window, gone, timeout)

    def focus(self, window, timeout=10):
        """Gives the window the keyboard focus (there is no window manager to do it)."""
        def focused():
            # Away first (to the pointer root): a window that already holds the X focus when
            # its modal dialog closes gets no focus event, and Qt would not make it active.
            self.run(["xdotool", "windowfocus", "1"])
            self.run(["xdotool", "windowfocus", str(window)])
            out = self.run(["xdotool", "getwindowfocus"]).stdout.strip()
            return out == str(window)
        wait_for("the focus on window %d" % window, focused, timeout)

    def type_text(self, text):
        # Letters outside the keyboard map are typed through a remapped key, which the
        # program must read before the key arrives: slower for those.
        delay = "15" if text.isascii() else "80"
        self.run(["xdotool", "type", "--delay", delay, "--", text], timeout=60, check=True)

    def key(self, *keys):
        self.run(["xdotool", "key", "--delay", "30"] + list(keys), check=True)

    # --- clipboard and pictures ------------------------------------------------------

    def clipboard_text(self, selection="clipboard", target=None):
        argv = ["xclip", "-selection", selection, "-o"]
        if target:
            argv += ["-t", target]
        return self.run(argv).stdout

    def set_clipboard_text(self, text, selection="clipboard"):
        # xclip stays to serve the selection; it is one of ours and stops with the desktop.
        process = subprocess.Popen(["xclip", "-selection", selection, "-i"], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(text.encode())
        process.stdin.close()
        self._processes.append(("xclip", process))

    def screenshot(self, path, window=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        target = str(window) if window else "root"
        self.run(["import", "-window", target, path], timeout=30, check=True)
        return path

    # --- accessibility ---------------------------------------------------------------

    def accessible_app(self, name, timeout=20, pid=None):
        """The program's accessible root, found by its application name (and process id,
        when given: an ended run of the same program may still be listed)."""
        import pyatspi  # after start(): it joins the buses named in the environment

        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.name == name and (pid is None or app.get_process_id() == pid):
                        return app
                except Exception:  # an application that went away meanwhile
                    continue
            return None
        return wait_for("the accessible application %r" % name, find, timeout)

    @staticmethod
    def find_accessible(root, name, role_name=None):
        """The first descendant with that accessible name (and role name, when given)."""
        import pyatspi

        def match(node):
            return node is not None and node.name == name and (role_name is None or
                                                                node.getRoleName() == role_name)
        return pyatspi.findDescendant(root, match)

    @staticmethod
    def press(node):
        """Runs the node's first action (a button's press, a menu item's click)."""
        node.queryAction().doAction(0)

    @staticmethod
    def set_text(node, text):
        editable = node.queryEditableText()
        editable.setTextContents(text)

    @staticmethod
    def text_of(node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    @staticmethod
    def states(node):
        import pyatspi
        names = {pyatspi.STATE_SELECTED: "selected", pyatspi.STATE_EXPANDED: "expanded",
                 pyatspi.STATE_FOCUSED: "focused", pyatspi.STATE_SHOWING: "showing",
                 pyatspi.STATE_ENABLED: "enabled", pyatspi.STATE_CHECKED: "checked",
                 pyatspi.STATE_ACTIVE: "active"}
        return {names[s] for s in node.getState().getStates() if s in names}

    @staticmethod
    def children(node):
        """The node's children as one reading: one that went away, or a count that changed,
        while they were read (a view refilled) means reading them again."""
        def read():
            count = node.childCount
            found = [node.getChildAtIndex(i) for i in range(count)]
            if None in found or node.childCount != count:
                raise Vanished()
            return found
        return reading(read)

    @staticmethod
    def find_all(root, match):
        """Every descendant that matches, in order. A walk that meets a child gone meanwhile
        (a view refilled) is walked again; a match that fails on a node is no match."""
        def walk():
            found = []

            def visit(node):
                for i in range(node.childCount):
                    child = node.getChildAtIndex(i)
                    if child is None:
                        raise Vanished()
                    try:
                        if match(child):
                            found.append(child)
                    except Exception:
                        pass
                    visit(child)
            visit(root)
            return found
        return reading(walk)

    def wait_accessible(self, root, name, role_name=None, timeout=20):
        """Waits for a showing descendant with that name (and role name)."""
        def check():
            found = self.find_all(root, lambda n: n.name == name and (
                role_name is None or n.getRoleName() == role_name))
            showing = [n for n in found if "showing" in self.states(n)]
            return showing[0] if showing else None
        return wait_for("%s %r" % (role_name or "an element", name), check, timeout)

    def top_window(self, app, name, timeout=20, process=None, prefix=None):
        """The program's showing top-level window (frame or dialog) of that accessible name
        (or whose name begins with prefix, when given)."""
        def check():
            if process is not None and process.poll() is not None:
                raise DesktopError("the program ended (exit %s) before %r showed" % (process.returncode, name))
            for node in self.children(app):
                if node is None or not (node.name == name or prefix and node.name.startswith(prefix)):
                    continue
                if "showing" in self.states(node):
                    return node
            return None
        return wait_for("the window %r" % name, check, timeout)

    @staticmethod
    def centre(node):
        import pyatspi
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x + box.width // 2, box.y + box.height // 2

    def click(self, node, button=1, double=False):
        """A mouse click in the middle of the element, as a person would. A click at the
        place of the one before moves a little aside, or the two would make a double click."""
        x, y = self.centre(node)
        if not double and (x, y) == getattr(self, "_last_click", None):
            x += 12
        self._last_click = (x, y)
        argv = ["xdotool", "mousemove", str(x), str(y), "click"]
        if double:
            argv += ["--repeat", "2", "--delay", "80"]
        self.run(argv + [str(button)], check=True)

    def set_clipboard(self, data, target, selection="clipboard"):
        """Offers the bytes on the clipboard under one target, as a file manager would."""
        process = subprocess.Popen(["xclip", "-quiet", "-selection", selection, "-t", target, "-i"], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(data)
        process.stdin.close()
        self._processes.append(("xclip", process))
        return process
