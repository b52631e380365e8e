#!/usr/bin/env python3
"""Checks the template files with olefile: each is a compound file holding the main stream
of its kind, and that stream carries the protection notice (as 8-bit or UTF-16LE text).

    check_templates.py TEMPLATES_DIR"""
import pathlib
import sys

import olefile

# file, main stream, a word of the notice that the stream must hold
EXPECTED = [
    ("secdoctemplate.doc", "WordDocument"),
    ("secdoctemplate.xls", "Workbook"),
    ("secdoctemplate.ppt", "PowerPoint Document"),
    ("secdoctemplate.pdf", "Notice"),
    ("jmnimbdoctemplate.doc", "WordDocument"),
]
NOTICE_WORD = "protected"


def main():
    folder = pathlib.Path(sys.argv[1])
    failures = []
    for name, stream in EXPECTED:
        path = folder / name
        if not olefile.isOleFile(str(path)):
            failures.append(f"{name}: not a compound file")
            continue
        with olefile.OleFileIO(str(path)) as ole:
            if not ole.exists(stream) or ole.get_type(stream) != olefile.STGTY_STREAM:
                failures.append(f"{name}: no stream {stream!r}")
                continue
            data = ole.openstream(stream).read()
            if NOTICE_WORD.encode("ascii") not in data and \
                    NOTICE_WORD.encode("utf-16-le") not in data:
                failures.append(f"{name}: {stream!r} does not carry the notice")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
