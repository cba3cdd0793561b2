#!/usr/bin/env python3
"""Reference decoders for the LZSS and LZARI code streams, and naive greedy encoders
whose streams the program's decoders must read. Written apart from the C++ code so the
two can check each other.

    lz_reference.py decode lzss|lzari SIZE IN OUT
    lz_reference.py encode lzss|lzari IN OUT
"""
import bisect
import sys

WINDOW = 4096


# ---------------------------------------------------------------- LZSS

def lzss_decode(data, size):
    bits = ''.join(format(b, '08b') for b in data)
    pos = 0
    window = bytearray(WINDOW)
    r = WINDOW - 33
    out = bytearray()

    def code():
        nonlocal pos
        if pos + 9 > len(bits):
            raise ValueError('stream ends inside a code')
        value = int(bits[pos:pos + 9], 2)
        pos += 9
        return value

    while len(out) < size:
        first = code()
        if first < 256:
            out.append(first)
            window[r] = first
            r = (r + 1) % WINDOW
            continue
        second = code()
        length = min(((first >> 3) & 31) + 2, size - len(out))
        start = (r - ((first & 7) * 512 + second) - 1) % WINDOW
        for k in range(length):
            b = window[(start + k) % WINDOW]
            out.append(b)
            window[r] = b
            r = (r + 1) % WINDOW
    return bytes(out)


def greedy_matches(data, max_len, min_len):
    """Yields (length, distance) or (1, None) for each step of a greedy parse that only
    looks back into bytes already seen (at most 4095 back)."""
    i = 0
    n = len(data)
    while i < n:
        best, best_dist = 0, 0
        lo = max(0, i - (WINDOW - 1))
        length = 1
        while length <= max_len and i + length <= n:
            found = data.rfind(data[i:i + length], lo, i + length - 1)
            if found < 0:
                break
            best, best_dist = length, i - found
            length += 1
        if best >= min_len:
            yield best, best_dist
            i += best
        else:
            yield 1, None
            i += 1


def lzss_encode_naive(data):
    codes = []
    i = 0
    for length, dist in greedy_matches(data, 33, 3):
        if dist is None:
            codes.append(data[i])
        else:
            offset = dist - 1
            codes.append(256 | (length - 2) << 3 | offset >> 9)
            codes.append(offset & 511)
        i += length
    codes.append(0)
    bits = ''.join(format(c, '09b') for c in codes)
    whole = len(bits) // 8 * 8
    return bytes(int(bits[k:k + 8], 2) for k in range(0, whole, 8))


# ---------------------------------------------------------------- LZARI

Q1, Q2, Q3, Q4 = 0x8000, 0x10000, 0x18000, 0x20000
SYMBOLS = 269


