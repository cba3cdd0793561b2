#!/usr/bin/env python3
"""An independent model of the store's identifiers and free-space accounting, written
from the description of the algorithms, for the engine tests to compare against.

Reads one case per line from standard input and prints one answer per line:
  id COUNTER [STORE]        -> the identifier
  room FREE UNDER SIZE      -> yes | no
  write FREE UNDER NEW OLD  -> FREE UNDER
  delete FREE UNDER SIZE    -> FREE UNDER
  stats SIZE...             -> USED_MB REMAINDER
"""
import sys

MIB = 1048576
SCRAMBLE = 0x6A09E667
DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def identifier(counter, store=None):
    c = counter & 0xFFFFFFFF
    rotated = ((c >> 4) | (c << 28)) & 0xFFFFFFFF
    x = c ^ rotated ^ SCRAMBLE
    text = DIGITS[x % 36] + DIGITS[(x // 36) % 36] + DIGITS[(x // 1296) % 36]
    x //= 46656
    for _ in range(5):
        text += str(x % 10)
        x //= 10
    if store is not None:
        text += "-" + store
    return text


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def room(free, under, size):
    need = under + size
    need_mb = 0 if need <= 0 else (need + MIB - 1) // MIB
    return need_mb <= free


def fold(free, u):
    if u > MIB:
        return max(free - trunc_div(u, MIB), 0), u - trunc_div(u, MIB) * MIB
    if u < -MIB:
        k, r = (-u) // MIB, (-u) % MIB
        free += k
        if r > 0:
            return free + 1, MIB - r
        return free, 0
    return free, u


def write(free, under, new, old):
    return fold(free, under + new - old)


def delete(free, under, size):
    u = under - size
    if u < -MIB:
        return fold(free, u)
    return free, u


def stats(sizes):
    used, total = 0, 0
    for s in sizes:
        total += s
        if total > MIB:
            used += total // MIB
            total %= MIB
    return used, total


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        kind, values = words[0], words[1:]
        if kind == "id":
            print(identifier(int(values[0]), values[1] if len(values) > 1 else None))
        elif kind == "room":
            print("yes" if room(*map(int, values)) else "no")
        elif kind == "write":
            print("%d %d" % write(*map(int, values)))
        elif kind == "delete":
            print("%d %d" % delete(*map(int, values)))
        elif kind == "stats":
            print("%d %d" % stats([int(v) for v in values]))
        else:
            print("?")


if __name__ == "__main__":
    main()
