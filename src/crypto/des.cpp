// The block cipher is Crypto++'s DES (FIPS 46-3); OpenSSL 3 keeps DES only in its legacy
// provider.
#include "crypto/des.h"

#include <cryptopp/des.h>

#include <exception>

namespace {

constexpr size_t kDesBlock = 8;

}  // namespace

// Defined here because the header only forward-declares BlockTransformation, and the unique_ptr
// member needs the complete type to delete it.
DesRoundKeys::DesRoundKeys() = default;
DesRoundKeys::~DesRoundKeys() = default;

void DesRoundKeys::set_cipher(std::unique_ptr<CryptoPP::BlockTransformation> cipher) {
  cipher_ = std::move(cipher);
}

bool desKeySchedule(const uint8_t key[8], DesDirection direction, DesRoundKeys* keys) {
  try {
    // The direction is fixed in the cipher object made here; desCryptBlock and desEcbCrypt take
    // none and simply run whichever object the keys hold.
    if (direction == DesDirection::kEncrypt) {
      auto cipher =
          std::make_unique<CryptoPP::DES::Encryption>(key, CryptoPP::DES::DEFAULT_KEYLENGTH);
      keys->set_cipher(std::move(cipher));
    } else {
      auto cipher =
          std::make_unique<CryptoPP::DES::Decryption>(key, CryptoPP::DES::DEFAULT_KEYLENGTH);
      keys->set_cipher(std::move(cipher));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void desCryptBlock(uint32_t block[2], const DesRoundKeys& keys) {
  uint8_t bytes[kDesBlock];
  // Each half is written with its high byte first, so 0x01234567 becomes 01 23 45 67, and the loop
  // after ProcessBlock rebuilds the halves in the same order.
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 4; ++i)
      bytes[half * 4 + i] = static_cast<uint8_t>(block[half] >> (24 - 8 * i));
  }
  keys.cipher()->ProcessBlock(bytes);
  for (int half = 0; half < 2; ++half) {
    block[half] = 0;
    for (int i = 0; i < 4; ++i) block[half] = (block[half] << 8) | bytes[half * 4 + i];
  }
}

void desEcbCrypt(const DesRoundKeys& keys, const uint8_t* input, uint8_t* output, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) {
    keys.cipher()->ProcessBlock(input + i * kDesBlock, output + i * kDesBlock);
  }
}

bool desDecrypt(const std::vector<uint8_t>& key, std::vector<uint8_t>* data) {
  if (key.size() < kDesBlock || data->empty() || data->size() % kDesBlock != 0) return false;
  DesRoundKeys keys;
  if (!desKeySchedule(key.data(), DesDirection::kDecrypt, &keys)) return false;
  desEcbCrypt(keys, data->data(), data->data(), data->size() / kDesBlock);

  // For the block 41 42 43 BC BC BC BC BC the walk back stops at 43, which is ~BC, and three bytes
  // remain. It cannot run past that data byte, since a byte never equals its complement. A buffer
  // of equal bytes stops at index 0 and fails the check.
  const uint8_t pad = data->back();
  size_t at = data->size() - 1;
  while (at > 0 && (*data)[at] == pad) --at;
  if ((*data)[at] != static_cast<uint8_t>(~pad)) return false;
  data->resize(at + 1);
  return true;
}
