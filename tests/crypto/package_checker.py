#!/usr/bin/python3
"""Independent reader and writer of the package format and the SM4 stream content, built
on Python's `cryptography` (Debian's python3-cryptography), for the cipher tests.

  package_checker.py decrypt-package DEPLOYMENT CIPHER PASSWORD INFO PACKAGE OUT
  package_checker.py decrypt-stream  DEPLOYMENT MODE PASSWORD INFO CONTENT OUT
  package_checker.py encrypt-package DEPLOYMENT CIPHER PASSWORD IN INFO PACKAGE
                     HASH KEYTYPE SALTSIZE SPIN TRAILING_INFO TRAILING_PACKAGE
  package_checker.py encrypt-stream  DEPLOYMENT MODE PASSWORD IN INFO CONTENT
                     HASH KEYTYPE SALTSIZE SPIN

CIPHER is aes or sm4, MODE 0 ECB, 1 CBC, 2 CTR, 3 CFB128, 4 OFB, HASH sha1 or sha512.
Exits 0 on success, 1 when the password is refused or the data is malformed.
"""
import hashlib
import json
import os
import struct
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SHA1, SHA512 = 0x1000, 0x2000
SEGMENT = 4096


def block_keys(deployment):
    with open(deployment, encoding="utf-8") as f:
        texts = json.load(f)["package_block_keys"]
    return [bytes.fromhex(t) for t in texts]


def digest(kind, data):
    return (hashlib.sha1 if kind == SHA1 else hashlib.sha512)(data).digest()


def key_length(key_type):
    return {2: 24, 4: 32}.get(key_type, 16)


def fit(key_type, data):
    length = key_length(key_type)
    return data[:length] + b"\x36" * max(0, length - len(data))


def password_hash(kind, spin, salt, password):
    h = digest(kind, salt + password.encode("utf-16-le"))
    for i in range(spin if spin < 0x80000000 else 0):
        h = digest(kind, struct.pack("<I", i) + h)
    return h


def algorithm(name, key):
    return algorithms.AES(key) if name == "aes" else algorithms.SM4(key)


def cbc(name, key, iv, data, encrypt):
    c = Cipher(algorithm(name, key), modes.CBC(iv[:16]))
    op = c.encryptor() if encrypt else c.decryptor()
    return op.update(data) + op.finalize()


def zero_extend(data):
    return data + b"\0" * (-len(data) % 16)


class Record:
    def parse(self, raw):
        major, minor, flags = struct.unpack_from("<HHI", raw, 0)
        if (major, minor, flags) != (4, 4, 0x40):
            raise ValueError("header")
        at = 8

        def field():
            nonlocal at
            (size,) = struct.unpack_from("<I", raw, at)
            value = raw[at + 4:at + 4 + size]
            if len(value) != size:
                raise ValueError("short field")
            at += 4 + size
            return value

        self.key_data_salt = field()
        self.password_salt = field()
        (self.hash_size, self.hash_kind, self.spin, self.key_type, _, _, _) = struct.unpack_from(
            "<7I", raw, at)
        at += 28
        self.verifier_input = field()
        self.verifier_hash = field()
        self.key_value = field()
        return self

    def open(self, cipher, keys, password):
        kind = self.hash_kind
        h = password_hash(kind, self.spin, self.password_salt, password)
        derived = [fit(self.key_type, digest(kind, h + k)) for k in keys]
        iv = fit(self.key_type, self.password_salt)
        verifier = cbc(cipher, derived[0], iv, self.verifier_input, False)
        expected = cbc(cipher, derived[1], iv, self.verifier_hash, False)
        want = digest(kind, verifier)
        if expected[:len(want)] != want:
            raise ValueError("password refused")
        return cbc(cipher, derived[2], iv, self.key_value, False), iv


