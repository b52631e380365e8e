#!/usr/bin/python3
"""Deciphers the classification-mark data of a protected container without the library.

Usage: check_mark_data.py CONTAINER CONTENT_STREAM DEPLOYMENT_JSON
Reads the ext data and the content stream with olefile, forms the mark key from the MD5
of the content stream and the deployment's mark key constant, deciphers "securityMBData"
(SM4-CBC, PKCS #7, the deployment's string-key IV) with Python's cryptography, and prints
a JSON object with the deciphered JSON text and the meta attributes.
"""

import base64
import hashlib
import json
import sys
import xml.etree.ElementTree as ElementTree

import olefile
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def main():
    container, content_stream, deployment_path = sys.argv[1:4]
    with open(deployment_path, "rb") as handle:
        deployment = json.load(handle)
    ole = olefile.OleFileIO(container)
    content = ole.openstream([content_stream]).read()
    root = ElementTree.fromstring(ole.openstream(["NimbExtData"]).read())
    ole.close()
    meta = next(element for element in root if element.tag.endswith("meta"))

    signature = hashlib.md5(content).hexdigest() if content else ""
    key_text = hashlib.md5((signature + deployment["mark_key_constant"]).encode()).hexdigest()
    key = bytes.fromhex(key_text)
    iv = bytes.fromhex(deployment["string_key_iv"])

    sealed = base64.b64decode(meta.attrib["securityMBData"], validate=True)
    decryptor = Cipher(algorithms.SM4(key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(sealed) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    encoded = unpadder.update(padded) + unpadder.finalize()
    text = base64.b64decode(encoded, validate=True).decode("utf-8")
    print(json.dumps({"text": text, "meta": dict(meta.attrib)}, sort_keys=True))


if __name__ == "__main__":
    main()
