"""Reading an `strace -f` log of file calls: which files were flushed when.

The crash test traces one backup and one restore and checks that nothing is renamed into
place before its data is on disk. Both checks read the log the same way, here.
"""
import re

_UNFINISHED = re.compile(r'^(\d+)\s+(.*) <unfinished \.\.\.>$')
_RESUMED = re.compile(r'^(\d+)\s+<\.\.\. [\w.]+ resumed>(.*)$')
_CLOSE = re.compile(r'^(\d+)\s+close\((\d+)\)')
_FSYNC = re.compile(r'^(\d+)\s+(?:fsync|fdatasync)\((\d+)\)\s+= 0')
_SYNCFS = re.compile(r'^(\d+)\s+syncfs\(\d+\)\s+= 0')


def joined_lines(path):
    """The log's lines, with a call that another thread interrupted ("<unfinished ...>",
    then "<... name resumed>") joined into one line where it returned."""
    started = {}
    lines = []
    for line in open(path).read().splitlines():
        m = _UNFINISHED.match(line)
        if m:
            started[m.group(1)] = m.group(2)
            continue
        m = _RESUMED.match(line)
        if m and m.group(1) in started:
            line = '%s %s%s' % (m.group(1), started.pop(m.group(1)), m.group(2))
        lines.append(line)
    return lines


class Flushes:
    """Follows files from their open through close, fsync and syncfs. A watched file counts
    as flushed once it was fsync'd while open, or once a syncfs came after its close."""

    def __init__(self):
        self.fd_name = {}    # (pid, fd) -> name of the open file
        self.flushed = {}    # watched name -> flushed yet
        self.closed_at = {}  # name -> line of its last close
        self.syncfs_calls = 0
        self.last_syncfs = -1

    def opened(self, pid, fd, name, watched=True):
        self.fd_name[(pid, fd)] = name
        if watched:
            self.flushed[name] = False

    def follow(self, n, line):
        """Takes line n if it is a close, an fsync or a syncfs; says whether it was."""
        m = _CLOSE.match(line)
        if m:
            name = self.fd_name.pop((m.group(1), m.group(2)), None)
            if name:
                self.closed_at[name] = n
            return True
        m = _FSYNC.match(line)
        if m:
            name = self.fd_name.get((m.group(1), m.group(2)))
            if name in self.flushed:
                self.flushed[name] = True
            return True
        if _SYNCFS.match(line):
            self.syncfs_calls += 1
            self.last_syncfs = n
            for name, at in self.closed_at.items():
                if name in self.flushed and at < n:
                    self.flushed[name] = True
            return True
        return False