class SymbolModel:
    """Frequencies kept in falling order; rank 0 is the most frequent symbol."""

    def __init__(self):
        self.order = list(range(SYMBOLS))          # rank -> character
        self.rank = list(range(SYMBOLS))           # character -> rank
        self.freq = [1] * SYMBOLS                  # by rank

    def total(self):
        return sum(self.freq)

    def bounds(self, rank):
        """(below, above): counts of the ranks after and up to this one."""
        below = sum(self.freq[rank + 1:])
        return below, below + self.freq[rank]

    def find(self, x):
        """The rank whose [below, above) holds x."""
        below = self.total()
        for rank, f in enumerate(self.freq):
            below -= f
            if below <= x:
                return rank
        return SYMBOLS - 1

    def update(self, rank):
        if self.total() >= 32767:
            self.freq = [(f + 1) // 2 for f in self.freq]
        top = rank
        while top > 0 and self.freq[top - 1] == self.freq[rank]:
            top -= 1
        if top != rank:
            a, b = self.order[top], self.order[rank]
            self.order[top], self.order[rank] = b, a
            self.rank[a], self.rank[b] = rank, top
        self.freq[top] += 1


def position_table():
    cum = [0] * (WINDOW + 1)
    for i in range(WINDOW, 0, -1):
        cum[i - 1] = cum[i] + 10000 // (i + 200)
    return cum


POSITION_CUM = position_table()
NEGATED_CUM = [-c for c in POSITION_CUM]  # rising, for bisect


class ArithEncoder:
    def __init__(self):
        self.low, self.high, self.pending = 0, Q4, 0
        self.bits = []

    def emit(self, bit):
        self.bits.append(bit)
        self.bits.extend([1 - bit] * self.pending)
        self.pending = 0

    def narrow(self, below, above, total):
        span = self.high - self.low
        self.high = self.low + span * above // total
        self.low = self.low + span * below // total
        while True:
            if self.high <= Q2:
                self.emit(0)
            elif self.low >= Q2:
                self.emit(1)
                self.low -= Q2
                self.high -= Q2
            elif self.low >= Q1 and self.high <= Q3:
                self.pending += 1
                self.low -= Q1
                self.high -= Q1
            else:
                break
            self.low *= 2
            self.high *= 2

    def finish(self):
        self.pending += 1
        self.emit(0 if self.low < Q1 else 1)
        while len(self.bits) % 8:
            self.bits.append(0)
        return bytes(int(''.join(map(str, self.bits[k:k + 8])), 2) for k in range(0, len(self.bits), 8))


class ArithDecoder:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.low, self.high, self.value = 0, Q4, 0
        for _ in range(17):
            self.value = self.value * 2 + self.bit()

    def bit(self):
        byte = self.data[self.pos // 8] if self.pos // 8 < len(self.data) else 0
        b = (byte >> (7 - self.pos % 8)) & 1
        self.pos += 1
        return b

    def target(self, total):
        return ((self.value - self.low + 1) * total - 1) // (self.high - self.low)

    def narrow(self, below, above, total):
        span = self.high - self.low
        self.high = self.low + span * above // total
        self.low = self.low + span * below // total
        while True:
            if self.low >= Q2:
                self.value -= Q2
                self.low -= Q2
                self.high -= Q2
            elif self.low >= Q1 and self.high <= Q3:
                self.value -= Q1
                self.low -= Q1
                self.high -= Q1
            elif self.high > Q2:
                break
            self.low *= 2
            self.high *= 2
            self.value = self.value * 2 + self.bit()


def lzari_decode(data, size):
    model = SymbolModel()
    window = bytearray(WINDOW)
    r = WINDOW - 16
    out = bytearray()
    if size == 0:
        return b''
    dec = ArithDecoder(data)
    while len(out) < size:
        total = model.total()
        x = dec.target(total)
        rank = model.find(x)
        below, above = model.bounds(rank)
        dec.narrow(below, above, total)
        ch = model.order[rank]
        model.update(rank)
        if ch < 256:
            out.append(ch)
            window[r] = ch
            r = (r + 1) % WINDOW
            continue
        x = dec.target(POSITION_CUM[0])
        p = bisect.bisect_left(NEGATED_CUM, -x, 1) - 1
        dec.narrow(POSITION_CUM[p + 1], POSITION_CUM[p], POSITION_CUM[0])
        start = (r - p - 1) % WINDOW
        for k in range(min(ch - 252, size - len(out))):
            b = window[(start + k) % WINDOW]
            out.append(b)
            window[r] = b
            r = (r + 1) % WINDOW
    return bytes(out)


def lzari_encode_naive(data):
    model = SymbolModel()
    enc = ArithEncoder()

    def symbol(ch):
        rank = model.rank[ch]
        below, above = model.bounds(rank)
        enc.narrow(below, above, model.total())
        model.update(rank)

    i = 0
    for length, dist in greedy_matches(data, 16, 4):
        if dist is None:
            symbol(data[i])
        else:
            symbol(252 + length)
            p = dist - 1
            enc.narrow(POSITION_CUM[p + 1], POSITION_CUM[p], POSITION_CUM[0])
        i += length
    return enc.finish()


def main(argv):
    if len(argv) == 6 and argv[1] == 'decode':
        data = open(argv[4], 'rb').read()
        decode = lzss_decode if argv[2] == 'lzss' else lzari_decode
        open(argv[5], 'wb').write(decode(data, int(argv[3])))
    elif len(argv) == 5 and argv[1] == 'encode':
        data = open(argv[3], 'rb').read()
        encode = lzss_encode_naive if argv[2] == 'lzss' else lzari_encode_naive
        open(argv[4], 'wb').write(encode(data))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
