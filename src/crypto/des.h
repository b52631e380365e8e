// Single DES in ECB mode with the complement padding of the clipboard descriptors: after
// the last data byte X come one to eight copies of ~X.
#ifndef DVSECDOC_CRYPTO_DES_H_
#define DVSECDOC_CRYPTO_DES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace CryptoPP {
class BlockTransformation;
}

enum class DesDirection { kEncrypt, kDecrypt };

// The 16 round keys of one key, in encryption order or, for decryption, reversed.
class DesRoundKeys {
 public:
  DesRoundKeys();
  ~DesRoundKeys();
  DesRoundKeys(const DesRoundKeys&) = delete;
  DesRoundKeys& operator=(const DesRoundKeys&) = delete;
  const CryptoPP::BlockTransformation* cipher() const { return cipher_.get(); }
  void set_cipher(std::unique_ptr<CryptoPP::BlockTransformation> cipher);

 private:
  std::unique_ptr<CryptoPP::BlockTransformation> cipher_;
};

// Makes the round keys of the first 8 bytes of `key` (parity bits ignored). False when
// the cipher library refuses.
bool desKeySchedule(const uint8_t key[8], DesDirection direction, DesRoundKeys* keys);
// Transforms one block, given as its two big-endian 32-bit halves, in place.
// Requires: keys were made by desKeySchedule.
void desCryptBlock(uint32_t block[2], const DesRoundKeys& keys);
// Transforms `blocks` 8-byte blocks one by one; `input` and `output` may be the same.
void desEcbCrypt(const DesRoundKeys& keys, const uint8_t* input, uint8_t* output, size_t blocks);

// Decrypts `data` in place under the first 8 bytes of `key` and removes the complement
// padding. False, leaving the data untouched, for a key shorter than 8 bytes or data that
// is empty or not a multiple of 8 bytes; false, leaving the decrypted bytes at full length,
// when the padding does not match.
bool desDecrypt(const std::vector<uint8_t>& key, std::vector<uint8_t>* data);

#endif  // DVSECDOC_CRYPTO_DES_H_
