#!/usr/bin/python3
"""Builds the reader's fixture containers without the library: the records with Python's
struct, the compound files with gsf (libgsf-bin's `gsf createole`).

    make_fixtures.py [OUTPUT_DIR]    (default: this script's folder)

The values the reader tests expect are fixed here: GUID, tickets, content, encryption
information, metadata and evidence (see container_reader_test.cpp)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

ONLINE = "{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}"
ENTERPRISE = "{ED1FA402-65C7-4B5E-99E4-41C5BC3FD077}"
GUID = "{A0B1C2D3-E4F5-0617-2839-4A5B6C7D8E9F}"
HOST = "schemas.dvsecdoc.example"


def pattern(size, seed):
    """The same bytes as PatternBytes() of the C++ tests."""
    out = bytearray(size)
    state = (seed * 2654435761 + 1) & 0xFFFFFFFF
    for i in range(size):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (state >> 16) & 0xFF
    return bytes(out)


CONTENT = pattern(5000, 1)
ENCRYPTION_INFO = pattern(300, 2)
ONLINE_TICKET = pattern(180, 3)
GOLDEN_TICKET = pattern(64, 4)
OFFLINE_TICKET = pattern(9, 5)
EVIDENCE = pattern(777, 6)


def lpp4(text):
    data = text.encode("utf-16-le")
    return struct.pack("<I", len(data)) + data + (b"\0\0" if len(data) % 4 == 2 else b"")


def version(feature="Nimb.Transform.Data", major=1, minor=0):
    return struct.pack("<HH", major, minor) + lpp4(feature)


def entry(name=ONLINE, storage="NimbSecurityInfo", length=None, type_=1, major=1, minor=0,
          display="Nimb Security Document", value=1):
    body = (struct.pack("<IHH", type_, major, minor) + lpp4(name) + lpp4(display) +
            lpp4("NimbContent") + struct.pack("<I", value) + lpp4(storage))
    return struct.pack("<I", len(body) if length is None else length) + body


def transform_map(entries, count=None):
    return struct.pack("<II", 8, len(entries) if count is None else count) + b"".join(entries)


def ticket(data, guid=GUID):
    g = guid.encode("utf-8")
    return struct.pack("<i", len(g)) + g + struct.pack("<i", len(data)) + data


def ext_data(attributes):
    attrs = "".join(' %s="%s"' % pair for pair in attributes)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><extData xmlns="http://%s'
            '/officeDocument/2016/securityDocument"><meta%s /></extData>' % (HOST, attrs)).encode()


def outward_detail(reserved16=0, reserved32=1, mode=1, watermark="Secret"):
    return (struct.pack("<HI", mode, reserved32) + lpp4("NimbOutwardTicket") + lpp4("-1") * 3 +
            struct.pack("<H", reserved16) + lpp4(watermark))


def outward_ticket(guid=GUID, enciphered=b"\x01\x02\x03\x04"):
    g = guid.encode("utf-8")
    return struct.pack("<I", len(g)) + g + struct.pack("<I", len(enciphered)) + enciphered


def part(tickets=True, encryption=True, outward=None):
    parts = {}
    if tickets:
        parts["NimbSecurityTicket"] = ticket(ONLINE_TICKET)
        parts["NimbGoldenKeyTicket"] = ticket(GOLDEN_TICKET)
        parts["NimbOfflineTicket"] = ticket(OFFLINE_TICKET)
    if encryption:
        parts["NimbEncryptionInfo"] = ENCRYPTION_INFO
    if outward is not None:
        parts["NimbOutwardInfo"] = outward
    return parts


def container(main="WordDocument", content_name="NimbContent", version_bytes=None,
              map_bytes=None, parts=None, extra=None):
    tree = {
        "Data": pattern(200, 7),
        content_name: CONTENT,
        "NimbTransform": {
            "Version": version() if version_bytes is None else version_bytes,
            "TransformMap": transform_map([entry()]) if map_bytes is None else map_bytes,
            "TransformInfo": {"NimbSecurityInfo": part()} if parts is None else parts,
        },
        "NimbExtData": ext_data([("originSuffix", "docx"), ("cryptType", "0"),
                                 ("server_id", "srv-9")]),
        "NimbEvidenceData": EVIDENCE,
    }
    if main:
        tree[main] = pattern(600, 8)
    tree.update(extra or {})
    return tree


def without(tree, *path):
    node = tree
    for name in path[:-1]:
        node = node[name]
    del node[path[-1]]
    return tree


def fixtures():
    big = pattern(100000, 9)
    many = [entry(name="{%08X-0000-0000-0000-000000000000}" % i) for i in range(500)]
    return {
        "word.cfb": container(),
        "excel.cfb": container(main="Workbook"),
        "powerpoint.cfb": container(main="PowerPoint Document"),
        "pdf.cfb": container(main="Notice", content_name="NimbPdfContent"),
        "no-main-stream.cfb": container(main=None),
        "no-content.cfb": container(content_name="SomethingElse"),
        "feature-case.cfb": container(version_bytes=version("nimb.transform.data")),
        "feature-other.cfb": container(version_bytes=version("Nimb.Transform.Dat")),
        "version-short.cfb": container(version_bytes=b"\x01\x00\x00"),
        "version-other-numbers.cfb": container(version_bytes=version(major=3, minor=7)),
        "no-version.cfb": without(container(), "NimbTransform", "Version"),
        "no-map.cfb": without(container(), "NimbTransform", "TransformMap"),
        "no-ext-data.cfb": without(without(container(), "NimbExtData"), "NimbEvidenceData"),
        "map-count-high.cfb": container(map_bytes=transform_map([entry()], count=5)),
        "map-lengths-wrong.cfb": container(map_bytes=transform_map([
            entry(length=0), entry(name="{00000000-1111-2222-3333-444444444444}", length=9999,
                                   type_=7, major=2, minor=3, display="Other", value=9,
                                   storage="OtherInfo")]),
            parts={"NimbSecurityInfo": part(),
                   "OtherInfo": {"NimbEncryptionInfo": pattern(33, 10)}}),
        "map-truncated.cfb": container(map_bytes=transform_map([entry()])[:-20]),
        "enterprise.cfb": container(map_bytes=transform_map([entry(name=ENTERPRISE)])),
        "no-encryption-info.cfb": container(parts={"NimbSecurityInfo": part(encryption=False)}),
        "no-part-storage.cfb": container(parts={"SomeOtherInfo": part()}),
        "outward.cfb": container(parts={"NimbSecurityInfo": part(tickets=False, outward={
            "NimbOutwardDetail": outward_detail(reserved32=0xDEADBEEF),
            "NimbOutwardTickets": {"NimbOutwardTicket": outward_ticket()}})}),
        "outward-bad-reserved.cfb": container(parts={"NimbSecurityInfo": part(
            tickets=False, outward={
                "NimbOutwardDetail": outward_detail(reserved16=1),
                "NimbOutwardTickets": {"NimbOutwardTicket": outward_ticket()}})}),
        "outward-empty-guid.cfb": container(parts={"NimbSecurityInfo": part(
            tickets=False, outward={
                "NimbOutwardDetail": outward_detail(),
                "NimbOutwardTickets": {"NimbOutwardTicket": outward_ticket(guid="")}})}),
        "ticket-lying-length.cfb": container(parts={"NimbSecurityInfo": dict(
            part(), NimbSecurityTicket=struct.pack("<i", 0x7FFFFFF0) + b"{x}")}),
        "many-entries-one-storage.cfb": container(
            map_bytes=transform_map(many),
            parts={"NimbSecurityInfo": dict(part(), NimbEncryptionInfo=big)}),
        "plain.doc": {"WordDocument": pattern(3000, 11), "1Table": pattern(100, 12)},
    }


def write_tree(folder, tree):
    for name, value in tree.items():
        path = os.path.join(folder, name)
        if isinstance(value, dict):
            os.mkdir(path)
            write_tree(path, value)
        else:
            with open(path, "wb") as f:
                f.write(value)


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__))
    for name, tree in fixtures().items():
        work = tempfile.mkdtemp()
        try:
            write_tree(work, tree)
            target = os.path.join(out, name)
            if os.path.exists(target):
                os.remove(target)
            subprocess.run(["gsf", "createole", target] + sorted(tree), cwd=work, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
