"""Reads a U-key cipher stream as the record layout defines it (little-endian u32 length,
then that many bytes, until the end) and deciphers each record as the fake middleware
enciphers it (SM4-ECB with PKCS #7 padding), with Python's cryptography package, to check
the library's records against an independent reader.

usage: ukey_stream_check.py KEY_BASE64 CIPHER_FILE PLAIN_OUT
Prints the record lengths, one a line.
"""
import base64
import struct
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def main():
    key = base64.b64decode(sys.argv[1])
    data = open(sys.argv[2], "rb").read()
    plain = b""
    offset = 0
    while offset < len(data):
        if offset + 4 > len(data):
            sys.exit("cut record length")
        (length,) = struct.unpack_from("<I", data, offset)
        offset += 4
        record = data[offset:offset + length]
        if length == 0 or len(record) != length:
            sys.exit("bad record")
        offset += length
        dec = Cipher(algorithms.SM4(key), modes.ECB()).decryptor()
        padded = dec.update(record) + dec.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        plain += unpadder.update(padded) + unpadder.finalize()
        print(length)
    open(sys.argv[3], "wb").write(plain)


if __name__ == "__main__":
    main()
