#!/usr/bin/env python3
"""A day at the desktop: the real program on a private X desktop with a fresh home, driven
from outside as a person and a file manager would -- keys typed with xdotool, files offered
and taken through the clipboard with xclip, windows, fields and rows found in the
accessibility tree by their names from the text table, so the same run passes in any of
the program's languages.

    day_e2e.py --program cofferette --tool cofferette-tool --shots DIR [--lang 0|1]

Each step waits for what it needs with a deadline, leaves a screenshot in DIR and prints its
wall time; a miss fails with a screenshot, the program's output and its trace.
Exit 0 on success, 77 when this machine lacks the desktop tools (ctest counts a skip).
"""

import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, DesktopError, reading, wait_for  # noqa: E402
from e2e import main  # noqa: E402

NAME = "Alice Example"
LOGIN = "alice"
PASSWORD = "Secret42word"
FOLDER = "Számlák 2026"
SUBFOLDER = "Old letters"
BIG_SIZE = 20 * 1024 * 1024
# The runs in another language check the names the program shows; the data they move is the
# first run's business, so their big file is small.
NAMES_RUN_BIG_SIZE = 2 * 1024 * 1024
APPENDED = "seen by the viewer"
QUICK_APPENDED = "edited after the viewer returned"

# Text ids of what the driver looks for.
T_SETUP_TITLE = 27350
T_SETUP_NAME, T_SETUP_LOGIN, T_SETUP_PASSWORD = 27351, 27353, 27355
T_SETUP_MAIN, T_SETUP_COPY1 = 27357, 27360
T_SETUP_LANGUAGE = 27366
T_OK, T_CANCEL = 27000, 27001
# Qt's standard Retry button in the four languages (Qt's own translation files).
QT_RETRY = ("Retry", "Újra", "Riprova", "Opakovat")
T_LANGUAGE_TITLE, T_LANGUAGE_OK = 26223, 26237
T_LOGIN_TITLE, T_LOGIN_USER, T_LOGIN_PASSWORD, T_LOGIN_OK = 26200, 26233, 26234, 26235
T_LOGIN_INFO_TITLE = 26244
T_COLUMNS = (27302, 27304, 27303, 27305)  # name, date, size, owner, as the list shows them
T_PACKING = 27921
T_VIEWER_RETURNED = 16140
T_CONFIRM_DELETE_PACK = 16101
T_RECOVERED_AFTER_CRASH = 16176
T_CHOOSER_TITLE, T_RUNS_CODE_WARNING = 27701, 16460
T_BACKUPS_TITLE, T_BACKUPS_NEW, T_BACKUPS_RESTORE, T_BACKUPS_BACKUP, T_BACKUPS_SUMMARY = 28000, 28004, 28007, 28008, 28013
T_BACKUP_TITLE, T_BACKUP_NAME, T_BACKUP_LINE_NEW, T_BACKUP_FOLDER = 28020, 28021, 28025, 28028
T_LINE_TITLE, T_LINE_FOLDER, T_LINE_SUBFOLDERS = 28040, 28033, 28043
T_BACKUP_DONE, T_RESTORE_DONE = 28083, 28088
T_FILE_LIST_TITLE, T_FILE_LIST_FOLDERS, T_FILE_LIST_FILES = 27241, 16152, 16153
T_STORE_TITLE, T_STORE_NEW, T_STORE_LIST, T_CONTAINER, T_CONTAINER_NEW, T_CONTAINER_FOLDER = \
    26859, 26820, 26819, 26860, 26861, 26832
T_PWFILE_TITLE, T_PWFILE_NAME, T_PWFILE_USER, T_PWFILE_PASSWORD, T_PWFILE_EXPIRY, T_PWFILE_NOTES = \
    27430, 27431, 27433, 27435, 27439, 27441
T_SEARCH_TITLE, T_SEARCH_FOR, T_SEARCH_START, T_SEARCH_RESULTS, T_SEARCH_GO_TO = 27460, 27461, 27464, 27465, 27467
T_UNPACK_FOLDER, T_PACK_PROPERTIES = 26915, 27260
T_CONTAINER_UNAVAILABLE = 27380
C_NEW_DIRECTORY, C_NEW_PASSWORD_FILE, C_PACK_OPEN, C_RENAME, C_PASTE, C_CONTAINERS, C_FIND, C_COPY, C_BACKUP, \
    C_EXIT = 20201, 20204, 20206, 20209, 20211, 20213, 20214, 20216, 20218, 57665
C_EXPORT, C_PROPERTIES = 20205, 20215


def check(condition, message):
    if not condition:
        raise DesktopError(message)


