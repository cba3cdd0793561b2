#!/usr/bin/env python3
"""Checks day-log files apart from the program's own code: the layout (header, one record
per line, footer) and every record's check value at the offset where it lies.

    day_log_reference.py check FILE...  prints "OFFSET H" per record; exit 1 on any fault
    day_log_reference.py sum OFFSET TEXT...  prints the check value of each record text
"""
import os
import sys

HEADER = b'<?xml version="1.0" encoding="iso-8859-2" ?>\n<logfile>\n'
FOOTER = b'</logfile>\n'


def check_value(offset, record):
    """Fletcher check bytes modulo 255 over the bytes strictly between the record's first
    '>' and its last '<', the first sum starting from the offset's low 8 bits, the second
    from the offset shifted right by 8 bits."""
    body = record[record.index(b'>') + 1:record.rindex(b'<')]
    first = offset & 0xFF
    second = (offset >> 8) & 0xFFFFFFFF
    for byte in body:
        first += byte
        if first >= 255:
            first -= 255
        second = (second + first) & 0xFFFFFFFF
    c0 = 255 - ((first + second % 255) % 255)
    c1 = 255 - ((c0 + first) % 255)
    return '%02X%02X' % (c0, c1)


def check(path):
    data = open(path, 'rb').read()
    faults = []
    if not data.startswith(HEADER):
        faults.append('no header')
    if not data.endswith(FOOTER):
        faults.append('no footer')
    offset = len(HEADER)
    end = len(data) - len(FOOTER)
    while offset < end:
        line_end = data.index(b'\n', offset)
        record = data[offset:line_end]
        if not record.startswith(b'<log h="') or not record.endswith(b'</>'):
            faults.append('not a record at %d' % offset)
            break
        stored = record[8:12].decode('ascii')
        wanted = check_value(offset, record)
        print(path, offset, stored)
        if stored != wanted:
            faults.append('record at %d: h=%s, check value %s' % (offset, stored, wanted))
        offset = line_end + 1
    for fault in faults:
        print(path + ': ' + fault, file=sys.stderr)
    return 1 if faults else 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == 'check':
        return max(check(path) for path in sys.argv[2:])
    if len(sys.argv) >= 4 and len(sys.argv) % 2 == 0 and sys.argv[1] == 'sum':
        for i in range(2, len(sys.argv), 2):
            print(check_value(int(sys.argv[i]), os.fsencode(sys.argv[i + 1])))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
