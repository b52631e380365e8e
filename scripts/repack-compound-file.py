#!/usr/bin/env python3
"""Copies a compound file whose streams all lie at the root into a new one, leaving out the
streams named after --drop (the preview image of "\\x05SummaryInformation", for one, can
be hundreds of kilobytes). Reads with olefile (python3-olefile).

    repack-compound-file.py INPUT OUTPUT [--drop NAME ...]   (NAME may use \\xNN escapes)"""
import os
import sys

import olefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cfbwrite  # noqa: E402


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    source, target, rest = args[0], args[1], args[2:]
    drop = set()
    while rest:
        if rest[0] != "--drop" or len(rest) < 2:
            raise SystemExit(__doc__)
        drop.add(rest[1].encode("ascii").decode("unicode_escape"))
        rest = rest[2:]
    ole = olefile.OleFileIO(source)
    streams = []
    for path in ole.listdir(streams=True, storages=True):
        if len(path) != 1 or ole.get_type(path) != olefile.STGTY_STREAM:
            raise SystemExit("only streams at the root can be copied: " + "/".join(path))
        if path[0] not in drop:
            streams.append((path[0], ole.openstream(path).read()))
    clsid = ole.root.clsid
    clsid_bytes = _clsid_to_bytes(clsid)
    with open(target, "wb") as out:
        out.write(cfbwrite.build(streams, clsid_bytes))


def _clsid_to_bytes(text):
    if not text:
        return b"\0" * 16
    import uuid
    return uuid.UUID(text).bytes_le


if __name__ == "__main__":
    main()
