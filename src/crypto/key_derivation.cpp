/*
 * Derives keys and IVs from passwords, salts and block keys with SHA-1 or SHA-512. A password is
 * first hashed through a spin loop; that hash, joined with a block key, gives a key, and a salt,
 * alone or joined with more bytes, gives an IV. Results are cut or filled to the size of the key
 * type, and a failed hash gives an empty result rather than fill bytes. SegmentIvDeriver serves
 * callers that need many IVs from one salt, by preparing the salt once. The package block keys
 * come from a deployment setting instead.
 */
#include "crypto/key_derivation.h"

#include <cryptopp/sha.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"

namespace {

const EVP_MD* FetchDigest(bool sha512) {
  // Fetched once and kept for the life of the process, because a fetch is costly compared with a
  // short hash. A failed fetch stays null, which makes size() return 0 and Run return false.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static EVP_MD* const sha2 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  return sha512 ? sha2 : sha1;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// One digest context reused for every round of a password hash.
class Digest {
 public:
  explicit Digest(bool sha512) : md_(FetchDigest(sha512)), ctx_(EVP_MD_CTX_new()) {}
  size_t size() const { return md_ ? static_cast<size_t>(EVP_MD_get_size(md_)) : 0; }
  // HASH(a || b) into `out` (size() bytes); false when OpenSSL fails.
  bool Run(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, uint8_t* out) {
    // The init restarts the context, so one Digest can run again. The chain stops at the first
    // failing call, and a null digest or context is caught before OpenSSL sees it.
    return md_ && ctx_ && EVP_DigestInit_ex(ctx_.get(), md_, nullptr) == 1 &&
           EVP_DigestUpdate(ctx_.get(), a, a_size) == 1 &&
           EVP_DigestUpdate(ctx_.get(), b, b_size) == 1 &&
           EVP_DigestFinal_ex(ctx_.get(), out, nullptr) == 1;
  }

 private:
  const EVP_MD* md_;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
};

void Le32(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

// Returns HASH(a || b), or an empty vector on failure, which FitDigest relies on to tell a failed
// hash from a real one.
Bytes HashTwo(bool sha512, const Bytes& a, const uint8_t* b, size_t b_size) {
  Digest digest(sha512);
  Bytes out(digest.size());
  if (out.empty() || !digest.Run(a.data(), a.size(), b, b_size, out.data())) return Bytes();
  return out;
}

// The spin loop runs on Crypto++'s hash objects, which cost less per round than a digest
// context re-initialised for every round.
template <typename Hash>
Bytes SpinHash(int32_t spin_count, const Bytes& salt, const Bytes& password) {
  uint8_t hash[Hash::DIGESTSIZE];
  Bytes out;
  try {
    Hash h;
    h.Update(salt.data(), salt.size());
    h.Update(password.data(), password.size());
    h.Final(hash);
    uint8_t round[4];
    // Round i computes HASH(i as four little-endian bytes || previous hash), so a count of 2 runs
    // rounds 0 and 1 after the first hash of salt and password. A count of zero or below leaves
    // that first hash. Final also restarts h, which is why one object serves all rounds.
    for (int32_t i = 0; i < spin_count; ++i) {
      Le32(static_cast<uint32_t>(i), round);
      h.Update(round, sizeof(round));
      h.Update(hash, sizeof(hash));
      h.Final(hash);
    }
    out.assign(hash, hash + sizeof(hash));
  } catch (const std::exception&) {
    out.clear();
  }
  // OPENSSL_cleanse is used because a compiler may drop an ordinary fill of a buffer that is not
  // read again.
  OPENSSL_cleanse(hash, sizeof(hash));
  return out;
}

Bytes HashPasswordWith(bool sha512, int32_t spin_count, const Bytes& salt, const Bytes& password) {
  return sha512 ? SpinHash<CryptoPP::SHA512>(spin_count, salt, password)
                : SpinHash<CryptoPP::SHA1>(spin_count, salt, password);
}

// FitToKeySize of a digest; empty when the digest failed, so that no key or IV of fill
// bytes alone comes out of a failed hash.
Bytes FitDigest(uint32_t key_type, const Bytes& digest) {
  return digest.empty() ? Bytes() : FitToKeySize(key_type, digest);
}

bool ParseBlockKey(const std::string& text, Bytes* key) {
  // Sixteen hex digits make the eight key bytes; the characters are checked before decoding, so
  // white space or a "0x" prefix is refused.
  if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  const std::string bytes = HexDecode(text);
  key->assign(bytes.begin(), bytes.end());
  return key->size() == 8;
}

}  // namespace

void Sha1OfBytes(const uint8_t* data, size_t size, uint8_t* digest) {
  Digest(false).Run(data, size, nullptr, 0, digest);
}

void Sha512OfBytes(const uint8_t* data, size_t size, uint8_t* digest) {
  Digest(true).Run(data, size, nullptr, 0, digest);
}

Bytes HashPassword(int32_t spin_count, const Bytes& salt, const Bytes& password,
                   size_t digest_length) {
  // SHA-512 is chosen only for its own digest length, and other lengths fall back to SHA-1.
  // HashPasswordSha512 falls back the other way, so the two differ for a length that belongs to
  // neither hash.
  return HashPasswordWith(digest_length == kSha512DigestSize, spin_count, salt, password);
}

Bytes HashPasswordSha512(int32_t spin_count, const Bytes& salt, const Bytes& password,
                         size_t digest_length) {
  return HashPasswordWith(digest_length != kSha1DigestSize, spin_count, salt, password);
}

size_t KeySizeOfType(uint32_t key_type) {
  if (key_type == 2) return 24;
  if (key_type == 4) return 32;
  // Types other than 2 and 4, unknown ones included, get 16 bytes.
  return 16;
}

Bytes FitToKeySize(uint32_t key_type, const Bytes& bytes) {
  // The fill is laid down first and the bytes copied over it: a 20-byte SHA-1 digest for type 4
  // keeps all 20 bytes and ends in 12 fill bytes, while for a 16-byte key its last 4 bytes are
  // dropped.
  Bytes out(KeySizeOfType(key_type), kKeyFillByte);
  std::copy_n(bytes.begin(), std::min(out.size(), bytes.size()), out.begin());
  return out;
}

Bytes DeriveKey(uint32_t key_type, const Bytes& hash, const Bytes& block_key,
                size_t digest_length) {
  Bytes digest =
      HashTwo(digest_length == kSha512DigestSize, hash, block_key.data(), block_key.size());
  // The digest contains the key itself. The returned vector is built before this wipe runs, so the
  // result is not affected.
  const ScopedWipe<Bytes> wipe(&digest);
  return FitDigest(key_type, digest);
}

Bytes DeriveKeySha512(uint32_t key_type, const Bytes& hash, const Bytes& block_key,
                      size_t digest_length) {
  Bytes digest =
      HashTwo(digest_length != kSha1DigestSize, hash, block_key.data(), block_key.size());
  const ScopedWipe<Bytes> wipe(&digest);
  return FitDigest(key_type, digest);
}

Bytes DeriveIv(uint32_t key_type, const Bytes& salt, const Bytes* extra) {
  // Without extra the salt itself is fitted and nothing is hashed; a non-null but empty extra
  // still hashes the salt.
  if (!extra) return FitToKeySize(key_type, salt);
  return FitDigest(key_type, HashTwo(false, salt, extra->data(), extra->size()));
}

Bytes DeriveIvWithDigest(uint32_t key_type, const Bytes& salt, const Bytes& extra, Bytes* digest) {
  *digest = HashTwo(false, salt, extra.data(), extra.size());
  // The caller also receives the whole digest, before any cut or fill; it is empty when the hash
  // failed.
  return FitDigest(key_type, *digest);
}

Bytes DeriveIvSha512(uint32_t key_type, const Bytes& salt, const Bytes& extra,
                     size_t digest_length) {
  return FitDigest(key_type,
                   HashTwo(digest_length != kSha1DigestSize, salt, extra.data(), extra.size()));
}

// Computes a single IV from scratch; SegmentIvDeriver gives the same bytes for the same salt,
// index and hash.
Bytes SegmentIv(uint32_t key_type, const Bytes& key_data_salt, uint32_t index, bool sha512) {
  uint8_t round[4];
  Le32(index, round);
  return FitDigest(key_type, HashTwo(sha512, key_data_salt, round, sizeof(round)));
}

// The hash of the salt is taken once; each IV then costs one hash of its four round bytes
// on a copy of that state, however long a record's salt is.
class SegmentIvHash {
 public:
  virtual ~SegmentIvHash() = default;
  // HASH(salt || round) into `digest`; returns the digest length.
  virtual size_t Run(const uint8_t round[4], uint8_t* digest) = 0;
};

namespace {

template <typename Hash>
class SaltedHash : public SegmentIvHash {
 public:
  explicit SaltedHash(const Bytes& salt) { salted_.Update(salt.data(), salt.size()); }
  size_t Run(const uint8_t round[4], uint8_t* digest) override {
    // Final resets the object it runs on, so the round is hashed on a copy and salted_ keeps the
    // state after the salt.
    work_ = salted_;
    work_.Update(round, 4);
    work_.Final(digest);
    return Hash::DIGESTSIZE;
  }

 private:
  Hash salted_;
  Hash work_;
};

// SHA-1 of salt || round when the two fit one block with the padding (salts of up to 51
// bytes, which every record we write has): the padded block is built once and each IV is
// one compression of it, without the buffering and padding of a general hash object.
class OneBlockSha1 : public SegmentIvHash {
 public:
  // A 64-byte block less the 4 round bytes, the 0x80 marker and the 8-byte bit length leaves 51. A
  // longer salt would overrun this layout, so the caller has to check the size first.
  static constexpr size_t kMaxSalt = 64 - 4 - 1 - 8;

  explicit OneBlockSha1(const Bytes& salt) : round_at_(salt.size()) {
    std::copy(salt.begin(), salt.end(), block_);
    block_[round_at_ + 4] = 0x80;
    // With a 16-byte salt the round sits at 16 to 19, the marker at 20, and the length is (16 + 4)
    // * 8 = 160 bits, stored high byte first so that the last byte is 0xA0. The bytes between stay
    // zero from the initialiser.
    const uint64_t bits = (round_at_ + 4) * 8;
    for (int i = 0; i < 8; ++i) block_[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  ~OneBlockSha1() override { OPENSSL_cleanse(block_, sizeof(block_)); }

  size_t Run(const uint8_t round[4], uint8_t* digest) override {
    // Only these four bytes change between calls. They are changed in the object itself, so one
    // instance must not be used by two threads at once.
    std::memcpy(block_ + round_at_, round, 4);
    CryptoPP::word32 words[16];
    for (size_t i = 0; i < 16; ++i) {
      words[i] = static_cast<CryptoPP::word32>(block_[4 * i]) << 24 |
                 static_cast<CryptoPP::word32>(block_[4 * i + 1]) << 16 |
                 static_cast<CryptoPP::word32>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
    }
    CryptoPP::word32 state[5];
    // Transform works on host-order words and adds to the given state, so the block is read as
    // big-endian words and the state starts afresh for each IV.
    CryptoPP::SHA1::InitState(state);
    CryptoPP::SHA1::Transform(state, words);
    for (size_t i = 0; i < 5; ++i) {
      for (size_t b = 0; b < 4; ++b)
        digest[4 * i + b] = static_cast<uint8_t>(state[i] >> (24 - 8 * b));
    }
    return CryptoPP::SHA1::DIGESTSIZE;
  }

 private:
  size_t round_at_;
  uint8_t block_[64] = {};
};

}  // namespace

SegmentIvDeriver::SegmentIvDeriver(uint32_t key_type, const Bytes& key_data_salt, bool sha512)
    : key_type_(key_type) {
  try {
    if (sha512) {
      hash_ = std::make_unique<SaltedHash<CryptoPP::SHA512>>(key_data_salt);
    } else if (key_data_salt.size() <= OneBlockSha1::kMaxSalt) {
      hash_ = std::make_unique<OneBlockSha1>(key_data_salt);
    } else {
      hash_ = std::make_unique<SaltedHash<CryptoPP::SHA1>>(key_data_salt);
    }
  } catch (const std::exception&) {
    hash_.reset();  // Derive then fails
  }
}

SegmentIvDeriver::~SegmentIvDeriver() = default;

bool SegmentIvDeriver::Derive(uint32_t index, Bytes* iv) {
  if (!hash_) return false;
  uint8_t round[4];
  Le32(index, round);
  // Sized for the longer of the two digests; Run reports how many bytes it really wrote, and just
  // those are copied over the fill.
  uint8_t digest[kSha512DigestSize];
  size_t size = 0;
  try {
    size = hash_->Run(round, digest);
  } catch (const CryptoPP::Exception&) {
    return false;
  }
  iv->assign(KeySizeOfType(key_type_), kKeyFillByte);
  std::copy_n(digest, std::min(size, iv->size()), iv->begin());
  return true;
}

bool GetPackageBlockKeys(PackageBlockKeys* keys) {
  std::vector<std::string> texts;
  if (GetDeploymentStringList("package_block_keys", &texts) && texts.size() == keys->size()) {
    // Parsing goes into a separate set, so one bad text leaves the caller's keys unchanged. The
    // count must match exactly, and the loop stops at the first text that fails.
    PackageBlockKeys parsed;
    bool ok = true;
    for (size_t i = 0; i < texts.size() && ok; ++i) ok = ParseBlockKey(texts[i], &parsed[i]);
    if (ok) {
      *keys = std::move(parsed);
      return true;
    }
  }
  LogMessage(kLogError, "GetPackageBlockKeys", __LINE__,
             "deployment setting package_block_keys missing or malformed");
  return false;
}
