// A stand-in for the SM9 library, for tests only. It exports the five entry points with a
// deterministic cipher that is NOT SM9 and protects nothing:
//   key DER:    "FAKE-SM9-KEY:" followed by a non-empty secret (anything else is refused)
//   ciphertext: "FSM9", one check byte (the secret's byte sum XOR 0x5A), then plaintext
//               byte i XOR (secret[i % n] ^ (i * 31 + 7))
// so a part deciphered with another key fails, as it would with the real cipher.
// Public and private keys are the same handle. Secrets "liar-long" and "liar-negative"
// make SM9Decrypt report a plaintext length past the buffer or below zero.
// Built without FreeKey as libgm_partial.so, to test a library with a missing name.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define FAKE_GM_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kKeyPrefix[] = "FAKE-SM9-KEY:";
constexpr char kMagic[] = "FSM9";
constexpr int kMagicSize = 4;
constexpr int kHeaderSize = kMagicSize + 1;

struct FakeKey {
  std::string secret;
};

// Handles stay reachable here until the library is unloaded: callers never free them.
std::vector<std::unique_ptr<FakeKey>>& Keys() {
  static std::vector<std::unique_ptr<FakeKey>> keys;
  return keys;
}

int g_private_key_calls = 0;

void* MakeKey(const uint8_t* der, int length) {
  const int prefix = static_cast<int>(sizeof(kKeyPrefix) - 1);
  if (!der || length <= prefix || std::memcmp(der, kKeyPrefix, prefix) != 0) return nullptr;
  auto key = std::make_unique<FakeKey>();
  key->secret.assign(reinterpret_cast<const char*>(der) + prefix, length - prefix);
  Keys().push_back(std::move(key));
  return Keys().back().get();
}

uint8_t Check(const FakeKey& key) {
  uint8_t sum = 0;
  for (char c : key.secret) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return sum ^ 0x5A;
}

void Mix(const FakeKey& key, const uint8_t* in, int length, uint8_t* out) {
  const size_t n = key.secret.size();
  for (int i = 0; i < length; ++i) {
    const uint8_t stream = static_cast<uint8_t>(key.secret[static_cast<size_t>(i) % n]) ^
                           static_cast<uint8_t>(i * 31 + 7);
    out[i] = in[i] ^ stream;
  }
}

}  // namespace

FAKE_GM_API void* GetPrivateKeyFromDer(const uint8_t* der, int length) {
  ++g_private_key_calls;
  return MakeKey(der, length);
}

FAKE_GM_API void* GetPublicKeyFromDer(const uint8_t* der, int length) {
  return MakeKey(der, length);
}

FAKE_GM_API int SM9Encrypt(void* key, const uint8_t* input, int input_length, uint8_t* output,
                           int* output_length) {
  if (!key || !input || input_length < 0 || !output || !output_length) return 0;
  if (*output_length < input_length + kHeaderSize) return 0;
  const FakeKey& fake = *static_cast<FakeKey*>(key);
  std::memcpy(output, kMagic, kMagicSize);
  output[kMagicSize] = Check(fake);
  Mix(fake, input, input_length, output + kHeaderSize);
  *output_length = input_length + kHeaderSize;
  return 1;
}

FAKE_GM_API int SM9Decrypt(void* key, const uint8_t* input, int input_length, uint8_t* output,
                           int* output_length) {
  if (!key || !input || !output || !output_length) return 0;
  if (input_length < kHeaderSize || std::memcmp(input, kMagic, kMagicSize) != 0) return 0;
  const FakeKey& fake = *static_cast<FakeKey*>(key);
  if (input[kMagicSize] != Check(fake)) return 0;
  const int plain = input_length - kHeaderSize;
  if (*output_length < plain) return 0;
  Mix(fake, input + kHeaderSize, plain, output);
  if (fake.secret == "liar-long") {
    *output_length += 1;
  } else if (fake.secret == "liar-negative") {
    *output_length = -1;
  } else {
    *output_length = plain;
  }
  return 1;
}

#ifndef FAKE_GM_WITHOUT_FREE_KEY
FAKE_GM_API void FreeKey(void*) {}
#endif

// Test hook: how often GetPrivateKeyFromDer was called in this process.
FAKE_GM_API int FakeGmPrivateKeyCalls() { return g_private_key_calls; }
