#!/usr/bin/python3
"""Opens the outward information of an outward document without the library.

Usage: check_outward.py CONTAINER DEPLOYMENT_JSON SECRET
Finds "NimbOutwardInfo" in the container with olefile, reads the "NimbOutwardDetail" and
"NimbOutwardTicket" records, forms the detail key from the MD5 of SECRET (the password; for
a detail of mode 0 the stored GUID is used instead) and deciphers the detail with Python's
cryptography: AES-256-CBC under the 32 hex characters, else SM4-CBC under the 16 digest
bytes, both with PKCS #7 padding and the deployment's string-key IV. Prints a JSON object
with the mode, the watermark, the GUID, the cipher that opened the detail and its text.
"""

import hashlib
import json
import struct
import sys

import olefile
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def read_lpp4(data, offset):
    (size,) = struct.unpack_from("<I", data, offset)
    text = data[offset + 4 : offset + 4 + size].decode("utf-16-le")
    return text, offset + 4 + size + (2 if size % 4 == 2 else 0)


def parse_detail(data):
    (mode,) = struct.unpack_from("<H", data, 0)
    offset = 6
    ticket_name, offset = read_lpp4(data, offset)
    reserved = []
    for _ in range(3):
        text, offset = read_lpp4(data, offset)
        reserved.append(text)
    (zero,) = struct.unpack_from("<H", data, offset)
    watermark, offset = read_lpp4(data, offset + 2)
    if offset != len(data) or zero != 0:
        raise ValueError("detail record has a wrong layout")
    return mode, ticket_name, reserved, watermark


def parse_ticket(data):
    (guid_size,) = struct.unpack_from("<I", data, 0)
    guid = data[4 : 4 + guid_size]
    (detail_size,) = struct.unpack_from("<I", data, 4 + guid_size)
    enciphered = data[8 + guid_size : 8 + guid_size + detail_size]
    if 8 + guid_size + detail_size != len(data):
        raise ValueError("ticket record has a wrong layout")
    return guid, enciphered


def decipher(algorithm, iv, enciphered):
    decryptor = Cipher(algorithm, modes.CBC(iv)).decryptor()
    padded = decryptor.update(enciphered) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def main():
    container, deployment_path, secret = sys.argv[1:4]
    with open(deployment_path, "rb") as handle:
        iv = bytes.fromhex(json.load(handle)["string_key_iv"])
    ole = olefile.OleFileIO(container)
    info = next(path for path in ole.listdir(storages=True) if path[-1] == "NimbOutwardInfo")
    detail = ole.openstream(info + ["NimbOutwardDetail"]).read()
    ticket = ole.openstream(info + ["NimbOutwardTickets", "NimbOutwardTicket"]).read()
    ole.close()

    mode, ticket_name, reserved, watermark = parse_detail(detail)
    guid, enciphered = parse_ticket(ticket)
    digest = hashlib.md5(guid if mode == 0 else secret.encode()).hexdigest()
    result = {"mode": mode, "ticket_name": ticket_name, "reserved": reserved,
              "watermark": watermark, "guid": guid.decode()}
    for name, algorithm in (("aes", algorithms.AES(digest.encode())),
                            ("sm4", algorithms.SM4(bytes.fromhex(digest)))):
        try:
            text = decipher(algorithm, iv, enciphered).decode()
        except ValueError:
            continue
        if text.count(",") == 2:
            result.update({"cipher": name, "text": text})
            break
    print(json.dumps(result, sort_keys=True))


if __name__ == "__main__":
    main()
