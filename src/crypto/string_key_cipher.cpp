#include "crypto/string_key_cipher.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "crypto/crypto_plugin_host.h"
#include "crypto/key_derivation.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"

namespace {

constexpr size_t kIvSize = 16;
constexpr size_t kSm4KeySize = 16;
constexpr int kPluginMode = static_cast<int>(CryptoCipherMode::CBC);
constexpr int kPluginUsage = static_cast<int>(CryptoUsage::Buffer);

// Running out of memory here turns into false, which DecryptWith and EncryptWith answer as 2.
bool Append(const Bytes& result, Bytes* output) {
  try {
    output->insert(output->end(), result.begin(), result.end());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Bytes KeyTextBytes(const char* key) {
  return Bytes(reinterpret_cast<const uint8_t*>(key),
               reinterpret_cast<const uint8_t*>(key) + std::strlen(key));
}

// One string-key cipher, told by its block cipher: AES takes the key text's raw bytes, SM4
// the bytes it spells in hex. The key copy is wiped when done.
int CryptWithKey(BlockCipher cipher, bool encrypt, const Bytes& input, const char* key,
                 Bytes* output) try {
  if (input.empty() || !key) return encrypt ? 5 : 1;
  Bytes key_bytes = cipher == BlockCipher::kAes ? KeyTextBytes(key) : HexToKey(key);
  const ScopedWipe<Bytes> wipe(&key_bytes);
  Bytes iv;
  if (!GetStringKeyIv(&iv)) return 2;
  const Bytes result = encrypt ? CbcEncryptPkcs(cipher, key_bytes, iv, input)
                               : CbcDecryptPkcs(cipher, key_bytes, iv, input);
  if (result.empty() || !Append(result, output)) return 2;
  return encrypt ? 4 : 0;
} catch (const std::exception&) {
  return 2;
}

// The key bytes as a narrow text, up to their first zero byte.
std::string KeyText(const Bytes& key) {
  // The bytes 31 32 00 33 (hex) give the text "12"; without a zero byte the whole key is taken.
  const auto end = std::find(key.begin(), key.end(), 0);
  return std::string(key.begin(), end);
}

bool PluginCrypt(bool encrypt, int method, const Bytes& key, const Bytes& input, Bytes* output) {
  Bytes iv;
  if (!GetStringKeyIv(&iv)) return false;
  XSecDocOfDVCryptoInterface holder;
  if (!holder.Bind(method, kPluginMode, kPluginUsage)) return false;
  return encrypt ? holder.EncryptBuffer(key, iv, input, output)
                 : holder.DecryptBuffer(key, iv, input, output);
}

bool CryptByMethod(bool encrypt, int method, const Bytes& key, const Bytes& input, Bytes* output) {
  if (method != 0 && method != 2) return PluginCrypt(encrypt, method, key, input, output);
  std::string text = KeyText(key);
  const ScopedWipe<std::string> wipe(&text);
  const BlockCipher cipher = method == 0 ? BlockCipher::kAes : BlockCipher::kSm4;
  return CryptWithKey(cipher, encrypt, input, text.c_str(), output) == (encrypt ? 4 : 0);
}

}  // namespace

bool GetStringKeyIv(Bytes* iv) {
  std::string bytes;
  if (!GetDeploymentHexBytes("string_key_iv", kIvSize, &bytes)) return false;
  iv->assign(bytes.begin(), bytes.end());
  return true;
}

Bytes HexToKey(const char* key) {
  if (!key) return Bytes();
  std::string decoded = HexDecode(key);
  const ScopedWipe<std::string> wipe(&decoded);
  // 40 hex digits decode to 20 bytes, of which the first 16 are kept; 30 digits give 15, returned
  // short, neither padded nor refused here.
  return Bytes(decoded.begin(), decoded.begin() + std::min(decoded.size(), kSm4KeySize));
}

int DecryptDataWithKey(const Bytes& input, const char* key, Bytes* output) {
  return CryptWithKey(BlockCipher::kAes, false, input, key, output);
}

int EncryptDataWithKey(const Bytes& input, const char* key, Bytes* output) {
  return CryptWithKey(BlockCipher::kAes, true, input, key, output);
}

int SM4DecryptDataWithKey(const Bytes& input, const char* key, Bytes* output) {
  return CryptWithKey(BlockCipher::kSm4, false, input, key, output);
}

int SM4EncryptDataWithKey(const Bytes& input, const char* key, Bytes* output) {
  return CryptWithKey(BlockCipher::kSm4, true, input, key, output);
}

bool DecryptByMethod(int method, const Bytes& key, const Bytes& input, Bytes* output) {
  try {
    return CryptByMethod(false, method, key, input, output);
  } catch (const std::exception&) {
    return false;
  }
}

bool EncryptByMethod(int method, const Bytes& key, const Bytes& input, Bytes* output) {
  try {
    return CryptByMethod(true, method, key, input, output);
  } catch (const std::exception&) {
    return false;
  }
}
