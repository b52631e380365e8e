#include "crypto/package_format.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "crypto/stream_io.h"
#include "foundation/hashing.h"

namespace {

constexpr size_t kSaltSize = 16;
constexpr size_t kVerifierHashBuffer = 32;

bool ReadSizedField(IStream* stream, Bytes* field) {
  uint32_t size = 0;
  return StreamReadUInt32(stream, &size) && StreamReadField(stream, size, field);
}

bool WriteSizedField(IStream* stream, const Bytes& field) {
  return field.size() <= UINT32_MAX &&
         StreamWriteUInt32(stream, static_cast<uint32_t>(field.size())) &&
         StreamWriteBytes(stream, field.data(), field.size());
}

// False when the system gives no random bytes: no salt, verifier or key is made up then.
bool RandomBytes(size_t count, Bytes* bytes) {
  bytes->assign(count, 0);
  return GenerateRandomBytes(bytes);
}

// Compares the digest, zero-extended to hashSize bytes, with the decrypted value cut or
// zero-extended to hashSize bytes, without making a buffer of hashSize bytes: beyond the
// longer of the two both sides are zero.
bool VerifierMatches(const Bytes& digest, const Bytes& decrypted, uint32_t hash_size) {
  const size_t span = std::min<size_t>(hash_size, std::max(digest.size(), decrypted.size()));
  uint8_t diff = 0;
  for (size_t i = 0; i < span; ++i) {
    const uint8_t d = i < digest.size() ? digest[i] : 0;
    const uint8_t e = i < decrypted.size() ? decrypted[i] : 0;
    diff |= static_cast<uint8_t>(d ^ e);
  }
  return diff == 0;
}

}  // namespace

EncryptionInfoFields::~EncryptionInfoFields() { OPENSSL_cleanse(dataKey.data(), dataKey.size()); }

