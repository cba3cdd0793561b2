#!/usr/bin/env python3
"""The small-files corpus of the side-by-side runs: COUNT files of 1-8 KB in folders of 100,
half slices of the system's header files (text), half random bytes.
Usage: bench/small_files_tree.py COUNT FOLDER"""
import os
import random
import sys

count, folder = int(sys.argv[1]), sys.argv[2]
random.seed(7)
text = b"".join(open(os.path.join(d, f), "rb").read() for d, _, fs in os.walk("/usr/include")
                for f in sorted(fs)[:50] if f.endswith(".h"))[:30_000_000]
for i in range(count):
    d = os.path.join(folder, "d%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    size = random.randint(1024, 8192)
    if i % 2:
        data = os.urandom(size)
    else:
        at = random.randint(0, len(text) - size)
        data = text[at:at + size]
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(data)
