#!/usr/bin/env python3
# The mixed tree of the pack and vault benchmarks, copied from files of this machine:
# headers, documents and shared libraries, about 200 MB; where the machine has less of
# those, more of /usr/share and /usr/lib fills it up. Usage: mixed_tree.py DEST
import os
import shutil
import sys


def take(src, dst, limit, pick=lambda p: True):
    total = 0
    for d, _, fs in sorted(os.walk(src)):
        for f in sorted(fs):
            p = os.path.join(d, f)
            if os.path.islink(p) or not os.path.isfile(p) or not pick(p):
                continue
            s = os.path.getsize(p)
            if total + s > limit:
                return total
            q = os.path.join(dst, os.path.relpath(p, src))
            os.makedirs(os.path.dirname(q), exist_ok=True)
            shutil.copyfile(p, q)
            total += s
    return total


dest = sys.argv[1]
left = 200_000_000
left -= take("/usr/include", dest + "/include", 80_000_000)
left -= take("/usr/share/doc", dest + "/doc", 50_000_000)
left -= take("/usr/lib/x86_64-linux-gnu", dest + "/lib", 70_000_000, lambda p: ".so" in p)
for src in ("/usr/share", "/usr/lib"):
    if left > 0:
        left -= take(src, dest + "/more" + src.replace("/", "_"), left,
                     lambda p: not p.startswith("/usr/share/doc") and not p.startswith("/usr/lib/x86_64-linux-gnu"))
