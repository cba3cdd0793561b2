#!/usr/bin/env python3
"""The help pages: each is valid HTML, every relative link and anchor in them resolves, and
every page the program names (contents, index, search and a page per dialog, the quoted
".html" names of the given source files) exists in the English folder, which every
language falls back to.

check_help_pages.py HELP_DIR [SOURCE ...]   checks the pages
check_help_pages.py --self-test             shows that a broken link or anchor is caught
"""
import html.parser
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

REQUIRED = ["contents.html", "index.html", "search.html", "style.css"]


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids = set()
        self.links = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if value is None:
                continue
            if name in ("id", "name") and (name == "id" or tag == "a"):
                self.ids.add(value)
            if name in ("href", "src"):
                self.links.append(value)


def parse(path):
    parser = PageParser()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    return parser


def check_language(folder):
    """The faults of one language folder, as lines."""
    faults = []
    pages = sorted(n for n in os.listdir(folder) if n.endswith(".html"))
    parsed = {}
    for name in pages:
        path = os.path.join(folder, name)
        lint = subprocess.run(["xmllint", "--html", "--noout", path], capture_output=True, text=True)
        if lint.returncode != 0 or lint.stderr.strip():
            faults.append(f"{path}: not valid HTML: {lint.stderr.strip()}")
        parsed[name] = parse(path)
    for name, page in parsed.items():
        for link in page.links:
            url = urllib.parse.urlsplit(link)
            if url.scheme or url.netloc:
                faults.append(f"{folder}/{name}: leaves the help: {link}")
                continue
            target = urllib.parse.unquote(url.path) or name
            target_path = os.path.normpath(os.path.join(folder, target))
            if not os.path.isfile(target_path):
                faults.append(f"{folder}/{name}: broken link {link}")
                continue
            if url.fragment:
                ids = parsed[target].ids if target in parsed else parse(target_path).ids
                if url.fragment not in ids:
                    faults.append(f"{folder}/{name}: no anchor #{url.fragment} in {target}")
    return faults


def named_pages(sources):
    names = set()
    for source in sources:
        with open(source, encoding="utf-8") as f:
            names.update(re.findall(r'"([A-Za-z0-9_-]+\.html)"', f.read()))
    return sorted(names)


def check(help_dir, sources):
    faults = []
    english = os.path.join(help_dir, "en")
    for name in REQUIRED + named_pages(sources):
        if not os.path.isfile(os.path.join(english, name)):
            faults.append(f"{english}: missing {name}")
    for lang in sorted(os.listdir(help_dir)):
        if os.path.isdir(os.path.join(help_dir, lang)):
            faults += check_language(os.path.join(help_dir, lang))
    return faults


def page(title, body):
    return (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{title}</title>'
            f"</head><body>{body}</body></html>\n")


def self_test():
    cases = [
        ("sound", '<a href="b.html#here">b</a>', '<h2 id="here">b</h2>', 0),
        ("missing page", '<a href="c.html">c</a>', "", 1),
        ("missing anchor", '<a href="b.html#there">b</a>', '<h2 id="here">b</h2>', 1),
        ("missing own anchor", '<a href="#top">top</a>', "", 1),
        ("network link", '<a href="https://example.org/">out</a>', "", 1),
    ]
    failed = 0
    for label, a_body, b_body, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, "en")
            os.mkdir(folder)
            for name in REQUIRED:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(page(name, "<p>x</p>") if name.endswith(".html") else "")
            for name, body in (("a.html", a_body), ("b.html", b_body)):
                with open(os.path.join(folder, name), "w") as f:
                    f.write(page(name, body))
            got = len(check(tmp, []))
            if got != expected:
                print(f"self-test {label}: {got} faults, expected {expected}")
                failed = 1
    return failed


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1], sys.argv[2:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
