// AES and SM4 in CBC mode, with and without PKCS #7 padding. Every function returns a new
// byte vector and an empty one on failure: a key of a length the cipher does not take
// (AES 16, 24 or 32 bytes; SM4 16), an IV shorter than 16 bytes (only its first 16 bytes
// are used), an unpadded ciphertext whose length is not a multiple of 16, or bad padding.
// Nothing here throws.
#ifndef DVSECDOC_CRYPTO_BLOCK_CIPHER_H_
#define DVSECDOC_CRYPTO_BLOCK_CIPHER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

enum class BlockCipher { kAes, kSm4 };

// Encrypts the input taken as its length rounded up to a multiple of 16, the extra bytes
// zero; the result has that rounded length.
Bytes CbcEncryptNoPadding(BlockCipher cipher, const Bytes& key, const Bytes& iv,
                          const Bytes& input);
// Decrypts the first `count` bytes of the input (count <= input.size()).
Bytes CbcDecryptNoPadding(BlockCipher cipher, const Bytes& key, const Bytes& iv, const Bytes& input,
                          size_t count);
// (length rounded down to a multiple of 16) + 16 bytes.
Bytes CbcEncryptPkcs(BlockCipher cipher, const Bytes& key, const Bytes& iv, const Bytes& input);
// The plaintext with its padding removed.
Bytes CbcDecryptPkcs(BlockCipher cipher, const Bytes& key, const Bytes& iv, const Bytes& input);

// The same functions by the names of their ciphers; a decryption without a count takes
// the whole input.
inline Bytes AesCbcEncryptNoPadding(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcEncryptNoPadding(BlockCipher::kAes, key, iv, input);
}
inline Bytes AesCbcDecryptNoPadding(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcDecryptNoPadding(BlockCipher::kAes, key, iv, input, input.size());
}
inline Bytes AesCbcDecryptNoPadding(const Bytes& key, const Bytes& iv, const Bytes& input,
                                    size_t count) {
  return CbcDecryptNoPadding(BlockCipher::kAes, key, iv, input, count);
}
inline Bytes AesCbcEncryptPkcs(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcEncryptPkcs(BlockCipher::kAes, key, iv, input);
}
inline Bytes AesCbcDecryptPkcs(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcDecryptPkcs(BlockCipher::kAes, key, iv, input);
}
inline Bytes Sm4CbcEncryptNoPadding(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcEncryptNoPadding(BlockCipher::kSm4, key, iv, input);
}
inline Bytes Sm4CbcDecryptNoPadding(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcDecryptNoPadding(BlockCipher::kSm4, key, iv, input, input.size());
}
inline Bytes Sm4CbcDecryptNoPadding(const Bytes& key, const Bytes& iv, const Bytes& input,
                                    size_t count) {
  return CbcDecryptNoPadding(BlockCipher::kSm4, key, iv, input, count);
}
inline Bytes Sm4CbcEncryptPkcs(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcEncryptPkcs(BlockCipher::kSm4, key, iv, input);
}
inline Bytes Sm4CbcDecryptPkcs(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcDecryptPkcs(BlockCipher::kSm4, key, iv, input);
}

// A reusable CBC context for the segment loops, which change the IV every 4096 bytes but
// keep the key: the key schedule is made once per key. Not safe to share between threads.
class CbcContext {
 public:
  CbcContext();
  ~CbcContext();
  CbcContext(const CbcContext&) = delete;
  CbcContext& operator=(const CbcContext&) = delete;

  // Unpadded CBC over `count` bytes of `in` (a multiple of 16) into `out`, which holds at
  // least `count` bytes; `in` and `out` may be the same buffer. False for a key or IV the
  // cipher does not take, a count that is not a multiple of 16, or an OpenSSL failure.
  bool Run(BlockCipher cipher, bool encrypt, const uint8_t* key, size_t key_size, const uint8_t* iv,
           size_t iv_size, const uint8_t* in, size_t count, uint8_t* out);

 private:
  bool Prepare(BlockCipher cipher, bool encrypt, const uint8_t* key, size_t key_size,
               const uint8_t* iv);

  void* ctx_;  // EVP_CIPHER_CTX*
  BlockCipher cipher_ = BlockCipher::kAes;
  bool encrypt_ = false;
  Bytes key_;               // the key whose schedule ctx_ holds; empty when none
  uint8_t chain_[16] = {};  // the block the context chains its next run to
};

// Unpadded AES-CBC encryption of several independent chains at once, each under its own
// IV: one ECB step encrypts the next block of every chain, so the cipher works on the
// chains side by side instead of waiting for one block after the other. The bytes are
// those of encrypting each chain by itself. Not safe to share between threads.
class AesCbcLanes {
 public:
  // Chains of the package's 4,096-byte segments sit a page apart, so the blocks that the
  // chains take at each step fall in one set of the first-level data cache, which holds
  // eight lines.
  static constexpr size_t kMaxLanes = 8;

  AesCbcLanes();
  ~AesCbcLanes();
  AesCbcLanes(const AesCbcLanes&) = delete;
  AesCbcLanes& operator=(const AesCbcLanes&) = delete;

  // Encrypts in place `lanes` (at most kMaxLanes) chains of `count` bytes (a multiple of
  // 16), chain i at data + i * count under ivs + 16 * i. False for a key AES does not take,
  // a bad count or an OpenSSL failure.
  bool Encrypt(const uint8_t* key, size_t key_size, const uint8_t* ivs, size_t lanes, size_t count,
               uint8_t* data);

 private:
  void* ctx_;  // EVP_CIPHER_CTX* in ECB mode
  Bytes key_;  // the key whose schedule ctx_ holds; empty when none
};

#endif  // DVSECDOC_CRYPTO_BLOCK_CIPHER_H_