def write_record(cipher, keys, password, kind, key_type, salt_size, spin):
    key_data_salt, password_salt = os.urandom(salt_size), os.urandom(salt_size)
    verifier = os.urandom(16)
    data_key = os.urandom(32 if key_type == 4 else 16)  # whole blocks: AES-128 or AES-256
    h = password_hash(kind, spin, password_salt, password)
    derived = [fit(key_type, digest(kind, h + k)) for k in keys]
    iv = fit(key_type, password_salt)
    fields = [
        (key_data_salt, None), (password_salt, None),
        (None, struct.pack("<7I", len(digest(kind, b"")), kind, spin, key_type, 2, 128, 16)),
        (cbc(cipher, derived[0], iv, verifier, True), None),
        (cbc(cipher, derived[1], iv, zero_extend(digest(kind, verifier)), True), None),
        (cbc(cipher, derived[2], iv, data_key, True), None),
    ]
    out = struct.pack("<HHI", 4, 4, 0x40)
    for sized, plain in fields:
        out += plain if plain is not None else struct.pack("<I", len(sized)) + sized
    return out, data_key, iv, key_data_salt


def sm4_mode(mode, iv):
    return [modes.ECB(), modes.CBC(iv), modes.CTR(iv), modes.CFB(iv), modes.OFB(iv)][mode]


def sm4_stream(mode, key, iv, data, encrypt):
    c = Cipher(algorithms.SM4(key[:16]), sm4_mode(mode, iv[:16]))
    if encrypt:
        if mode <= 1:
            p = padding.PKCS7(128).padder()
            data = p.update(data) + p.finalize()
        op = c.encryptor()
        return op.update(data) + op.finalize()
    op = c.decryptor()
    plain = op.update(data) + op.finalize()
    if mode <= 1:
        u = padding.PKCS7(128).unpadder()
        plain = u.update(plain) + u.finalize()
    return plain


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def decrypt_package(deployment, cipher, password, info, package, out):
    record = Record().parse(read(info))
    data_key, _ = record.open(cipher, block_keys(deployment), password)
    raw = read(package)
    (size,) = struct.unpack_from("<Q", raw, 0)
    plain, at, index = b"", 8, 0
    while len(plain) < size:
        want = min(SEGMENT, -(-(size - len(plain)) // 16) * 16)
        segment = raw[at:at + want]
        if len(segment) != want:
            raise ValueError("package ends early")
        iv = fit(record.key_type, digest(record.hash_kind, record.key_data_salt +
                                         struct.pack("<I", index)))
        plain += cbc(cipher, data_key, iv, segment, False)[:size - len(plain)]
        at, index = at + want, index + 1
    write(out, plain)


def encrypt_package(deployment, cipher, password, source, info, package, hash_name, key_type,
                    salt_size, spin, trailing_info, trailing_package):
    kind = SHA1 if hash_name == "sha1" else SHA512
    record, data_key, _, key_data_salt = write_record(cipher, block_keys(deployment), password,
                                                      kind, key_type, salt_size, spin)
    plain = read(source)
    out = struct.pack("<Q", len(plain))
    for index in range(0, -(-len(plain) // SEGMENT)):
        iv = fit(key_type, digest(kind, key_data_salt + struct.pack("<I", index)))
        out += cbc(cipher, data_key, iv, zero_extend(plain[index * SEGMENT:(index + 1) * SEGMENT]),
                   True)
    write(info, record + os.urandom(trailing_info))
    write(package, out + os.urandom(trailing_package))


def main(argv):
    command, deployment = argv[1], argv[2]
    try:
        if command == "decrypt-package":
            decrypt_package(deployment, argv[3], argv[4], argv[5], argv[6], argv[7])
        elif command == "decrypt-stream":
            record = Record().parse(read(argv[5]))
            data_key, iv = record.open("aes", block_keys(deployment), argv[4])
            write(argv[7], sm4_stream(int(argv[3]), data_key, iv, read(argv[6]), False))
        elif command == "encrypt-package":
            encrypt_package(deployment, argv[3], argv[4], argv[5], argv[6], argv[7], argv[8],
                            int(argv[9]), int(argv[10]), int(argv[11]), int(argv[12]),
                            int(argv[13]))
        elif command == "encrypt-stream":
            kind = SHA1 if argv[8] == "sha1" else SHA512
            record, data_key, iv, _ = write_record("aes", block_keys(deployment), argv[4], kind,
                                                   int(argv[9]), int(argv[10]), int(argv[11]))
            write(argv[6], record)
            write(argv[7], sm4_stream(int(argv[3]), data_key, iv, read(argv[5]), True))
        else:
            print("unknown command", command, file=sys.stderr)
            return 2
    except (ValueError, struct.error) as error:
        print("refused:", error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
