"""Seals and unseals texts as the library's sealed-text format defines them, with Python's
cryptography package and the values of a deployment file, to check the library against.

usage: seal_check.py kdc|ukey DEPLOYMENT_JSON SESSION_ID seal|unseal IN OUT
"""
import base64
import hashlib
import json
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def key_and_iv(pair, settings, session_id):
    if pair == "kdc":
        source = session_id + settings["kdc_seal_constant"]
        iv = bytes(16)
    else:
        source = settings["ukey_seal_secret"]
        iv = bytes.fromhex(settings["ukey_seal_iv"])
    key = hashlib.md5(source.encode()).hexdigest().encode()
    return key, iv


def seal(key, iv, plain):
    padder = padding.PKCS7(128).padder()
    data = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    text = base64.b64encode(enc.update(data) + enc.finalize())
    return b"\n".join(text[i:i + 72] for i in range(0, len(text), 72))


def unseal(key, iv, sealed):
    data = base64.b64decode(b"".join(sealed.split()))
    dec = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(dec.update(data) + dec.finalize()) + unpadder.finalize()


def main():
    pair, settings_path, session_id, mode, in_path, out_path = sys.argv[1:7]
    with open(settings_path, encoding="utf-8") as f:
        settings = json.load(f)
    key, iv = key_and_iv(pair, settings, session_id)
    with open(in_path, "rb") as f:
        data = f.read()
    result = seal(key, iv, data) if mode == "seal" else unseal(key, iv, data)
    with open(out_path, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
