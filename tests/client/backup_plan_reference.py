#!/usr/bin/env python3
"""Reference model of the backup planner, written from the description of the run rather
than from the C++ code: coffer list from a catalog, local list from a walk of the line
folders, empty-folder rule, merge, and the parents of new items.

Usage: backup_plan_reference.py CASE_FOLDER...
Each CASE_FOLDER holds catalog.tsv (pack_id, path, pack_type, title, datetime; "-" for no
description) and lines.tsv (a first row "PREFIX", prefix; then one row per line: folder_id,
dirname, subdir yes/no, includes joined by ";" or "-" for no include element, excludes).
For each case prints "#" and its folder, then one row per plan item (see FIELDS),
tab-separated, in plan order.
"""
import os
import re
import stat
import sys
import time

FIELDS = ["command", "pack_type", "long_title", "title", "path", "pack_id", "parent_id",
          "file_datetime", "file_path", "fullfilename", "deferred", "parent_index"]
SIZE_LIMIT = 0xFFFFFFFF


def fold(text):
    # Only the letters A to Z fold; everything else compares by its bytes.
    return bytes(b + 32 if 65 <= b <= 90 else b for b in text.encode("utf-8", "surrogateescape"))


def order_key(text):
    return (fold(text), text.encode("utf-8", "surrogateescape"))


