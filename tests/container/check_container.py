#!/usr/bin/python3
"""Checks protected containers with olefile, independently of the library's reader.

    check_container.py MANIFEST.json

The manifest lists what each sample container was made from: its kind's content stream
name and template file, the content and encryption-information bytes, the document GUID,
the tickets (Base64), the metadata attributes in the order they were set, the evidence and
the outward information. From those inputs alone this script builds the bytes every
element must hold and compares the whole tree and every record byte for byte. It exits 1
and names each difference when a container does not match."""
import base64
import json
import struct
import sys

import olefile

ONLINE_GUID = "{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}"
PART_STORAGE = "NimbSecurityInfo"
TICKET_STREAMS = {
    "OnlineTicket": "NimbSecurityTicket",
    "GoldenKeyTicket": "NimbGoldenKeyTicket",
    "OfflineTicket": "NimbOfflineTicket",
}


def lpp4(text):
    """Length-prefixed UTF-16LE text, padded to a multiple of four bytes."""
    data = text.encode("utf-16-le")
    out = struct.pack("<I", len(data)) + data
    if len(data) % 4 == 2:
        out += b"\0\0"
    return out


def version_record():
    return struct.pack("<HH", 1, 0) + lpp4("Nimb.Transform.Data")


def online_map_record():
    texts = (lpp4(ONLINE_GUID) + lpp4("Nimb Security Document") + lpp4("NimbContent"),
             lpp4(PART_STORAGE))
    body = struct.pack("<IHH", 1, 1, 0) + texts[0] + struct.pack("<I", 1) + texts[1]
    return struct.pack("<II", 8, 1) + struct.pack("<I", len(body)) + body


def ticket_record(guid, ticket_b64):
    g = guid.encode("utf-8")
    t = base64.b64decode(ticket_b64)
    return struct.pack("<i", len(g)) + g + struct.pack("<i", len(t)) + t


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def xml_attribute(name, value):
    # TinyXML quotes a value that holds a double quote with single quotes.
    quote = "'" if '"' in value else '"'
    return " %s=%s%s%s" % (name, quote, xml_escape(value), quote)


def ext_data_text(host, attributes):
    attrs = "".join(xml_attribute(name, value) for name, value in attributes)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>'
            '<extData xmlns="http://%s/officeDocument/2016/securityDocument">'
            "<meta%s /></extData>" % (host, attrs)).encode("utf-8")


def outward_detail_record(outward):
    return (struct.pack("<HI", outward["mode"], 1) + lpp4("NimbOutwardTicket") +
            lpp4("-1") * 3 + struct.pack("<H", 0) + lpp4(outward["watermark"]))


def outward_ticket_record(outward):
    g = outward["guid"].encode("utf-8")
    d = bytes.fromhex(outward["enciphered_hex"])
    return struct.pack("<I", len(g)) + g + struct.pack("<I", len(d)) + d


def tree(ole):
    """Every element as a path tuple with its kind, names exactly as stored."""
    entries = {}
    for path in ole.listdir(streams=True, storages=True):
        entries[tuple(path)] = ole.get_type(path)
    return entries


class Checker:
    def __init__(self, host):
        self.host = host
        self.failures = []

    def fail(self, sample, text):
        self.failures.append("%s: %s" % (sample["file"], text))

    def expect_bytes(self, sample, ole, path, expected):
        if not ole.exists("/".join(path)) or ole.get_type(list(path)) != olefile.STGTY_STREAM:
            self.fail(sample, "missing stream %s" % "/".join(path))
            return
        actual = ole.openstream(list(path)).read()
        if actual != expected:
            self.fail(sample, "stream %s differs: %d bytes %s..., expected %d bytes %s..." %
                      ("/".join(path), len(actual), actual[:48].hex(), len(expected),
                       expected[:48].hex()))

    def check(self, sample):
        ole = olefile.OleFileIO(sample["file"])
        template = olefile.OleFileIO(sample["template"])
        actual = tree(ole)
        expected = {}
        # The template, copied first and unchanged.
        for path, kind in tree(template).items():
            expected[path] = kind
            if kind == olefile.STGTY_STREAM:
                self.expect_bytes(sample, ole, path, template.openstream(list(path)).read())

        def stream(path, data):
            expected[path] = olefile.STGTY_STREAM
            self.expect_bytes(sample, ole, path, data)

        def storage(path):
            expected[path] = olefile.STGTY_STORAGE

        stream((sample["content_stream"],), bytes.fromhex(sample["content_hex"]))
        storage(("NimbTransform",))
        version = version_record()
        if len(version) != 48:
            self.fail(sample, "checker's own Version record is not 48 bytes")
        stream(("NimbTransform", "Version"), version)
        transform_map = online_map_record()
        if len(transform_map) != 216:
            self.fail(sample, "checker's own TransformMap record is not 216 bytes")
        stream(("NimbTransform", "TransformMap"), transform_map)
        info = ("NimbTransform", "TransformInfo")
        part = info + (PART_STORAGE,)
        storage(info)
        storage(part)
        stream(part + ("NimbEncryptionInfo",), bytes.fromhex(sample["encryption_info_hex"]))
        for name, ticket in sample["tickets"].items():
            stream(part + (TICKET_STREAMS[name],), ticket_record(sample["guid"], ticket))
        outward = sample.get("outward")
        if outward:
            storage(part + ("NimbOutwardInfo",))
            stream(part + ("NimbOutwardInfo", "NimbOutwardDetail"),
                   outward_detail_record(outward))
            storage(part + ("NimbOutwardInfo", "NimbOutwardTickets"))
            stream(part + ("NimbOutwardInfo", "NimbOutwardTickets", "NimbOutwardTicket"),
                   outward_ticket_record(outward))
        stream(("NimbExtData",), ext_data_text(self.host, sample["meta"]))
        if sample.get("evidence_hex") is not None:
            stream(("NimbEvidenceData",), bytes.fromhex(sample["evidence_hex"]))

        for path in sorted(set(actual) - set(expected)):
            self.fail(sample, "unexpected element %s" % "/".join(path))
        for path in sorted(set(expected) - set(actual)):
            if expected[path] == olefile.STGTY_STORAGE:
                self.fail(sample, "missing storage %s" % "/".join(path))
        for path in sorted(set(expected) & set(actual)):
            if expected[path] != actual[path]:
                self.fail(sample, "%s has kind %d, expected %d" %
                          ("/".join(path), actual[path], expected[path]))
        ole.close()
        template.close()


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    with open(manifest["deployment_settings"], encoding="utf-8") as f:
        host = json.load(f)["metadata_namespace_host"]
    checker = Checker(host)
    if not manifest["samples"]:
        checker.failures.append("the manifest lists no sample")
    for sample in manifest["samples"]:
        checker.check(sample)
    for failure in checker.failures:
        print(failure)
    print("%d containers checked, %d differences" % (len(manifest["samples"]),
                                                    len(checker.failures)))
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
