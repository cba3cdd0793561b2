#!/usr/bin/env python3
"""The README's pictures, taken of the real program on a private X desktop: a first session
as the desktop day plays it (setup, folders, files pasted in, a password file, a backup and a
restore), then the main window with the folder selected and the list of saved backups.

    screenshots.py --program cofferette --tool cofferette-tool --out docs

Writes OUT/main-window.png and OUT/backup-list.png. Exit 0 on success, 77 when this machine
lacks the desktop tools, 1 when a step failed.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import day_e2e as day  # noqa: E402
from desktop import Desktop  # noqa: E402
from e2e import main  # noqa: E402


def take(args):
    work = tempfile.mkdtemp(prefix="cofferette-shots-")
    scenario = argparse.Namespace(program=args.program, tool=args.tool, shots=os.path.join(work, "steps"),
                                  lang=0, keep=False, drop_target=None)
    session = day.Day(scenario, work)
    try:
        with Desktop(os.path.join(work, "desktop")) as desk:
            session.desk = desk
            session.step(1, "first-run", session.first_run)
            session.step(2, "new-folders", session.new_folders)
            session.step(3, "paste-files", session.paste_files)
            session.step(6, "password-file", session.password_file)
            session.step(9, "backup-and-restore", session.backup_and_restore)
            session.select_folder(day.FOLDER)
            frame = desk.wait_window("^Cofferette - ")
            os.makedirs(args.out, exist_ok=True)
            desk.screenshot(os.path.join(args.out, "main-window.png"), window=frame)
            session.command(day.C_BACKUP)
            title = session.t(day.T_BACKUPS_TITLE)
            backups = session.window(title)
            desk.wait_accessible(backups, "Home docs")
            desk.screenshot(os.path.join(args.out, "backup-list.png"), window=desk.wait_window("^" + day._regex(title)))
            desk.key("Escape")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(take, out="--out"))
