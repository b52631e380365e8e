#!/usr/bin/python3
"""Lists a compound file with Python's olefile in cfbdump's format.

Usage: olefile_dump.py [--lenient] FILE. By default any structure olefile finds incorrect
fails the listing; --lenient fails only on what olefile itself refuses to read.
"""
import hashlib
import sys

import olefile


def escape(name):
    raw = name.encode("utf-8", "surrogatepass")
    return b"".join(b"\\x%02X" % c if c < 0x20 or c == 0x7F else bytes([c]) for c in raw)


def main():
    args = sys.argv[1:]
    lenient = args[:1] == ["--lenient"]
    if lenient:
        args = args[1:]
    level = olefile.DEFECT_FATAL if lenient else olefile.DEFECT_INCORRECT
    ole = olefile.OleFileIO(args[0], raise_defects=level)
    lines = []
    for parts in ole.listdir(streams=True, storages=True):
        path = b"/".join(escape(p) for p in parts)
        if ole.get_type(parts) == olefile.STGTY_STORAGE:
            lines.append((path, b"storage", b"-", b"-"))
        else:
            data = ole.openstream(parts).read()
            if len(data) != ole.get_size(parts):
                raise SystemExit("size mismatch: %r" % path)
            lines.append((path, b"stream", str(len(data)).encode(),
                          hashlib.sha256(data).hexdigest().encode()))
    lines.sort(key=lambda l: l[0])
    for l in lines:
        sys.stdout.buffer.write(b"\t".join(l) + b"\n")


main()
