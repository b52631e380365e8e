#!/usr/bin/env python3
"""Writes a version-3 compound file holding one stream, "Notice", with the given lines of
text (UTF-8, CRLF after each line): the template of the PDF kind.

    make-notice-compound-file.py OUTPUT LINE [LINE ...]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cfbwrite  # noqa: E402


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    notice = "".join(line + "\r\n" for line in sys.argv[2:]).encode("utf-8")
    with open(sys.argv[1], "wb") as out:
        out.write(cfbwrite.build([("Notice", notice)]))


if __name__ == "__main__":
    main()
