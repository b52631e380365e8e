#!/usr/bin/env python3
"""Checks that libdvsecdoc.so exports exactly the names that include/ marks DV_API."""
import pathlib
import re
import subprocess
import sys

LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def declared_names(include_dir):
    names = set()
    pattern = re.compile(r"\bDV_API\b[^;{(]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*(\(|;|\[|=)")
    for header in pathlib.Path(include_dir).rglob("*.h"):
        text = header.read_text()
        text = re.sub(r"//[^\n]*", "", text)
        text = re.sub(r"^\s*#[^\n]*", "", text, flags=re.M)
        flat = re.sub(r"\s+", " ", text)
        for match in pattern.finditer(flat):
            names.add(match.group(1))
    names.discard("DV_API")
    return names


def exported_names(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                         capture_output=True, text=True).stdout
    names = {}
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        symbol = parts[2]
        base = symbol.split("(", 1)[0].strip()
        names.setdefault(base, []).append(symbol)
    return names


def main():
    library, include_dir = sys.argv[1], sys.argv[2]
    declared = declared_names(include_dir)
    exported = exported_names(library)
    failures = []
    for base, symbols in sorted(exported.items()):
        if base in LINKER_SYMBOLS:
            continue
        if base not in declared:
            failures.append("exported but not declared DV_API: " + ", ".join(symbols))
    for name in sorted(declared):
        if name not in exported:
            failures.append("declared DV_API but not exported: " + name)
    for failure in failures:
        print(failure)
    print(f"{len(exported)} exported names, {len(declared)} declared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
