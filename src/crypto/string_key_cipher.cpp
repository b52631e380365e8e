/*
 * Runs AES or SM4 in CBC mode, or a crypto plug-in, over byte strings, reading the deployment's
 * fixed IV anew for each run. The DataWithKey functions turn the key text into key bytes and pass
 * them, with the cipher routine to use, to DecryptWith or EncryptWith. DecryptByMethod and
 * EncryptByMethod share CryptByMethod, which picks the route and reduces the numeric answers to
 * true or false. Standard exceptions become failure answers before they reach a caller.
 */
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

using PkcsCipher = Bytes (*)(const Bytes&, const Bytes&, const Bytes&);

// Both take the key by value and wipe it when done: it is a copy of the caller's key.
int DecryptWith(PkcsCipher cipher, Bytes key, const Bytes& input, Bytes* output) try {
  // Declared first, so it is destroyed last, and also when the IV lookup or the cipher throws.
  const ScopedWipe<Bytes> wipe(&key);
  Bytes iv;
  if (!GetStringKeyIv(&iv)) return 2;
  const Bytes plain = cipher(key, iv, input);
  // The encrypting functions refuse empty input, so an empty plaintext can be taken as the
  // cipher's sign of failure.
  if (plain.empty() || !Append(plain, output)) return 2;
  return 0;
} catch (const std::exception&) {
  return 2;
}

int EncryptWith(PkcsCipher cipher, Bytes key, const Bytes& input, Bytes* output) try {
  const ScopedWipe<Bytes> wipe(&key);
  Bytes iv;
  if (!GetStringKeyIv(&iv)) return 2;
  const Bytes sealed = cipher(key, iv, input);
  if (sealed.empty() || !Append(sealed, output)) return 2;
  return 4;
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
  // The plug-in gets the key bytes whole, zero bytes included; only methods 0 and 2 go through a
  // text.
  if (method != 0 && method != 2) return PluginCrypt(encrypt, method, key, input, output);
  std::string text = KeyText(key);
  const ScopedWipe<std::string> wipe(&text);
  if (method == 0) {
    // Success is 4 when encrypting but 0 when decrypting, so each direction needs its own
    // comparison.
    return encrypt ? EncryptDataWithKey(input, text.c_str(), output) == 4
                   : DecryptDataWithKey(input, text.c_str(), output) == 0;
  }
  return encrypt ? SM4EncryptDataWithKey(input, text.c_str(), output) == 4
                 : SM4DecryptDataWithKey(input, text.c_str(), output) == 0;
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

// The outer try covers copying the key text, which happens before DecryptWith's own try begins.
int DecryptDataWithKey(const Bytes& input, const char* key, Bytes* output) try {
  if (input.empty() || !key) return 1;
  return DecryptWith(AesCbcDecryptPkcs, KeyTextBytes(key), input, output);
} catch (const std::exception&) {
  return 2;
}

int EncryptDataWithKey(const Bytes& input, const char* key, Bytes* output) try {
  if (input.empty() || !key) return 5;
  return EncryptWith(AesCbcEncryptPkcs, KeyTextBytes(key), input, output);
} catch (const std::exception&) {
  return 2;
}

int SM4DecryptDataWithKey(const Bytes& input, const char* key, Bytes* output) try {
  if (input.empty() || !key) return 1;
  return DecryptWith(Sm4CbcDecryptPkcs, HexToKey(key), input, output);
} catch (const std::exception&) {
  return 2;
}

int SM4EncryptDataWithKey(const Bytes& input, const char* key, Bytes* output) try {
  if (input.empty() || !key) return 5;
  return EncryptWith(Sm4CbcEncryptPkcs, HexToKey(key), input, output);
} catch (const std::exception&) {
  return 2;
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
