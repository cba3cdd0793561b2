#!/usr/bin/env python3
"""Checks that a coffer catalog and the container files agree, without the engine's code:
lists every container's files, decrypts the catalog with the openssl command line under
the default key and compares.

Usage: store_checker.py --key HEX --catalog NAME [--orphan ID]... STORE=FOLDER...

Each STORE=FOLDER names a container of a store ("00=/path/CofferetteContainer"). The
catalog is the store file NAME of store "00". Every pack element must have its file
"<id>.pck" in every container of the store its id names, of the element's size and the
same bytes everywhere; every ".pck" file in a container must belong to a pack element
(unless its id is given with --orphan); folders have no file; every element's path names
folders of the catalog; ids are unique; no working element is left. Prints "ok" and a
summary, or one line per problem (exit status 1).
"""
import hashlib
import os
import subprocess
import sys
import tempfile

ENTITIES = {"&lt;": "<", "&gt;": ">", "&quot;": '"', "&apos;": "'", "&amp;": "&"}


def unescape(text):
    for k, v in ENTITIES.items():
        if k != "&amp;":
            text = text.replace(k, v)
    return text.replace("&amp;", "&")


class Element:
    def __init__(self, name):
        self.name = name
        self.children = []
        self.text = None

    def child(self, name):
        for c in self.children:
            if c.name == name:
                return c
        return None

    def child_text(self, name):
        c = self.child(name)
        return c.text if c is not None and c.text is not None else ""


def parse_compact(data, pos=0):
    """Parses the compact text form: '<n/>text' for a text element, '</>' for every other
    end tag. Returns the root element and the position after it."""
    stack = []
    root = None
    while True:
        if data.startswith(b"</>", pos):
            done = stack.pop()
            pos += 3
            if not stack:
                return done, pos
            continue
        if data[pos:pos + 1] != b"<":
            raise ValueError("unexpected byte at %d" % pos)
        end = data.index(b">", pos)
        tag = data[pos + 1:end].decode()
        text_element = tag.endswith("/")
        if text_element:
            tag = tag[:-1]
        name = tag.split(" ", 1)[0].split(":")[-1]
        element = Element(name)
        if stack:
            stack[-1].children.append(element)
        else:
            root = element
        pos = end + 1
        if text_element:
            stop = data.find(b"<", pos)
            stop = len(data) if stop < 0 else stop
            element.text = unescape(data[pos:stop].decode())
            pos = stop
            if not stack:
                return root, pos
        else:
            stack.append(element)


def decrypt(path, key):
    with open(path, "rb") as f:
        envelope = f.read()
    header, data_at = parse_compact(envelope)
    size = int(header.child_text("size"))
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "data")
        with open(source, "wb") as f:
            f.write(envelope[data_at:])
        plain = subprocess.run(["openssl", "enc", "-d", "-aes-256-ecb", "-nopad", "-K", key, "-in", source],
                               check=True, capture_output=True).stdout
    return plain[:size]


def store_files(folder):
    """name -> (size, sha1, path) of every store file, and layout problems."""
    files, problems = {}, []
    for base, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(base, name)
            rel = os.path.relpath(full, folder)
            parts = rel.split(os.sep)
            if len(parts) == 1:
                continue  # the write probe and such
            if parts[:-1] != [name[:1], name[:2], name[:3]]:
                problems.append("misplaced file " + rel)
            if "-$" in name:
                problems.append("unfinished file " + rel)
            with open(full, "rb") as f:
                data = f.read()
            files[name] = (len(data), hashlib.sha1(data).hexdigest(), full)
    return files, problems


def main(argv):
    key, catalog_name, orphans, containers = None, None, set(), []
    args = iter(argv)
    for a in args:
        if a == "--key":
            key = next(args)
        elif a == "--catalog":
            catalog_name = next(args)
        elif a == "--orphan":
            orphans.add(next(args))
        else:
            store, folder = a.split("=", 1)
            containers.append((store, folder))
    problems = []
    listing = {}
    for store, folder in containers:
        files, layout = store_files(folder)
        listing.setdefault(store, []).append((folder, files))
        problems += layout

    main_copies = listing.get("00", [])
    catalogs = {files[catalog_name][1] for _, files in main_copies if catalog_name in files}
    if not main_copies or catalog_name not in main_copies[0][1]:
        print("catalog missing from the primary container")
        return 1
    if len(catalogs) != 1 or any(catalog_name not in files for _, files in main_copies):
        problems.append("containers of store 00 hold different catalogs")
    plain = decrypt(main_copies[0][1][catalog_name][2], key)
    if plain.startswith(b"<?xml"):
        import xml.etree.ElementTree as ET
        tree = ET.fromstring(plain)
        catalog = Element("coffer_catalog")
        for p in tree:
            e = Element("pack")
            for c in p:
                x = Element(c.tag.split("}")[-1])
                x.text = c.text or ""
                e.children.append(x)
            catalog.children.append(e)
    else:
        catalog, _ = parse_compact(plain)

    packs = [c for c in catalog.children if c.name == "pack"]
    ids = [p.child_text("pack_id") for p in packs]
    folders = {p.child_text("pack_id") for p in packs if p.child_text("pack_type") == "folder"}
    if len(ids) != len(set(ids)):
        problems.append("duplicate ids")
    wanted = set()
    for p in packs:
        pid = p.child_text("pack_id")
        for working in ("mark", "long_pack_id"):
            if p.child(working) is not None:
                problems.append("working element %s left on %s" % (working, pid))
        path = p.child_text("path")
        steps = [s for s in path.split("/")[1:]] if path != "/" else []
        if not path.startswith("/") or any(s not in folders for s in steps):
            problems.append("%s lies in %s, not a folder path" % (pid, path))
        if p.child_text("pack_type") == "folder":
            continue
        name = pid + ".pck"
        wanted.add(name)
        copies = listing.get(pid[-2:], [])
        if not copies:
            problems.append("%s: no container of store %s" % (pid, pid[-2:]))
        digests = set()
        for folder, files in copies:
            if name not in files:
                problems.append("%s missing from %s" % (name, folder))
                continue
            if str(files[name][0]) != p.child_text("size"):
                problems.append("%s: size %d, catalog says %s" % (name, files[name][0], p.child_text("size")))
            digests.add(files[name][1])
        if len(digests) > 1:
            problems.append("%s differs between containers" % name)
    for store, copies in listing.items():
        for folder, files in copies:
            for name in files:
                if name.endswith(".pck") and name not in wanted and name[:-4] not in orphans:
                    problems.append("orphan %s in %s" % (name, folder))
    for f in sorted(orphans):
        if f + ".pck" in wanted:
            problems.append("%s was expected to be an orphan" % f)
    if problems:
        print("\n".join(problems))
        return 1
    print("ok %d packs %d folders" % (len(packs) - len(folders), len(folders)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
