// The password hash, key fitting and key and IV derivation of the package format, with
// SHA-1 (20-byte digests) or SHA-512 (64-byte digests), and the three block keys of the
// deployment.
#ifndef DVSECDOC_CRYPTO_KEY_DERIVATION_H_
#define DVSECDOC_CRYPTO_KEY_DERIVATION_H_

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/block_cipher.h"

class SegmentIvHash;

// Overwrites the elements of a secret container (a vector or a text) when the scope ends,
// for keys, password hashes and password copies that would otherwise stay in freed memory.
template <typename Container>
class ScopedWipe {
 public:
  explicit ScopedWipe(Container* secret) : secret_(secret) {}
  ~ScopedWipe() {
    OPENSSL_cleanse(secret_->data(), secret_->size() * sizeof(typename Container::value_type));
  }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  Container* secret_;
};

inline constexpr size_t kSha1DigestSize = 20;
inline constexpr size_t kSha512DigestSize = 64;
inline constexpr uint8_t kKeyFillByte = 0x36;

// Writes the digest of `size` bytes at `data` into `digest` (20 or 64 bytes).
void Sha1OfBytes(const uint8_t* data, size_t size, uint8_t* digest);
void Sha512OfBytes(const uint8_t* data, size_t size, uint8_t* digest);

// H = HASH(salt || password), then `spin_count` rounds of H = HASH(LE32(i) || H). A count
// of 0 or one whose top bit is set leaves the first H. The digest length picks the hash.
Bytes HashPassword(int32_t spin_count, const Bytes& salt, const Bytes& password,
                   size_t digest_length = kSha1DigestSize);
Bytes HashPasswordSha512(int32_t spin_count, const Bytes& salt, const Bytes& password,
                         size_t digest_length = kSha512DigestSize);

// Key length of a key type: 24 for type 2, 32 for type 4, 16 for every other type.
size_t KeySizeOfType(uint32_t key_type);
// L bytes of 0x36 over which the first min(L, size) input bytes are copied.
Bytes FitToKeySize(uint32_t key_type, const Bytes& bytes);

// FitToKeySize(key type, HASH(H || block key)).
Bytes DeriveKey(uint32_t key_type, const Bytes& hash, const Bytes& block_key,
                size_t digest_length = kSha1DigestSize);
Bytes DeriveKeySha512(uint32_t key_type, const Bytes& hash, const Bytes& block_key,
                      size_t digest_length = kSha512DigestSize);
// FitToKeySize(key type, SHA-1(salt || extra)); without extra bytes FitToKeySize(salt).
Bytes DeriveIv(uint32_t key_type, const Bytes& salt, const Bytes* extra = nullptr);
// As DeriveIv with extra bytes, also handing back the 20-byte digest.
Bytes DeriveIvWithDigest(uint32_t key_type, const Bytes& salt, const Bytes& extra, Bytes* digest);
Bytes DeriveIvSha512(uint32_t key_type, const Bytes& salt, const Bytes& extra,
                     size_t digest_length = kSha512DigestSize);
// The IV of segment `index`: DeriveIv (SHA-1) or DeriveIvSha512 of salt || LE32(index).
Bytes SegmentIv(uint32_t key_type, const Bytes& key_data_salt, uint32_t index, bool sha512);

// The segment IVs of one package. The salt is hashed once, so that an IV costs one short
// hash and no allocation whatever the salt's length. Not safe to share between threads.
class SegmentIvDeriver {
 public:
  SegmentIvDeriver(uint32_t key_type, const Bytes& key_data_salt, bool sha512);
  ~SegmentIvDeriver();
  SegmentIvDeriver(const SegmentIvDeriver&) = delete;
  SegmentIvDeriver& operator=(const SegmentIvDeriver&) = delete;
  // SegmentIv(key type, salt, index, sha512) into `iv`; false when OpenSSL fails.
  bool Derive(uint32_t index, Bytes* iv);

 private:
  uint32_t key_type_;
  std::unique_ptr<SegmentIvHash> hash_;
};

// The three 8-byte block keys, read from the deployment setting "package_block_keys" (an
// array of three texts of 16 hex digits). False, with one log line, when the setting is
// missing or malformed.
using PackageBlockKeys = std::array<Bytes, 3>;
bool GetPackageBlockKeys(PackageBlockKeys* keys);

#endif  // DVSECDOC_CRYPTO_KEY_DERIVATION_H_