Bytes PasswordBytes(const std::u16string& password) {
  Bytes bytes;
  bytes.reserve(password.size() * 2);
  for (char16_t unit : password) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

bool ReadEncryptionInfoHeader(IStream* stream, uint16_t* major, uint16_t* minor, uint32_t* flags) {
  uint8_t header[8];
  if (!StreamReadBytes(stream, header, sizeof(header))) return false;
  *major = static_cast<uint16_t>(header[0] | (header[1] << 8));
  *minor = static_cast<uint16_t>(header[2] | (header[3] << 8));
  *flags = static_cast<uint32_t>(header[4]) | (static_cast<uint32_t>(header[5]) << 8) |
           (static_cast<uint32_t>(header[6]) << 16) | (static_cast<uint32_t>(header[7]) << 24);
  return true;
}

bool IsKnownEncryptionInfoHeader(uint16_t major, uint16_t minor, uint32_t flags) {
  return major == kInfoVersionMajor && minor == kInfoVersionMinor && flags == kInfoFlags;
}

bool ReadEncryptionInfoFields(IStream* stream, EncryptionInfoFields* fields) {
  if (!ReadSizedField(stream, &fields->keyDataSalt) ||
      !ReadSizedField(stream, &fields->passwordSalt)) {
    return false;
  }
  uint32_t* const in_order[] = {&fields->hashSize, &fields->hashKind, &fields->spinCount,
                                &fields->keyType,  &fields->reserved, &fields->keyBits,
                                &fields->blockSize};
  for (uint32_t* value : in_order) {
    if (!StreamReadUInt32(stream, value)) return false;
  }
  const int32_t spin = static_cast<int32_t>(fields->spinCount);
  if (spin > static_cast<int32_t>(kMaxSpinCount)) return false;
  return ReadSizedField(stream, &fields->encryptedVerifierHashInput) &&
         ReadSizedField(stream, &fields->encryptedVerifierHashValue) &&
         ReadSizedField(stream, &fields->encryptedKeyValue);
}

bool WriteEncryptionInfoRecord(IStream* stream, const EncryptionInfoFields& fields) {
  const uint8_t header[8] = {4, 0, 4, 0, 0x40, 0, 0, 0};
  if (!StreamWriteBytes(stream, header, sizeof(header)) ||
      !WriteSizedField(stream, fields.keyDataSalt) ||
      !WriteSizedField(stream, fields.passwordSalt)) {
    return false;
  }
  const uint32_t constants[] = {kSha1DigestSize, kHashKindSha1, kWriteSpinCount, 1, 2, 128, 16};
  for (uint32_t value : constants) {
    if (!StreamWriteUInt32(stream, value)) return false;
  }
  return WriteSizedField(stream, fields.encryptedVerifierHashInput) &&
         WriteSizedField(stream, fields.encryptedVerifierHashValue) &&
         WriteSizedField(stream, fields.encryptedKeyValue);
}

bool BuildKeyInfoFields(const Bytes& password, const PackageBlockKeys& block_keys,
                        const RecordCipher& encrypt, const RecordCipher& decrypt,
                        EncryptionInfoFields* fields) {
  constexpr uint32_t kKeyType = 1;
  Bytes verifier;
  Bytes key_value;
  const ScopedWipe<Bytes> wipe_verifier(&verifier), wipe_key_value(&key_value);
  if (!RandomBytes(kSaltSize, &fields->keyDataSalt) ||
      !RandomBytes(kSaltSize, &fields->passwordSalt) || !RandomBytes(kSaltSize, &verifier) ||
      !RandomBytes(kSaltSize, &key_value)) {
    return false;
  }
  fields->hashSize = kSha1DigestSize;
  fields->hashKind = kHashKindSha1;
  fields->spinCount = kWriteSpinCount;
  fields->keyType = kKeyType;
  fields->reserved = 2;
  fields->keyBits = 128;
  fields->blockSize = 16;

  Bytes hash = HashPassword(kWriteSpinCount, fields->passwordSalt, password);
  const ScopedWipe<Bytes> wipe_hash(&hash);
  if (hash.empty()) return false;
  const Bytes iv = DeriveIv(kKeyType, fields->passwordSalt);
  Bytes key1 = DeriveKey(kKeyType, hash, block_keys[0]);
  Bytes key2 = DeriveKey(kKeyType, hash, block_keys[1]);
  Bytes key3 = DeriveKey(kKeyType, hash, block_keys[2]);
  const ScopedWipe<Bytes> wipe1(&key1), wipe2(&key2), wipe3(&key3);
  fields->encryptedVerifierHashInput = encrypt(key1, iv, verifier);
  Bytes digest(kSha1DigestSize);
  Sha1OfBytes(verifier.data(), verifier.size(), digest.data());
  digest.resize(kVerifierHashBuffer, 0);
  fields->encryptedVerifierHashValue = encrypt(key2, iv, digest);
  fields->encryptedKeyValue = encrypt(key3, iv, key_value);
  OPENSSL_cleanse(fields->dataKey.data(), fields->dataKey.size());
  fields->dataKey = decrypt(key3, iv, fields->encryptedKeyValue);
  const bool ok = fields->encryptedVerifierHashInput.size() == kSaltSize &&
                  fields->encryptedVerifierHashValue.size() == kVerifierHashBuffer &&
                  fields->encryptedKeyValue.size() == kSaltSize && fields->dataKey == key_value;
  return ok;
}

bool VerifyPasswordFields(const Bytes& password, bool sha512, const PackageBlockKeys& block_keys,
                          const RecordCipher& decrypt, EncryptionInfoFields* fields,
                          Bytes* record_iv) {
  const Bytes iv = DeriveIv(fields->keyType, fields->passwordSalt);
  if (record_iv) *record_iv = iv;
  const size_t digest_length = sha512 ? kSha512DigestSize : kSha1DigestSize;
  if (fields->hashSize < digest_length) return false;
  const int32_t spin = static_cast<int32_t>(fields->spinCount);
  Bytes hash = HashPassword(spin, fields->passwordSalt, password, digest_length);
  const ScopedWipe<Bytes> wipe_hash(&hash);
  if (hash.empty()) return false;
  Bytes key1 = DeriveKey(fields->keyType, hash, block_keys[0], digest_length);
  Bytes key2 = DeriveKey(fields->keyType, hash, block_keys[1], digest_length);
  Bytes key3 = DeriveKey(fields->keyType, hash, block_keys[2], digest_length);
  const ScopedWipe<Bytes> wipe1(&key1), wipe2(&key2), wipe3(&key3);
  const Bytes verifier = decrypt(key1, iv, fields->encryptedVerifierHashInput);
  Bytes digest(digest_length);
  if (sha512) {
    Sha512OfBytes(verifier.data(), verifier.size(), digest.data());
  } else {
    Sha1OfBytes(verifier.data(), verifier.size(), digest.data());
  }
  const Bytes expected = decrypt(key2, iv, fields->encryptedVerifierHashValue);
  if (!VerifierMatches(digest, expected, fields->hashSize)) return false;
  Bytes key = decrypt(key3, iv, fields->encryptedKeyValue);
  OPENSSL_cleanse(fields->dataKey.data(), fields->dataKey.size());
  fields->dataKey.swap(key);
  return true;
}
