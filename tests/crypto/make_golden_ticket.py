#!/usr/bin/python3
"""Builds a golden-key text with Python's `cryptography`, independently of the library.

Arguments: [--keep-order] KEYFILE=PLAINTEXT ...
Each pair gives one part: PLAINTEXT enciphered with RSAES-OAEP (SHA-1, MGF1-SHA-1, no
label) for the public half of the PEM private key in KEYFILE, then Base64. The parts are
ordered by ascending modulus (unless --keep-order) and written to standard output as
"<length>:<part>" items, which is the ticket after its outer Base64 is removed.
"""
import base64
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding


def main(args):
    keep_order = False
    if args and args[0] == "--keep-order":
        keep_order = True
        args = args[1:]
    items = []
    for arg in args:
        path, plain = arg.split("=", 1)
        with open(path, "rb") as f:
            key = serialization.load_pem_private_key(f.read(), password=None)
        public = key.public_key()
        cipher = public.encrypt(
            plain.encode(),
            padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()),
                         algorithm=hashes.SHA1(), label=None))
        items.append((public.public_numbers().n, base64.b64encode(cipher)))
    if not keep_order:
        items.sort(key=lambda item: item[0])
    out = b"".join(str(len(part)).encode() + b":" + part for _, part in items)
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main(sys.argv[1:])