def time_text(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def mask_matches(name, mask):
    pattern = "".join(".*" if c == "*" else re.escape(c) for c in mask)
    return re.fullmatch(pattern, name, re.IGNORECASE | re.ASCII | re.DOTALL) is not None


# ---- coffer list (step 4) ----

def coffer_list(catalog, prefix):
    titles = {p["pack_id"]: p["title"] for p in catalog}
    items = []
    for p in catalog:
        if not p["path"].startswith(prefix + "/"):
            continue
        if p["title"] is None:
            raise SystemExit("REFUSED")
        steps = p["path"][len(prefix) + 1:].split("/")
        parts = [steps[0]] + [titles.get(s) or "" for s in steps[1:]] + [p["title"]]
        items.append(dict(path=p["path"], pack_id=p["pack_id"], pack_type=p["pack_type"],
                          title=p["title"], file_datetime=p["datetime"], long_title="\\".join(parts)))
    return items


# ---- local list (step 5, with the Linux mapping) ----

class LineFailed(Exception):
    pass


def storable(raw_name):
    try:
        name = raw_name.decode("utf-8")
    except UnicodeDecodeError:
        return None
    return None if "\\" in name else name


def walk(line):
    dirname = line["dirname"]
    if not dirname.startswith("/") or "\\" in dirname:
        raise LineFailed()
    try:
        if not stat.S_ISDIR(os.stat(dirname).st_mode):
            raise LineFailed()
    except OSError:
        raise LineFailed()
    items, kept = [], []

    def visit(folder, relative):
        try:
            names = sorted(os.listdir(os.fsencode(folder)))
        except OSError:
            raise LineFailed()
        for raw in names:
            full_raw = os.fsencode(folder) + b"/" + raw
            try:
                st = os.lstat(full_raw)
            except FileNotFoundError:
                continue
            if stat.S_ISLNK(st.st_mode) or not (stat.S_ISDIR(st.st_mode) or stat.S_ISREG(st.st_mode)):
                continue
            name = storable(raw)
            if name is None:
                continue
            is_dir = stat.S_ISDIR(st.st_mode)
            if is_dir and not line["subdir"]:
                # Attribute filter: a folder needs read-only (no owner write) or hidden.
                if st.st_mode & stat.S_IWUSR and not name.startswith("."):
                    continue
            full = folder.rstrip("/") + "/" + name
            title = "\\".join([line["folder_id"]] + (relative.split("/") if relative else []) + [name])
            item = dict(pack_type="folder" if is_dir else "pack", title=name,
                        file_path=relative, file_datetime=time_text(st.st_mtime_ns // 1_000_000_000),
                        fullfilename=full, long_title=title)
            if not is_dir and st.st_size > SIZE_LIMIT:
                kept.append(title)
                continue
            items.append(item)
            if is_dir and line["subdir"]:
                visit(full, relative + "/" + name if relative else name)

    visit(dirname.rstrip("/") or "/", "")
    taken = []
    for item in items:
        if item["pack_type"] == "pack":
            if line["includes"] is not None and not any(mask_matches(item["title"], m) for m in line["includes"]):
                continue
            if any(mask_matches(item["title"], m) for m in line["excludes"]):
                continue
        taken.append(item)
    return taken, kept


# ---- plan (steps 6 to 8) ----

def plan(coffer, local, line_paths, frozen, kept):
    coffer = [c for c in coffer if c["long_title"].split("\\")[0] not in frozen]
    local = [l for l in local if l["long_title"].split("\\")[0] not in frozen]
    coffer.sort(key=lambda i: order_key(i["long_title"]))
    local.sort(key=lambda i: order_key(i["long_title"]))

    # Step 6: a folder stays only when some file's long title begins with it and "\".
    files = [l["long_title"] for l in local if l["pack_type"] == "pack"]
    local = [l for l in local if l["pack_type"] == "pack" or
             any(f.startswith(l["long_title"] + "\\") for f in files)]

    kept_folded = {fold(t) for t in kept}
    out = []
    dead_folders = []      # own paths of deleted coffer folders
    matched = {}           # local folder long title -> coffer folder item
    new_folder_at = {}     # local folder long title -> plan index

    def inside_dead(item):
        return any(item["path"] == d or item["path"].startswith(d + "/") for d in dead_folders)

    def own_path(path, ident):
        return "/" + ident if path in ("", "/") else path + "/" + ident

    def delete(c, deferred=False):
        item = dict(c, command="delete", deferred=deferred)
        if c["pack_type"] == "folder":
            dead_folders.append(own_path(c["path"], c["pack_id"]))
        out.append(item)

    def new(l, replaced=None):
        item = dict(l, command="new", path="", parent_id="", parent_index=-1)
        if replaced is not None:
            item["path"] = replaced["path"]
        else:
            parent = l["long_title"].rsplit("\\", 1)[0]
            if "\\" not in parent:
                if parent in line_paths:
                    item["path"] = own_path(line_paths[parent], parent)
                    if l["pack_type"] == "pack":
                        item["parent_id"] = parent
            elif parent in matched:
                m = matched[parent]
                item["path"] = own_path(m["path"], m["pack_id"])
                if l["pack_type"] == "pack":
                    item["parent_id"] = m["pack_id"]
            elif parent in new_folder_at:
                item["parent_index"] = new_folder_at[parent]
        if l["pack_type"] == "folder":
            new_folder_at[l["long_title"]] = len(out)
        out.append(item)
        return item

    def pair(c, l):
        if c["pack_type"] != l["pack_type"]:
            delete(c)
            new(l, c)
        elif c["pack_type"] == "folder":
            matched[l["long_title"]] = c
        elif c["file_datetime"] != l["file_datetime"]:
            delete(c, True)
            item = new(l, c)
            item["parent_id"] = c["path"].rsplit("/", 1)[-1]

    # Step 7, grouped by the folded long title: equal bytes pair first, then in order.
    ci = li = 0
    while ci < len(coffer) or li < len(local):
        if ci < len(coffer) and (inside_dead(coffer[ci]) or fold(coffer[ci]["long_title"]) in kept_folded):
            ci += 1
            continue
        if li == len(local) or (ci < len(coffer) and fold(coffer[ci]["long_title"]) < fold(local[li]["long_title"])):
            delete(coffer[ci])
            ci += 1
            continue
        if ci == len(coffer) or fold(local[li]["long_title"]) < fold(coffer[ci]["long_title"]):
            new(local[li])
            li += 1
            continue
        key = fold(local[li]["long_title"])
        cs, ls = [], []
        while ci < len(coffer) and fold(coffer[ci]["long_title"]) == key:
            if not (inside_dead(coffer[ci]) or key in kept_folded):
                cs.append(coffer[ci])
            ci += 1
        while li < len(local) and fold(local[li]["long_title"]) == key:
            ls.append(local[li])
            li += 1
        partners = [None] * len(ls)
        free = list(range(len(cs)))
        for k, l in enumerate(ls):
            for f in free:
                if cs[f]["long_title"] == l["long_title"]:
                    partners[k] = f
                    free.remove(f)
                    break
        for k in range(len(ls)):
            if partners[k] is None and free:
                partners[k] = free.pop(0)
        for f in free:
            delete(cs[f])
        for k, l in enumerate(ls):
            if partners[k] is None:
                new(l)
            else:
                pair(cs[partners[k]], l)
    return out


def main():
    for folder in sys.argv[1:]:
        print("#\t" + folder)
        run_case(folder)


def run_case(folder):
    catalog = []
    with open(os.path.join(folder, "catalog.tsv"), encoding="utf-8") as f:
        for row in f.read().splitlines():
            pack_id, path, pack_type, title, when = row.split("\t")
            catalog.append(dict(pack_id=pack_id, path=path, pack_type=pack_type,
                                title=None if title == "-" else title, datetime=when))
    lines = []
    with open(os.path.join(folder, "lines.tsv"), encoding="utf-8") as f:
        rows = f.read().splitlines()
    prefix = rows[0].split("\t")[1]
    for row in rows[1:]:
        folder_id, dirname, subdir, includes, excludes = row.split("\t")
        lines.append(dict(folder_id=folder_id, dirname=dirname, subdir=subdir == "yes",
                          includes=None if includes == "-" else [m for m in includes.split(";") if m],
                          excludes=[m for m in excludes.split(";") if m]))
    coffer = coffer_list(catalog, prefix)
    local, kept, frozen, line_paths = [], [], set(), {}
    for line in lines:
        line_paths[line["folder_id"]] = prefix
        try:
            items, k = walk(line)
            local += items
            kept += k
        except LineFailed:
            frozen.add(line["folder_id"])
    for item in plan(coffer, local, line_paths, frozen, kept):
        row = []
        for field in FIELDS:
            value = item.get(field, -1 if field == "parent_index" else "")
            if field == "deferred":
                value = "1" if value else "0"
            row.append(str(value if value is not None else ""))
        print("\t".join(row))


if __name__ == "__main__":
    main()