class Texts:
    """The program's own texts, read from its text table through the command-line tool."""

    def __init__(self, tool, language):
        self.tool = tool
        self.language = language
        self.cache = {}

    def raw(self, text_id, language=None):
        language = self.language if language is None else language
        key = (text_id, language)
        if key not in self.cache:
            out = subprocess.run([self.tool, "text", str(text_id), "--lang", str(language)],
                                 capture_output=True, text=True, check=True, timeout=30).stdout
            self.cache[key] = out[:-1] if out.endswith("\n") else out
        return self.cache[key]

    def __call__(self, text_id, language=None):
        """The text as a control shows it: the first line, without its accelerator."""
        line = self.raw(text_id, language).split("\n")[0]
        return line.split("\t")[0].replace("&", "")

    def accelerator(self, text_id):
        """The command's key in xdotool's spelling ("Ctrl+D" becomes "ctrl+d")."""
        line = self.raw(text_id).split("\n")[0]
        check("\t" in line, "command %d has no accelerator" % text_id)
        return line.split("\t")[1].lower()


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Day:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.t = Texts(args.tool, args.lang)
        self.home = os.path.join(work, "home")
        self.tmp = os.path.join(work, "tmp")
        self.disks = os.path.join(work, "disks")
        self.files = os.path.join(work, "files")
        for d in (self.home, self.tmp, self.disks, self.files):
            os.makedirs(d)
        self.main_folder = os.path.join(self.disks, "main")
        self.copy_folder = os.path.join(self.disks, "copy one")
        self.third_folder = os.path.join(self.disks, "third – harmadik")
        # The desktop's private runtime folder holds the program's private base.
        self.private_base = os.path.join(work, "desktop", "runtime", "cofferette")
        self.temp_folder = os.path.join(self.private_base, "Cofferette", "Temp")
        # Files handed to a viewer wait on disk, where they outlive the session.
        self.work_base = os.path.join(self.home, ".cache", "Quillmark", "Cofferette", "Work")
        self.config_dirs = os.path.join(work, "xdg-config-dirs")
        os.makedirs(self.config_dirs)
        self.env = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_DIRS": self.config_dirs,
            "TMPDIR": self.tmp,
            "LC_ALL": "C.UTF-8",
            "LANG": "C.UTF-8",
            "TZ": "UTC",
        }
        for name in ("COFFERETTE_TMP_DIR", "COFFERETTE_CONFIG_DIR", "XDG_CURRENT_DESKTOP"):
            os.environ.pop(name, None)
        self.register_viewers()
        self.suffix = "" if args.lang == 0 else "-lang%d" % args.lang
        self.big_size = BIG_SIZE if args.lang == 0 else NAMES_RUN_BIG_SIZE
        self.times = []
        self.shots = []
        self.desk = None
        self.program = None
        self.app = None
        self.run_number = 0

    def register_viewers(self):
        """Two fake viewers for text files, registered the freedesktop way in the test's own
        XDG folders: one appends a line and keeps the file open for three seconds, the other
        returns at once and edits the file a moment later, as viewers that hand the file to
        an instance already running do."""
        bin_folder = os.path.join(self.work, "bin")
        os.makedirs(bin_folder)
        self.viewer_log = os.path.join(self.work, "viewer.log")
        self.quick_done = os.path.join(self.work, "quick-viewer.done")
        scripts = {
            "slow-viewer": '#!/bin/sh\nprintf "%%s\\n" "%s" >> "$1"\necho "slow $1" >> "%s"\nsleep 3\n'
                           'echo "ended $1" >> "%s"\n' % (APPENDED, self.viewer_log, self.viewer_log),
            "quick-viewer": '#!/bin/sh\necho "quick $1" >> "%s"\n'
                            '( sleep 1; printf "%%s\\n" "%s" >> "$1"; touch "%s" ) >/dev/null 2>&1 &\n'
                            % (self.viewer_log, QUICK_APPENDED, self.quick_done),
        }
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        for name, body in scripts.items():
            path = os.path.join(bin_folder, name)
            with open(path, "w") as f:
                f.write(body)
            os.chmod(path, 0o755)
            with open(os.path.join(applications, "cofferette-test-%s.desktop" % name), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Test %s\nExec=%s %%f\n"
                        "MimeType=text/plain;\n" % (name, path))
        mime = os.path.join(self.env["XDG_DATA_HOME"], "mime")
        os.makedirs(mime)
        with open(os.path.join(mime, "globs2"), "w") as f:
            f.write("50:text/plain:*.txt\n")
        self.choose_viewer("slow-viewer")

    def choose_viewer(self, name):
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=cofferette-test-%s.desktop\n" % name)

    def viewer_runs(self):
        if not os.path.exists(self.viewer_log):
            return []
        with open(self.viewer_log) as f:
            return f.read().splitlines()

    # --- steps ----------------------------------------------------------------------

    def step(self, number, title, body):
        started = time.monotonic()
        name = "desktop-day%s-%02d-%s" % (self.suffix, number, title)
        try:
            body()
        except Exception as error:
            traceback.print_exc()
            self.failure_evidence(name)
            raise DesktopError("step %d (%s): %s" % (number, title, error)) from error
        elapsed = time.monotonic() - started
        self.times.append((number, title, elapsed))
        self.shot(name)
        print("step %2d %-28s %6.1f s" % (number, title, elapsed), flush=True)

    def shot(self, name):
        path = os.path.join(self.args.shots, name + ".png")
        self.desk.screenshot(path)
        self.shots.append(path)
        return path

    def failure_evidence(self, name):
        try:
            print("screenshot: " + self.shot(name + "-FAILED"))
        except Exception as error:  # the trace below still helps
            print("no screenshot: %s" % error)
        for i in range(1, self.run_number + 1):
            log = os.path.join(self.work, "desktop", "program-%d.log" % i)
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    print("--- program output (run %d) ---\n%s" % (i, f.read()[-6000:]))
        log_folder = os.path.join(self.private_base, "Cofferette", "Log")
        if os.path.isdir(log_folder):
            for entry in sorted(os.listdir(log_folder)):
                with open(os.path.join(log_folder, entry), errors="replace") as f:
                    print("--- %s ---\n%s" % (entry, f.read()[-6000:]))

    # --- the program ------------------------------------------------------------------

    def warnings_on_output(self, text):
        """The lines of the program's output (every run so far) that hold the text, in any
        letter case."""
        lines = []
        for run in range(1, self.run_number + 1):
            with open(os.path.join(self.work, "desktop", "program-%d.log" % run), errors="replace") as f:
                lines += [line.strip() for line in f if text.lower() in line.lower()]
        return lines

    def check_no_invalid_accessible_index(self):
        """Qt warns on the program's output for each cell an accessible table fails to hand out."""
        warned = self.warnings_on_output("QAccessibleTable::child: Invalid index")
        check(not warned, "%d warnings of an accessible table, the first %r" % (len(warned), warned[:1]))

    def start(self):
        self.run_number += 1
        self.program = self.desk.start_program([self.args.program], env=self.env,
                                               log_name="program-%d.log" % self.run_number)
        self.app = None

    def accessible(self):
        if self.app is None:
            self.app = self.desk.accessible_app("Cofferette", timeout=30, pid=self.program.pid)
        return self.app

    def window(self, title, timeout=30, prefix=None):
        """The program's top-level window by its accessible name (or its beginning), with
        the keyboard focus."""
        node = self.desk.top_window(self.accessible(), title, timeout=timeout, process=self.program,
                                    prefix=prefix)
        self.activate(node, node.name, timeout)
        return node

    def activate(self, node, title, timeout=30):
        """Gives the window the keyboard focus until the program calls it active."""
        if "active" in self.desk.states(node):
            return
        x_window = self.desk.wait_window("^%s" % _regex(title), timeout=timeout, process=self.program)

        def active():
            if "active" in self.desk.states(node):
                return True
            self.desk.focus(x_window)
            return "active" in self.desk.states(node)
        wait_for("the window %r active" % title, active, timeout)

    def fill(self, dialog, label, text, role="text"):
        """Types into the field named label, as a person would after clicking it."""
        field = self.desk.wait_accessible(dialog, label, role)
        field.queryComponent().grabFocus()
        wait_for("the focus in %r" % label, lambda: "focused" in self.desk.states(field), 10)
        if role == "password text":
            self.desk.key("ctrl+a", "BackSpace")
            self.desk.type_text(text)
        else:
            self.type_into(field, text)

    def type_into(self, field, text, attempts=3):
        """Types the text into the focused field and reads it back; a key the X server lost
        (it happens with remapped letters) means typing it again."""
        for _ in range(attempts):
            self.desk.key("ctrl+a", "BackSpace")
            self.desk.type_text(text)
            if wait_for_or_none(lambda: self.desk.text_of(field) == text, 5):
                return
        raise DesktopError("the field holds %r, not %r" % (self.desk.text_of(field), text))

    def press(self, dialog, label):
        self.desk.press(self.desk.wait_accessible(dialog, label, "push button"))

    def command(self, text_id):
        """The command's key, typed into the main window."""
        self.activate(self.main, "Cofferette - " + NAME)
        self.desk.key(self.t.accelerator(text_id))

    def views(self):
        """The folder tree and the pack list of the main window (the list is the tree control
        whose columns carry the list's column names). While a view refills, its accessible
        children may be gone for a moment: the two are looked for again for a while."""
        columns = [self.t(i) for i in T_COLUMNS]

        def both():
            folder_tree = pack_list = None
            for tree in self.desk.find_all(self.main, lambda n: n.getRoleName() == "tree"):
                headers = [c.name for c in self.desk.children(tree) if c.getRoleName() == "table column header"]
                if headers == columns:
                    pack_list = tree
                else:
                    folder_tree = tree
            return (folder_tree, pack_list) if folder_tree is not None and pack_list is not None else None
        try:
            return wait_for("the main window's tree and list", both, 10)
        except DesktopError:
            raise DesktopError("the main window has no tree and list")

    def folder_cells(self):
        tree, _ = self.views()
        return reading(lambda: [c for c in self.desk.children(tree) if c.getRoleName() != "table column header"])

    def pack_rows(self):
        """The pack list's rows, each a list of its cells."""
        _, plist = self.views()
        cells = reading(lambda: [c for c in self.desk.children(plist) if c.getRoleName() != "table column header"])
        width = len(T_COLUMNS)
        return [cells[i:i + width] for i in range(0, len(cells), width)]

    def pack_names(self):
        return reading(lambda: [row[0].name for row in self.pack_rows()])

    def folder_cell(self, name):
        for cell in self.folder_cells():
            if cell.name == name:
                return cell
        return None

    def wait_pack(self, name, timeout=120):
        def found():
            if self.program.poll() is not None:
                raise DesktopError("the program ended (exit %s)" % self.program.returncode)
            for row in self.pack_rows():
                if row[0].name == name:
                    return row
            return None
        return wait_for("the pack %r in the list" % name, found, timeout)

    def select_folder(self, name):
        cell = wait_for("the folder %r" % name, lambda: self.folder_cell(name), 20)
        if "selected" not in self.desk.states(cell):
            self.desk.click(cell)
        wait_for("the folder %r selected" % name, lambda: "selected" in self.desk.states(cell), 10)
        return cell

    def select_pack(self, name):
        row = self.wait_pack(name, 20)
        if "selected" not in self.desk.states(row[0]):
            self.desk.click(row[0])
        else:
            # Selected, but the keyboard may be elsewhere: a click on another cell of the row.
            self.desk.click(row[1])
        wait_for("the pack %r selected" % name, lambda: "selected" in self.desk.states(row[0]), 10)
        return row

    # --- the scenario -----------------------------------------------------------------

    def first_run(self):
        t = self.t
        self.start()
        setup = self.window(t(T_SETUP_TITLE, 0))
        check(os.path.isdir(self.temp_folder), "the private temporary folder was not made")
        if self.args.lang != 0:
            self.press(setup, t(T_SETUP_LANGUAGE, 0))
            language = self.window(t(T_LANGUAGE_TITLE, 0))
            # The languages stand in the table's order, each under its own name.
            choices = self.desk.find_all(language, lambda n: n.getRoleName() in ("table cell", "list item"))
            check(len(choices) > self.args.lang, "the language list has %d rows" % len(choices))
            row = choices[self.args.lang]
            self.desk.click(row)
            wait_for("the language chosen", lambda: "selected" in self.desk.states(row), 10)
            self.press(language, t(T_LANGUAGE_OK, 0))
            setup = self.window(t(T_SETUP_TITLE))
        self.fill(setup, t(T_SETUP_NAME), NAME)
        self.fill(setup, t(T_SETUP_LOGIN), LOGIN)
        self.fill(setup, t(T_SETUP_PASSWORD), PASSWORD, "password text")
        self.fill(setup, t(T_SETUP_MAIN), self.main_folder)
        self.fill(setup, t(T_SETUP_COPY1), self.copy_folder)
        self.shot("desktop-day%s-01-setup-filled" % self.suffix)
        self.press(setup, t(T_OK))
        self.login()
        frame = self.main
        folder_tree, _ = self.views()
        check(self.pack_names() == [], "the new coffer's list is not empty: %r" % self.pack_names())
        check([c.name for c in self.folder_cells()] == [LOGIN],
              "the new coffer's tree is not the root alone: %r" % [c.name for c in self.folder_cells()])
        check(frame is not None, "no main window")
        for folder in (self.main_folder, self.copy_folder):
            check(os.path.isdir(os.path.join(folder, "CofferetteContainer")), "no container in " + folder)

    def login(self):
        t = self.t
        # Later starts name the coffer's holder in the title.
        login = self.window(t(T_LOGIN_TITLE), timeout=60, prefix=t(T_LOGIN_TITLE) + " - ")
        self.fill(login, t(T_LOGIN_USER), LOGIN)  # the editable part of the combo box
        self.fill(login, t(T_LOGIN_PASSWORD), PASSWORD, "password text")
        self.press(login, t(T_LOGIN_OK))
        info = self.window(t(T_LOGIN_INFO_TITLE))
        self.press(info, t(T_OK))
        self.main = self.window("Cofferette - " + NAME)

    def new_folders(self):
        # The root is selected after login; a new folder opens with its name ready to type.
        self.select_folder(LOGIN)
        for parent, name in ((LOGIN, FOLDER), (FOLDER, SUBFOLDER)):
            self.select_folder(parent)
            before = {c.name for c in self.folder_cells()}
            self.command(C_NEW_DIRECTORY)
            # The engine made the folder under a default name, open for editing.
            wait_for("the new folder", lambda: self.new_cells(before), 30)
            for _ in range(3):
                self.desk.key("ctrl+a")
                self.desk.type_text(name)
                self.desk.key("Return")
                if wait_for_or_none(lambda: self.folder_cell(name) is not None, 10):
                    break
                # The X server lost a typed key (remapped letters): rename it again.
                cells = self.new_cells(before)
                check(len(cells) == 1, "new folders %r" % [c.name for c in cells])
                self.desk.click(cells[0])
                self.command(C_RENAME)
            wait_for("the folder %r in the tree" % name, lambda: self.folder_cell(name) is not None, 10)
        self.select_folder(FOLDER)
        cell = self.folder_cell(FOLDER)
        check("expanded" in self.desk.states(cell), "the folder with a new subfolder is not expanded")

    def new_cells(self, before):
        return [c for c in self.folder_cells() if c.name not in before]

    def editor(self):
        """The in-place name editor of the main window, when one is open."""
        found = self.desk.find_all(self.main, lambda n: n.getRoleName() == "text" and
                                   "focused" in self.desk.states(n))
        return found[0] if found else None

    def editing(self):
        return self.editor() is not None

    def make_files(self):
        """The hidden tree of awkward names, and a text file of its own for the viewer."""
        tree = os.path.join(self.files, ".awkward tree")
        os.makedirs(os.path.join(tree, "sub dir", "mélyebb"))
        texts = {
            "a file with spaces.txt": "plain words with spaces\n",
            "árvíztűrő tükörfúrógép.txt": "Árvíztűrő tükörfúrógép – ünnep\n",
            "100% #sure & 'quoted'.txt": "percent, hash, ampersand and quotes\n",
            os.path.join("sub dir", "notes – ünnep.txt"): "notes in a sub folder\n",
            os.path.join("sub dir", "mélyebb", "日本語のファイル.txt"): "deeper still\n",
        }
        for rel, content in texts.items():
            with open(os.path.join(tree, rel), "w", encoding="utf-8") as f:
                f.write(content)
        open(os.path.join(tree, "empty"), "wb").close()
        with open(os.path.join(tree, "big.bin"), "wb") as f:
            f.write(random.Random(40).randbytes(self.big_size))
        self.tree = tree
        self.note = os.path.join(self.files, "daily note – ünnep.txt")
        with open(self.note, "w", encoding="utf-8") as f:
            f.write("a note for the viewer\n")
        self.original_digests = set()
        for folder, _, names in os.walk(self.files):
            for n in names:
                path = os.path.join(folder, n)
                if os.path.getsize(path):
                    self.original_digests.add(digest(path))

    def paste_files(self):
        t = self.t
        self.make_files()
        self.select_folder(FOLDER)
        # A file manager's "copy": one xclip offers the gnome format alone.
        self.desk.set_clipboard(("copy\n" + file_uri(self.tree)).encode(), "x-special/gnome-copied-files")
        self.command(C_PASTE)
        progress = self.desk.wait_window(_regex(t(T_PACKING)) + "$", timeout=60, process=self.program)
        self.shot("desktop-day%s-03-progress" % self.suffix)
        self.wait_pack(".awkward tree", timeout=600)
        self.desk.wait_window_gone(progress, timeout=60)
        # Second case: a plain list of file addresses, one text file.
        self.desk.set_clipboard((file_uri(self.note) + "\r\n").encode(), "text/uri-list")
        self.select_folder(FOLDER)
        self.command(C_PASTE)
        self.wait_pack(os.path.basename(self.note), timeout=120)
        names = sorted(self.pack_names())
        check(names == sorted([".awkward tree", os.path.basename(self.note)]),
              "the list holds %r" % names)

    def copy_out(self, pack):
        """Copies the pack and reads the clipboard as a file manager would: the files' paths."""
        # Something else owns the clipboard first, so what follows is the copy's.
        self.desk.set_clipboard(b"placeholder", "text/plain")
        wait_for("the placeholder on the clipboard",
                 lambda: self.desk.clipboard_text(target="text/plain") == "placeholder", 10)
        self.select_pack(pack)
        self.command(C_COPY)
        wait_for("the pack's files on the clipboard",
                 lambda: "text/uri-list" in self.desk.clipboard_text(target="TARGETS"), 120)
        listing = self.desk.clipboard_text(target="text/uri-list")
        paths = []
        for line in listing.splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                check(line.startswith("file://"), "not a file address: %r" % line)
                paths.append(urllib.parse.unquote(line[len("file://"):]))
        check(paths, "no files on the clipboard: %r" % listing)
        return paths

    def frame_enabled(self):
        return "enabled" in self.desk.states(self.main)

    def pack_size(self, name):
        row = self.wait_pack(name, 20)
        return row[2].name

    def copied_text(self, pack):
        paths = self.copy_out(pack)
        check(len(paths) == 1 and os.path.isfile(paths[0]), "the copied pack gives %r" % paths)
        with open(paths[0], encoding="utf-8") as f:
            return f.read()

    def view_and_edit(self):
        t = self.t
        note = os.path.basename(self.note)
        # The viewer that keeps the file three seconds: the pack is replaced when it ends.
        size = self.pack_size(note)
        runs = len(self.viewer_runs())
        self.select_pack(note)
        self.command(C_PACK_OPEN)
        wait_for("the viewer to start", lambda: len(self.viewer_runs()) > runs, 60)
        check(self.viewer_runs()[-1].startswith("slow "), "another viewer ran: %r" % self.viewer_runs())
        self.shot("desktop-day%s-04-viewer-open" % self.suffix)
        wait_for("the pack replaced", lambda: self.frame_enabled() and self.pack_size(note) != size, 60)
        text = self.copied_text(note)
        check(text == "a note for the viewer\n%s\n" % APPENDED, "the pack holds %r" % text)

        # The viewer that returns at once: the window asks to say when the editing is done.
        self.choose_viewer("quick-viewer")
        size = self.pack_size(note)
        runs = len(self.viewer_runs())
        self.select_pack(note)
        self.command(C_PACK_OPEN)
        wait_for("the quick viewer to start", lambda: len(self.viewer_runs()) > runs, 60)
        check(self.viewer_runs()[-1].startswith("quick "), "another viewer ran: %r" % self.viewer_runs())
        question = t(T_VIEWER_RETURNED).split("%s")[0]

        def asked():
            for node in self.desk.children(self.accessible()):
                if node is None or "showing" not in self.desk.states(node) or node is self.main:
                    continue
                labels = self.desk.find_all(node, lambda n: n.getRoleName() == "label" and
                                            n.name.startswith(question))
                if labels:
                    return node
            return None
        box = wait_for("the question to finish viewing first", asked, 60)
        self.shot("desktop-day%s-04-finish-viewing" % self.suffix)
        wait_for("the quick viewer's late edit", lambda: os.path.exists(self.quick_done), 30)
        check(self.pack_size(note) == size, "the pack changed before the question was answered")
        # Its one button (the kit's own OK) answers.
        buttons = self.desk.find_all(box, lambda n: n.getRoleName() == "push button")
        check(len(buttons) == 1, "the question has %d buttons" % len(buttons))

        def answered():
            if "showing" not in self.desk.states(box):
                return True
            self.desk.press(buttons[0])
            return wait_for_or_none(lambda: "showing" not in self.desk.states(box), 3)
        wait_for("the question answered", answered, 30)
        wait_for("the pack replaced", lambda: self.frame_enabled() and self.pack_size(note) != size, 60)
        text = self.copied_text(note)
        check(text == "a note for the viewer\n%s\n%s\n" % (APPENDED, QUICK_APPENDED), "the pack holds %r" % text)
        self.note_text = text

        # A text file inside the tree's pack, viewed from its file list: the pack is built
        # again when the list closes.
        self.choose_viewer("slow-viewer")
        self.select_pack(".awkward tree")
        self.command(C_PACK_OPEN)
        files = self.window(t(T_FILE_LIST_TITLE) + " - '.awkward tree'")
        folders = self.desk.wait_accessible(files, t(T_FILE_LIST_FOLDERS), "tree")
        folder = wait_for("the tree's folder in the pack", lambda: [
            c for c in self.desk.children(folders) if c.name == ".awkward tree"], 30)[0]
        self.desk.click(folder)
        listed = self.desk.wait_accessible(files, t(T_FILE_LIST_FILES), "tree")
        cell = wait_for("the text file in the file list", lambda: [
            c for c in self.desk.children(listed) if c.name == "a file with spaces.txt"], 30)[0]
        runs = len(self.viewer_runs())
        self.desk.click(cell, double=True)
        wait_for("the viewer to end", lambda: any(
            line.startswith("ended ") for line in self.viewer_runs()[runs:]), 120)
        check(self.viewer_runs()[runs].endswith("/a file with spaces.txt"), "the viewer had %r" % self.viewer_runs())
        wait_for("the file list back", lambda: "enabled" in self.desk.states(files), 60)
        self.shot("desktop-day%s-04-file-list-viewed" % self.suffix)
        self.activate(files, files.name)
        self.desk.key("Escape")
        # The pack is built again while the list is still up; a look at the list's accessible
        # object can fail under load as if it were gone, so the main window taking commands
        # again is what tells the build ended.
        wait_for("the file list closed and the pack built again",
                 lambda: self.gone(files) and self.frame_enabled(), 600)
        # The user's own copy gets the same line, so the copy-out below compares with it.
        with open(os.path.join(self.tree, "a file with spaces.txt"), "a", encoding="utf-8") as f:
            f.write(APPENDED + "\n")

    def copy_and_compare(self):
        paths = self.copy_out(".awkward tree")
        check(len(paths) == 1 and os.path.basename(paths[0]) == ".awkward tree",
              "the copied pack gives %r" % paths)
        diff = subprocess.run(["diff", "-r", self.tree, paths[0]], capture_output=True, text=True)
        check(diff.returncode == 0, "the copied tree differs:\n" + diff.stdout + diff.stderr)

    def export_by_keys(self):
        """The note exported with Ctrl+G, twice: after the first export the pack, still shown
        selected, takes Ctrl+G and then Ctrl+P again."""
        t = self.t
        note = os.path.basename(self.note)
        self.select_pack(note)
        for n in (1, 2):
            target = os.path.join(self.work, "exported %d" % n)
            os.makedirs(target)
            self.command(C_EXPORT)
            # Each picker is a new window of the same title: the application's accessible
            # object is looked up again, so the closed one is not taken for it.
            self.app = None
            picker = self.window(t(T_UNPACK_FOLDER))
            # The picker opens with the keyboard in its folder field, the last text field of
            # the window (the accessible focus state can lag behind).
            fields = wait_for_or_none(lambda: self.desk.find_all(
                picker, lambda n: n.getRoleName() == "text" and "showing" in self.desk.states(n)), 20)
            if fields:
                focused = [f for f in fields if "focused" in self.desk.states(f)]
                field = focused[0] if focused else fields[-1]
                self.desk.set_text(field, target)
                wait_for("the folder in the field", lambda: self.desk.text_of(field) == target, 10)
            else:
                self.desk.key("ctrl+a", "BackSpace")
                self.desk.type_text(target)
            self.desk.key("Return")
            exported = os.path.join(target, note)
            wait_for("the note exported", lambda: os.path.isfile(exported) and self.frame_enabled(), 120)
            with open(exported, encoding="utf-8") as f:
                check(f.read() == self.note_text, "the exported note differs")
            selected = [row[0].name for row in self.pack_rows() if "selected" in self.desk.states(row[0])]
            check(selected == [note], "after the export the selected pack is %r" % selected)
        self.shot("desktop-day%s-05-exported" % self.suffix)
        # The pickers were walked by the accessibility tree while they showed empty folders.
        self.check_no_invalid_accessible_index()
        self.command(C_PROPERTIES)
        properties = self.window(fill_format(t.raw(T_PACK_PROPERTIES), note))
        self.desk.key("Escape")
        wait_for("the properties closed", lambda: self.gone(properties), 20)

    def drop_target(self, folder, copy=False):
        """Another program's window that takes a drop as a move (or a copy) into the folder,
        at the bottom right of the screen; the process and the middle of its window."""
        argv = [self.args.drop_target] + (["--copy"] if copy else []) + [folder]
        self.drop_log = os.path.join(self.work, "desktop", "drop-target%s.log" % ("-copy" if copy else ""))
        target = self.desk.start_program(argv, log_name=os.path.basename(self.drop_log))
        window = self.desk.wait_window("^Drop target$", process=target)
        self.desk.run(["xdotool", "windowmove", str(window), "940", "640"], check=True)
        geometry = dict(line.split("=") for line in self.desk.run(
            ["xdotool", "getwindowgeometry", "--shell", str(window)], check=True).stdout.split())
        return target, (int(geometry["X"]) + int(geometry["WIDTH"]) // 2,
                        int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2)

    def drag_pack(self, name, point):
        """Drags the pack's row with the mouse and lets it go at the point."""
        tx, ty = point
        row = self.select_pack(name)
        x, y = self.desk.centre(row[0])
        # Pressed on the row (long enough after the selecting click not to make a double
        # click, which opens the pack), moved past the drag distance, then over the target
        # in steps: the target answers each position before the button comes up.
        path = ["sleep", "1.5", "mousemove", str(x), str(y), "mousedown", "1", "sleep", "0.3"]
        for i in range(1, 11):
            path += ["mousemove", str(x + (tx - x) * i // 10), str(y + (ty - y) * i // 10), "sleep", "0.1"]
        path += ["sleep", "0.5", "mousemove", str(tx + 4), str(ty + 4), "sleep", "0.5", "mouseup", "1"]
        self.desk.run(["xdotool"] + path, check=True, timeout=30)

    def drag_out_copy(self):
        """The tree's pack dragged out onto another program's window that takes it as a copy:
        the files arrive whole, the pack stays, and nothing is asked."""
        name = ".awkward tree"
        self.select_folder(FOLDER)
        dropped = os.path.join(self.work, "dropped copy")
        target, point = self.drop_target(dropped, copy=True)
        self.drag_pack(name, point)
        # The target ends a moment after it has taken the drop.
        try:
            target.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise DesktopError("the drop target took no drop")
        with open(self.drop_log, errors="replace") as f:
            took = f.read()
        arrived = os.path.join(dropped, name)
        check(os.path.isdir(arrived), "the target took %r, not the pack's folder" % took)
        diff = subprocess.run(["diff", "-r", self.tree, arrived], capture_output=True, text=True)
        check(diff.returncode == 0, "the tree dropped as a copy differs:\n" + diff.stdout + diff.stderr)
        wait_for("the main window taking commands", self.frame_enabled, 60)
        check(name in self.pack_names(), "the pack copied out left the list: %r" % self.pack_names())
        shown = [n.name for n in self.desk.children(self.accessible())
                 if n is not None and n.name != self.main.name and "showing" in self.desk.states(n)]
        check(not shown, "after the copy the program shows %r" % shown)

    def drag_out_move(self):
        """A pack dragged out onto another program's window that takes it as a move: after
        the question the pack leaves the coffer, and the files are whole where they went."""
        t = self.t
        name = "dragged out – ünnep.txt"
        content = "moved out of the coffer by a drag\n" * 50
        source = os.path.join(self.files, name)
        with open(source, "w", encoding="utf-8") as f:
            f.write(content)
        self.select_folder(SUBFOLDER)
        offered = file_uri(source) + "\r\n"
        self.desk.set_clipboard(offered.encode(), "text/uri-list")
        # The pack copied out earlier leaves the clipboard first.
        wait_for("the file on the clipboard",
                 lambda: self.desk.clipboard_text(target="text/uri-list").strip() == file_uri(source), 10)
        self.command(C_PASTE)
        self.wait_pack(name, timeout=120)
        os.remove(source)  # the pack is the only copy now
        dropped = os.path.join(self.work, "dropped")
        target, point = self.drop_target(dropped)
        self.drag_pack(name, point)
        question = t(T_CONFIRM_DELETE_PACK)

        def asked():
            for node in self.desk.children(self.accessible()):
                if node is None or "showing" not in self.desk.states(node) or node is self.main:
                    continue
                if self.desk.find_all(node, lambda n: n.getRoleName() == "label" and n.name == question):
                    return node
            return None
        box = wait_for("the question whether to delete the dragged pack", asked, 120)
        self.shot("desktop-day%s-05-drag-out-question" % self.suffix)
        target.wait(timeout=30)
        with open(os.path.join(dropped, name), encoding="utf-8") as f:
            check(f.read() == content, "the file the target took differs")
        check(self.wait_pack(name, 5) is not None, "the pack went before the question was answered")
        import pyatspi
        yes = [b for b in self.desk.find_all(box, lambda n: n.getRoleName() == "push button")
               if b.getState().contains(pyatspi.STATE_IS_DEFAULT)]
        check(len(yes) == 1, "the question has no default (Yes) button")
        self.desk.press(yes[0])
        wait_for("the pack gone from the list", lambda: name not in self.pack_names(), 60)

    def password_file(self):
        t = self.t
        self.select_folder(FOLDER)
        self.command(C_NEW_PASSWORD_FILE)
        record = self.window(t(T_PWFILE_TITLE))
        self.fill(record, t(T_PWFILE_NAME), "Bank login")
        self.fill(record, t(T_PWFILE_USER), "alice.bank")
        self.fill(record, t(T_PWFILE_PASSWORD), "Pw4Bank2026", "password text")
        self.fill(record, t(T_PWFILE_NOTES), "PIN is elsewhere")
        expiry_set = self.desk.wait_accessible(record, t(T_PWFILE_EXPIRY), "check box")
        self.desk.press(expiry_set)
        wait_for("the expiry date on", lambda: "checked" in self.desk.states(expiry_set), 10)
        date = [n for n in self.desk.find_all(record, lambda n: n.name == t(T_PWFILE_EXPIRY))
                if n.getRoleName() != "check box"][0]
        wait_for("the date field enabled", lambda: "enabled" in self.desk.states(date), 10)
        # Next year's day, typed in the field's own format.
        today = self.desk.text_of(date)
        year = time.gmtime().tm_year
        later = today.replace(str(year), str(year + 1)) if str(year) in today else \
            today.replace(str(year % 100), str((year + 1) % 100))
        check(later != today, "no year in the date %r" % today)
        date.queryComponent().grabFocus()
        wait_for("the focus in the date", lambda: "focused" in self.desk.states(date), 10)
        self.type_into(date, later)
        self.shot("desktop-day%s-06-password-file" % self.suffix)
        self.press(record, t(T_OK))
        self.wait_pack("Bank login", 60)

        # Opened again, it reads back what was typed.
        self.select_pack("Bank login")
        self.command(C_PACK_OPEN)
        record = self.window(t(T_PWFILE_TITLE))
        read = {label: self.desk.text_of(self.desk.wait_accessible(record, t(label), "text"))
                for label in (T_PWFILE_NAME, T_PWFILE_USER, T_PWFILE_NOTES)}
        check(read == {T_PWFILE_NAME: "Bank login", T_PWFILE_USER: "alice.bank", T_PWFILE_NOTES: "PIN is elsewhere"},
              "the record reads back %r" % read)
        # The password stays hidden, from the accessibility tree too.
        shown = self.desk.text_of(self.desk.wait_accessible(record, t(T_PWFILE_PASSWORD), "password text"))
        check("Pw4Bank2026" not in shown, "the password field shows %r" % shown)
        expiry_set = self.desk.wait_accessible(record, t(T_PWFILE_EXPIRY), "check box")
        check("checked" in self.desk.states(expiry_set), "the expiry date is off")
        date = [n for n in self.desk.find_all(record, lambda n: n.name == t(T_PWFILE_EXPIRY))
                if n.getRoleName() != "check box"][0]
        check(self.desk.text_of(date) == later, "the expiry reads %r, not %r" % (self.desk.text_of(date), later))
        self.shot("desktop-day%s-06-password-file-again" % self.suffix)
        self.activate(record, record.name)
        self.desk.key("Escape")
        wait_for("the password file closed", lambda: self.gone(record), 20)

    def third_container(self):
        t = self.t
        self.command(C_CONTAINERS)
        store = self.window(t(T_STORE_TITLE) + " - " + NAME)
        listed = self.desk.wait_accessible(store, t(T_STORE_LIST), "tree")

        def rows():
            cells = [c for c in self.desk.children(listed) if c.getRoleName() != "table column header"]
            return [cells[i:i + 4] for i in range(0, len(cells), 4)]
        wait_for("the two containers listed", lambda: len(rows()) == 2, 20)
        self.press(store, t(T_STORE_NEW))
        container = self.window("%s - %s - %s" % (t(T_STORE_TITLE), t(T_CONTAINER), t(T_CONTAINER_NEW)))
        self.fill(container, t(T_CONTAINER_FOLDER), self.third_folder)
        self.shot("desktop-day%s-09-new-container" % self.suffix)
        self.press(container, t(T_OK))
        wait_for("the new container dialog closed", lambda: self.gone(container), 120)
        wait_for("three containers listed", lambda: len(rows()) == 3, 60)
        names = sorted(row[1].name for row in rows())
        check(self.third_folder in names, "the containers are %r" % names)
        self.shot("desktop-day%s-09-store" % self.suffix)
        self.activate(store, store.name)
        self.desk.key("Escape")
        wait_for("the store dialog closed", lambda: self.gone(store), 20)
        check(os.path.isdir(os.path.join(self.third_folder, "CofferetteContainer")), "no third container folder")

    def containers_equal(self):
        """After the exit the three containers hold the same files, byte for byte (folders
        left empty by deleted packs, the lock and the files of unfinished writes aside)."""
        def files(folder):
            root = os.path.join(folder, "CofferetteContainer")
            out = {}
            for here, _, names in os.walk(root):
                for n in names:
                    if n == "container.(lock)" or n.endswith("$"):
                        continue
                    path = os.path.join(here, n)
                    out[os.path.relpath(path, root)] = digest(path)
            return out
        third = files(self.third_folder)
        check(len(third) > 5, "the third container holds %d files" % len(third))
        for other in (self.copy_folder, self.main_folder):
            theirs = files(other)
            check(theirs == third, "the third container differs from %s: %r" % (
                other, sorted(set(theirs.items()) ^ set(third.items()))))

    def gone(self, node):
        try:
            return "showing" not in self.desk.states(node)
        except Exception:  # the window and its accessible object are gone
            return True

    def selected_folder(self):
        return [c.name for c in self.folder_cells() if "selected" in self.desk.states(c)]

    def selected_packs(self):
        return [row[0].name for row in self.pack_rows() if "selected" in self.desk.states(row[0])]

    def search_and_go_to(self):
        t = self.t
        # Somewhere else first, so that Go to has a way to go.
        self.select_folder(LOGIN)
        wait_for("the root's empty list", lambda: self.pack_names() == [], 20)
        self.command(C_FIND)
        search = self.window(t(T_SEARCH_TITLE))
        self.fill(search, t(T_SEARCH_FOR), "big.BIN")
        self.press(search, t(T_SEARCH_START))
        results = self.desk.wait_accessible(search, t(T_SEARCH_RESULTS), "tree")

        def hit():
            cells = [c for c in self.desk.children(results) if c.getRoleName() != "table column header"]
            rows = [cells[i:i + 4] for i in range(0, len(cells), 4)]
            return [row for row in rows if row[3].name == "big.bin"]
        row = wait_for("the file in the search results", hit, 30)[0]
        # The row's first cell: the last one may lie beyond the list's visible width.
        cell = row[0]
        self.desk.click(cell)
        wait_for("the hit selected", lambda: "selected" in self.desk.states(cell), 10)
        self.shot("desktop-day%s-07-search-results" % self.suffix)
        self.press(search, t(T_SEARCH_GO_TO))
        # A file inside a pack: the pack's file list opens on the file.
        files = self.window(t(T_FILE_LIST_TITLE) + " - '.awkward tree'")
        listed = self.desk.wait_accessible(files, t(T_FILE_LIST_FILES), "tree")
        wait_for("the file selected in the file list", lambda: [
            c.name for c in self.desk.children(listed) if "selected" in self.desk.states(c)][:1] == ["big.bin"], 20)
        self.shot("desktop-day%s-07-file-list" % self.suffix)
        self.desk.key("Escape")
        wait_for("the file list closed", lambda: self.gone(files), 20)
        wait_for("Go to on the folder and the pack", lambda: self.selected_folder() == [FOLDER] and
                 self.selected_packs() == [".awkward tree"], 30)
        self.activate(search, search.name)
        self.desk.key("Escape")
        wait_for("the search window closed", lambda: self.gone(search), 20)

    def jar_never_runs(self):
        """A pack holding a program: the program the desktop registers for its type (a fake
        that leaves a marker when it runs) is never started; the program chooser comes up
        with a warning instead, and cancelling it runs nothing."""
        t = self.t
        marker = os.path.join(self.work, "jar-runner.ran")
        runner = os.path.join(self.work, "bin", "jar-runner")
        with open(runner, "w") as f:
            f.write('#!/bin/sh\necho "$1" >> "%s"\n' % marker)
        os.chmod(runner, 0o755)
        with open(os.path.join(self.env["XDG_DATA_HOME"], "applications", "cofferette-test-jar-runner.desktop"),
                  "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test jar runner\nExec=%s %%f\n"
                    "MimeType=application/x-java-archive;\n" % runner)
        with open(os.path.join(self.env["XDG_DATA_HOME"], "mime", "globs2"), "a") as f:
            f.write("50:application/x-java-archive:*.jar\n")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "a") as f:
            f.write("application/x-java-archive=cofferette-test-jar-runner.desktop\n")
        jar = os.path.join(self.work, "tool.jar")
        with open(jar, "wb") as f:
            f.write(b"PK\x03\x04 a program in disguise\n")
        self.select_folder(LOGIN)
        self.desk.set_clipboard((file_uri(jar) + "\r\n").encode(), "text/uri-list")
        self.command(C_PASTE)
        self.wait_pack("tool.jar", timeout=120)
        runs = len(self.viewer_runs())
        self.select_pack("tool.jar")
        self.command(C_PACK_OPEN)
        chooser = self.window(t(T_CHOOSER_TITLE))
        warning = fill_format(self.t.raw(T_RUNS_CODE_WARNING), "tool.jar")
        wait_for("the chooser's warning", lambda: self.desk.find_all(
            chooser, lambda n: n.getRoleName() == "label" and n.name == warning), 20)
        self.shot("desktop-day%s-08-program-chooser-warns" % self.suffix)
        self.press(chooser, t(T_CANCEL))
        wait_for("the chooser closed", lambda: self.gone(chooser) and self.frame_enabled(), 30)
        # A handler started in the background would leave its mark within moments.
        time.sleep(2)
        check(not os.path.exists(marker), "the registered program ran the .jar")
        check(len(self.viewer_runs()) == runs, "a viewer ran: %r" % self.viewer_runs()[runs:])

    def make_local_tree(self):
        """The local tree the backup keeps, with modification times of its own."""
        self.local = os.path.join(self.work, "local", "Home docs")
        files = {
            "letter.txt": b"Dear Sir,\n",
            os.path.join("photos", "beach.jpg"): random.Random(8).randbytes(200 * 1024),
            os.path.join("notes", "ünnep list.txt"): "bejgli, halászlé\n".encode(),
            os.path.join("notes", "old.txt"): b"to be deleted\n",
        }
        for i, (rel, content) in enumerate(sorted(files.items())):
            self.write_local(rel, content, 1714558830 + 3600 * i)

    def write_local(self, rel, content, mtime):
        path = os.path.join(self.local, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        os.utime(path, (mtime, mtime))

    def listing(self, folder):
        """The files with their sizes and modification times to the second, as find prints them."""
        out = subprocess.run(["find", folder, "-type", "f", "-printf", "%P\t%s\t%T@\n"], capture_output=True,
                             text=True, check=True).stdout
        rows = []
        for line in out.splitlines():
            rel, size, mtime = line.split("\t")
            rows.append((rel, size, mtime.split(".")[0]))
        return sorted(rows)

    def summary(self, backups):
        return self.desk.text_of(self.desk.wait_accessible(backups, self.t(T_BACKUPS_SUMMARY), "text"))

    def run_and_wait(self, backups, button, expected, timeout=300):
        """Starts a run with a click (the run keeps the window busy) and waits for its summary."""
        before = self.summary(backups)
        self.desk.click(self.desk.wait_accessible(backups, self.t(button), "push button"))
        wait_for("the run's summary %r" % expected,
                 lambda: (lambda text: text != before and text.startswith(expected))(self.summary(backups)),
                 timeout)
        return self.summary(backups)

    def backup_and_restore(self):
        t = self.t
        self.make_local_tree()
        self.command(C_BACKUP)
        backups = self.window(t(T_BACKUPS_TITLE))
        self.press(backups, t(T_BACKUPS_NEW))
        definition = self.window(t(T_BACKUP_TITLE))
        self.fill(definition, t(T_BACKUP_NAME), "Home docs")
        self.fill(definition, t(T_BACKUP_FOLDER), "%s/%s/%s" % (LOGIN, FOLDER, SUBFOLDER))
        self.press(definition, t(T_BACKUP_LINE_NEW))
        line = self.window(t(T_LINE_TITLE))
        self.fill(line, t(T_LINE_FOLDER), self.local)
        subfolders = self.desk.wait_accessible(line, t(T_LINE_SUBFOLDERS), "check box")
        self.desk.press(subfolders)
        wait_for("sub folders included", lambda: "checked" in self.desk.states(subfolders), 10)
        self.shot("desktop-day%s-08-backup-line" % self.suffix)
        self.press(line, t(T_OK))
        definition = self.window(t(T_BACKUP_TITLE))
        self.desk.wait_accessible(definition, self.local)
        self.shot("desktop-day%s-08-backup-definition" % self.suffix)
        self.press(definition, t(T_OK))
        backups = self.window(t(T_BACKUPS_TITLE))
        self.desk.wait_accessible(backups, "Home docs")

        done = fill_format(t.raw(T_BACKUP_DONE), "Home docs", 4, 4, 0, 0)
        self.run_and_wait(backups, T_BACKUPS_BACKUP, done)
        # A changed file, a deleted one and a new one.
        self.write_local("letter.txt", b"Dear Madam,\nthe second version.\n", 1717243200)
        os.remove(os.path.join(self.local, "notes", "old.txt"))
        self.write_local("new file.txt", b"added later\n", 1717329600)
        # Two sent, one new and one changed; the changed file's old pack goes as part of its
        # change, so one deletion.
        done = fill_format(t.raw(T_BACKUP_DONE), "Home docs", 2, 1, 1, 1)
        self.run_and_wait(backups, T_BACKUPS_BACKUP, done)
        self.shot("desktop-day%s-08-second-backup" % self.suffix)

        expected = os.path.join(self.work, "expected")
        shutil.copytree(self.local, expected)  # copy2 keeps the modification times
        for entry in os.listdir(self.local):
            path = os.path.join(self.local, entry)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        # The count of restored files is the engine's to say (packs, not files): the text up to it.
        done = fill_format(t.raw(T_RESTORE_DONE).split("%d")[0], "Home docs")
        self.run_and_wait(backups, T_BACKUPS_RESTORE, done)
        diff = subprocess.run(["diff", "-r", expected, self.local], capture_output=True, text=True)
        check(diff.returncode == 0, "the restored tree differs:\n" + diff.stdout + diff.stderr)
        check(self.listing(expected) == self.listing(self.local),
              "modification times differ:\n%r\n%r" % (self.listing(expected), self.listing(self.local)))
        self.activate(backups, backups.name)
        self.desk.key("Escape")
        wait_for("the backup list closed", lambda: self.gone(backups), 20)

    def leave_views(self):
        """The state the next start must bring back: the list sorted by size, the note
        selected, the folder with its subfolder expanded and selected."""
        self.select_folder(FOLDER)
        _, plist = self.views()
        size_header = [c for c in self.desk.children(plist)
                       if c.getRoleName() == "table column header" and c.name == self.t(T_COLUMNS[2])]
        check(len(size_header) == 1, "no size column")
        def sizes():
            return [int(row[2].name.replace(",", "").replace(".", "").replace(" ", "") or 0)
                    for row in self.pack_rows()]
        check(sizes() != sorted(sizes()), "the list is in size order already: %r" % sizes())
        self.desk.click(size_header[0])
        wait_for("the list sorted by size", lambda: sizes() == sorted(sizes()), 20)
        self.select_pack(os.path.basename(self.note))
        self.left_order = self.pack_names()
        self.left_expanded = sorted(c.name for c in self.folder_cells() if "expanded" in self.desk.states(c))
        check(self.left_expanded == sorted([LOGIN, FOLDER]), "expanded: %r" % self.left_expanded)

    def exit_and_check(self):
        self.leave_views()
        exit_item = self.desk.find_accessible(self.main, self.t(C_EXIT), "menu item")
        check(exit_item is not None, "no Exit in the menus")
        self.desk.press(exit_item)
        try:
            code = self.program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise DesktopError("the program did not end after Exit")
        check(code == 0, "the program ended with exit code %d" % code)
        self.app = None
        check(not os.path.exists(self.temp_folder), "the private temporary folder is still there")
        check(not os.path.exists(os.path.join(self.private_base, "Cofferette", "Cofferette.(lock)")),
              "the single-instance lock is still there")
        # No plaintext of what was put is left anywhere under the temporary base.
        wanted = set(self.original_digests) | {hashlib.sha256(self.note_text.encode()).hexdigest()}
        phrases = [b"plain words with spaces", b"a note for the viewer", APPENDED.encode()]
        left = os.listdir(self.work_base) if os.path.isdir(self.work_base) else []
        check(not left, "the viewers' work base still holds %r" % left)
        for folder, _, names in [w for top in (self.tmp, self.private_base, self.work_base) for w in os.walk(top)]:
            for n in names:
                path = os.path.join(folder, n)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                check(digest(path) not in wanted, "a put file is left in the clear: " + path)
                with open(path, "rb") as f:
                    head = f.read(1 << 22)
                for phrase in phrases:
                    check(phrase not in head, "plaintext %r is left in %s" % (phrase, path))
        self.containers_equal()
        # The command-line vault opens the store with the same password and lists it all.
        listing = self.vault("ls")
        check("folder" in listing and FOLDER in listing, "the root lists %r" % listing)
        inside = self.vault("ls", "/" + FOLDER)
        for name in (SUBFOLDER, ".awkward tree", os.path.basename(self.note)):
            check(name in inside, "%r is missing from %r" % (name, inside))
        files = self.vault("ls", "/%s/.awkward tree" % FOLDER)
        check("big.bin" in files and str(self.big_size) in files, "the tree's pack lists %r" % files)

    def vault(self, *argv):
        container = os.path.join(self.main_folder, "CofferetteContainer")
        env = dict(os.environ, **self.env)
        env["TMPDIR"] = os.path.join(self.work, "tool-tmp")
        os.makedirs(env["TMPDIR"], exist_ok=True)
        done = subprocess.run([self.args.tool, "vault"] + list(argv) + ["--container", container, "--login", LOGIN],
                              input=PASSWORD + "\n", capture_output=True, text=True, timeout=120, env=env)
        check(done.returncode == 0, "cofferette-tool vault %s failed: %s%s" % (" ".join(argv), done.stdout,
                                                                              done.stderr))
        return done.stdout

    def start_again(self):
        """The next start finds the copy's disk gone: the question comes in front of the
        splash and is answered through the accessibility tree alone, with Retry once the
        disk is back; then the views are as they were left."""
        t = self.t
        container = os.path.join(self.copy_folder, "CofferetteContainer")
        unplugged = os.path.join(self.work, "unplugged container")
        os.rename(container, unplugged)
        self.start()
        shown = t.raw(T_CONTAINER_UNAVAILABLE).split("%s")[0]

        def question():
            for node in self.desk.children(self.accessible()):
                if node is None or "showing" not in self.desk.states(node):
                    continue
                labels = self.desk.find_all(node, lambda n: n.getRoleName() == "label" and
                                            n.name.startswith(shown) and self.copy_folder in n.name)
                if labels:
                    return node
            return None
        box = wait_for("the question about the missing container", question, 60)
        self.check_in_front(box)
        self.shot("desktop-day%s-12-container-missing" % self.suffix)
        os.rename(unplugged, container)
        # Qt's own button name, from Qt's translation of the program's language.
        retry = self.desk.find_all(box, lambda n: n.getRoleName() == "push button" and
                                   n.name == QT_RETRY[self.args.lang])
        check(len(retry) == 1, "the question has no Retry button")
        self.desk.press(retry[0])
        self.login()
        check(not any(n is not None and n.name == t(T_SETUP_TITLE) for n in self.desk.children(self.accessible())),
              "the setup showed again")
        wait_for("the pack list filled", lambda: len(self.pack_names()) == len(self.left_order), 30)
        check(self.pack_names() == self.left_order,
              "the list's order %r is not the one left %r" % (self.pack_names(), self.left_order))
        selected = [row[0].name for row in self.pack_rows() if "selected" in self.desk.states(row[0])]
        check(selected == [os.path.basename(self.note)], "the selected pack is %r" % selected)
        expanded = sorted(c.name for c in self.folder_cells() if "expanded" in self.desk.states(c))
        check(expanded == self.left_expanded, "expanded folders %r, left %r" % (expanded, self.left_expanded))
        folder = [c.name for c in self.folder_cells() if "selected" in self.desk.states(c)]
        check(folder == [FOLDER], "the selected folder is %r" % folder)

    def check_in_front(self, node):
        """No other visible window of the program lies over the node's window: the X
        stacking order (top first, as xwininfo lists the root's children) of the windows
        that overlap it."""
        import pyatspi
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        visible = set(self.desk.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid),
                                     ".*"]).stdout.split())
        stack = []
        for line in self.desk.run(["xwininfo", "-root", "-children"]).stdout.splitlines():
            m = re.match(r"\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if m and str(int(m.group(1), 16)) in visible:
                w, h, x, y = (int(m.group(i)) for i in (2, 3, 6, 7))
                stack.append((x, y, w, h))

        def overlaps(a):
            return a[0] < box.x + box.width and box.x < a[0] + a[2] and a[1] < box.y + box.height and \
                box.y < a[1] + a[3]
        # The box's own window: the one of its place and size (give or take a frame's width).
        own = [i for i, a in enumerate(stack) if abs(a[0] - box.x) <= 8 and abs(a[1] - box.y) <= 32 and
               abs(a[2] - box.width) <= 16 and abs(a[3] - box.height) <= 40]
        check(own, "no window of the question among %r (question at %r)" % (stack, (box.x, box.y)))
        above = [a for a in stack[:own[0]] if overlaps(a)]
        check(not above, "windows %r lie over the question at %r" % (above, (box.x, box.y, box.width, box.height)))

    def recover_after_kill(self):
        """The program dies (kill -9) while a viewer still has a file of a pack open, and the
        session's runtime folder goes as at a logout; the user saves the edit in the viewer
        afterwards and starts the program again: the edit is in the recovery folder, and the
        first thing the program says names where."""
        t = self.t
        note = os.path.basename(self.note)
        # A viewer that stays open until the test lets it go, as a person's editor does.
        release = os.path.join(self.work, "waiting-viewer.release")
        script = os.path.join(self.work, "bin", "waiting-viewer")
        with open(script, "w") as f:
            f.write('#!/bin/sh\necho "waiting $1" >> "%s"\n'
                    'while [ ! -e "%s" ]; do sleep 0.2; done\n' % (self.viewer_log, release))
        os.chmod(script, 0o755)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        with open(os.path.join(applications, "cofferette-test-waiting-viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test waiting-viewer\nExec=%s %%f\n"
                    "MimeType=text/plain;\n" % script)
        self.choose_viewer("waiting-viewer")
        runs = len(self.viewer_runs())
        self.select_pack(note)
        self.command(C_PACK_OPEN)
        wait_for("the waiting viewer to start", lambda: len(self.viewer_runs()) > runs, 60)
        line = self.viewer_runs()[-1]
        check(line.startswith("waiting "), "another viewer ran: %r" % line)
        opened = line[len("waiting "):]
        check(opened.startswith(self.work_base + "/"), "the viewer's file %r is not in the work base" % opened)
        check(os.stat(self.work_base).st_mode & 0o777 == 0o700, "the work base is not private")
        self.shot("desktop-day%s-12-viewer-open" % self.suffix)

        self.program.kill()
        self.program.wait(timeout=30)
        self.app = None
        # The session ends: what the program kept in the runtime folder goes with it.
        shutil.rmtree(self.private_base)
        edited = self.note_text + "saved after the program was killed\n"
        with open(opened, "w", encoding="utf-8") as f:
            f.write(edited)
        open(release, "w").close()

        self.start()
        told = t.raw(T_RECOVERED_AFTER_CRASH).split("%s")[0].strip()

        def message():
            for node in self.desk.children(self.accessible()):
                if node is None or "showing" not in self.desk.states(node):
                    continue
                labels = self.desk.find_all(node, lambda n: n.getRoleName() == "label" and told in n.name)
                if labels:
                    return node, labels[0].name
            return None
        box, text = wait_for("the message about the saved edit", message, 60)
        self.shot("desktop-day%s-12-edit-recovered" % self.suffix)
        saved = os.path.join(self.env["XDG_DATA_HOME"], "Quillmark", "Cofferette", "Recovered", note)
        check(saved in text, "the message %r does not name %s" % (text, saved))
        with open(os.path.join(saved, note), encoding="utf-8") as f:
            check(f.read() == edited, "the recovered file does not hold the edit")
        check(os.stat(os.path.join(saved, note)).st_mode & 0o777 == 0o600, "the recovered file is not private")
        check(not os.path.exists(os.path.dirname(opened)), "the killed run's work folder is still there")
        buttons = self.desk.find_all(box, lambda n: n.getRoleName() == "push button")
        check(len(buttons) == 1, "the message has %d buttons" % len(buttons))
        self.desk.press(buttons[0])
        self.login()
        self.choose_viewer("slow-viewer")


def fill_format(text, *values):
    """The text with its %s and %d places filled in order, as the program fills them."""
    out, i, k = "", 0, 0
    while i < len(text):
        if text[i] == "%" and i + 1 < len(text) and text[i + 1] in "sd":
            out += str(values[k])
            k += 1
            i += 2
        else:
            out += text[i]
            i += 1
    return out


def wait_for_or_none(check_fn, timeout):
    try:
        return wait_for("", check_fn, timeout)
    except DesktopError:
        return None


def _regex(text):
    return re.escape(text)


def run(args):
    work = tempfile.mkdtemp(prefix="cofferette-day-")
    day = Day(args, work)
    try:
        with Desktop(os.path.join(work, "desktop")) as desk:
            day.desk = desk
            day.step(1, "first-run", day.first_run)
            day.step(2, "new-folders", day.new_folders)
            day.step(3, "paste-files", day.paste_files)
            day.step(4, "view-and-edit", day.view_and_edit)
            if args.lang == 0:  # no name of the program's in it: one language checks it
                day.step(5, "copy-and-compare", day.copy_and_compare)
            day.step(6, "export-by-keys", day.export_by_keys)
            if args.drop_target:
                day.step(7, "drag-out-copy", day.drag_out_copy)
                day.step(8, "drag-out-move", day.drag_out_move)
            day.step(9, "password-file", day.password_file)
            day.step(10, "search-and-go-to", day.search_and_go_to)
            day.step(11, "jar-never-runs", day.jar_never_runs)
            day.step(12, "backup-and-restore", day.backup_and_restore)
            day.step(13, "third-container", day.third_container)
            day.step(14, "exit-and-check", day.exit_and_check)
            day.step(15, "start-again", day.start_again)
            day.step(16, "recover-after-kill", day.recover_after_kill)
            # A look that counted a view's rows just before a refill took some away asks for
            # one that is gone, and Qt warns: counted here, not failed.
            print("invalid-index warnings of the views: %d" % len(day.warnings_on_output("invalid index")))
        total = sum(s[2] for s in day.times)
        print("scenario wall time %.1f s; screenshots:" % total)
        for path in day.shots:
            print("  " + path)
        return 0
    finally:
        if args.keep:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def day_arguments(parser):
    parser.add_argument("--lang", type=int, default=0, choices=(0, 1, 2, 3))
    parser.add_argument("--drop-target", help="another program's window that takes a drag as a move or a copy")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (diagnosis)")


if __name__ == "__main__":
    sys.exit(main(run, more_arguments=day_arguments))
