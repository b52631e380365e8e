#!/usr/bin/python3
"""Lists a compound file with gsf (`gsf list`, `gsf cat`) in cfbdump's format.

gsf shows a storage without children as an empty stream; so does this listing. Streams are
read with one `gsf cat` per batch of names, split by the sizes `gsf list` gives.
"""
import hashlib
import re
import subprocess
import sys

BATCH = 400
LINE = re.compile(rb"^([df]) +(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d +)?(\d+) (.*)$")


def escape(raw):
    return b"".join(b"\\x%02X" % c if c < 0x20 or c == 0x7F else bytes([c]) for c in raw)


def main():
    path = sys.argv[1]
    listing = subprocess.run(["gsf", "list", path], check=True, capture_output=True).stdout
    lines = []
    streams = []
    for row in listing.split(b"\n")[1:]:
        if not row:
            continue
        m = LINE.match(row)
        if not m:
            raise SystemExit("unexpected gsf list line: %r" % row)
        kind, size, name = m.group(1), int(m.group(2)), m.group(3)
        if name == b"*root*":
            continue
        if kind == b"d":
            lines.append((escape(name), b"storage", b"-", b"-"))
            continue
        streams.append((name, size))
    for start in range(0, len(streams), BATCH):
        batch = streams[start:start + BATCH]
        names = [n.decode("utf-8", "surrogateescape") for n, _ in batch]
        data = subprocess.run(["gsf", "cat", path] + names, check=True,
                              capture_output=True).stdout
        if len(data) != sum(size for _, size in batch):
            raise SystemExit("gsf cat gave %d bytes for the sizes it listed" % len(data))
        at = 0
        for name, size in batch:
            piece = data[at:at + size]
            at += size
            lines.append((escape(name), b"stream", str(size).encode(),
                          hashlib.sha256(piece).hexdigest().encode()))
    lines.sort(key=lambda l: l[0])
    for l in lines:
        sys.stdout.buffer.write(b"\t".join(l) + b"\n")


main()
