// Feeds golden-key texts (a document's ticket after its outer Base64) to the ticket parser
// and to both decryption branches. The first byte picks the key type: '0' RSA, '1' SM9, '2'
// none (the byte modulo 3). Two RSA fixture keys and two SM9 key blobs are loaded; the SM9
// decryption is a stand-in that reports plaintext lengths taken from the input, inside and
// outside its buffer, so the checks on those lengths are exercised.
#include <crypto++/cryptlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/golden_key.h"
#include "crypto/private_key_store.h"
#include "crypto/secure_buffer.h"

namespace {

// Plaintext byte i = ciphertext byte i XOR the key's first byte. The first ciphertext byte
// decides the answer: below 16 a failure, otherwise a plaintext length of the input's
// length moved by (byte - 128) / 16, which can fall below 0 or past the buffer.
int StandInSm9(const uint8_t* key, int key_length, const uint8_t* input, int input_length,
               uint8_t* output, int* output_length) {
  // The caller's side of the contract: a key, a non-empty input and a buffer that fits it.
  if (!key || key_length <= 0 || !input || input_length <= 0 || !output || !output_length ||
      *output_length != input_length) {
    __builtin_trap();
  }
  for (int i = 0; i < input_length; ++i) output[i] = input[i] ^ key[0];
  if (input[0] < 16) return 0;
  *output_length = input_length + (static_cast<int>(input[0]) - 128) / 16;
  return 1;
}

void LoadKeysOnce() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  try {
    for (const char* name : {"rsa1024.pkcs8.pem", "rsa2048.pkcs1.pem"}) {
      if (_AddRsaPrivateKeyFile(std::string(DV_FUZZ_KEY_DIR) + name) != S_OK) __builtin_trap();
    }
  } catch (const CryptoPP::Exception&) {
    __builtin_trap();
  }
  Sm9PrivateKeyList.push_back(WipingBytes{'A'});
  Sm9PrivateKeyList.push_back(WipingBytes{'B'});
  SetSm9DecryptFunction(&StandInSm9);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadKeysOnce();
  if (size == 0) return 0;
  const int key_type = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Every item takes at least its colon besides its bytes, so the parts never add up to
  // more than the text.
  std::vector<std::string> parts;
  if (SplitGoldenKeyText(text, &parts)) {
    size_t total = 0;
    for (const std::string& part : parts) total += part.size() + 1;
    if (total > text.size()) __builtin_trap();
  }

  std::string key = "stale";
  const HRESULT hr = _DecryptGoldenKey(text, &key, key_type);
  if (hr == S_OK) {
    if (key_type == 2 || key.size() > text.size()) __builtin_trap();
  } else if (hr == kKeyStoreNoKey) {
    if (key_type != 2 || !key.empty()) __builtin_trap();
  } else if (hr != kKeyStoreTicketMismatch || !key.empty()) {
    __builtin_trap();
  }
  return 0;
}
