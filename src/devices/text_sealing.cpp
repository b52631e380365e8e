/*
 * Turns short texts into line-wrapped Base64 of AES-CBC ciphertext and back, with a key derived
 * from settings on the spot. Both pairs of public functions share Seal and Unseal and differ in
 * where key and IV come from. Failures travel as empty values: a bad setting gives an empty key or
 * IV, KeyFits refuses it, and the caller receives an empty text.
 */
#include "devices/text_sealing.h"

#include <exception>

#include "crypto/block_cipher.h"
#include "crypto/key_derivation.h"
#include "foundation/config.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"

namespace {

constexpr size_t kIvSize = 16;
constexpr size_t kKdcConstantSize = 6;
constexpr size_t kUKeySecretSize = 40;
constexpr size_t kLineLength = 72;

// Reads a text setting that must have exactly `size` characters; empty otherwise.
std::string FixedSizeSetting(const char* function, int line, const char* key, size_t size) {
  std::string value;
  if (!GetDeploymentString(key, &value)) return std::string();
  if (value.size() == size) return value;
  // A value of the wrong length may still be a secret, so it is wiped, and the log names the
  // setting without its content.
  const ScopedWipe<std::string> wipe(&value);
  LogMessage(kLogError, function, line, std::string(key) + " has the wrong length");
  return std::string();
}

// The Base64 text cut into lines of 72 characters, without a line feed after the last.
std::string WrapLines(const std::string& text) {
  std::string wrapped;
  // Room for the text and its line feeds: 100 characters become lines of 72 and 28, 101 characters
  // with the break, and 102 are reserved.
  wrapped.reserve(text.size() + text.size() / kLineLength + 1);
  for (size_t at = 0; at < text.size(); at += kLineLength) {
    if (at != 0) wrapped.push_back('\n');
    wrapped.append(text, at, kLineLength);
  }
  return TrimString(wrapped);
}

// The gate for failed derivation: an empty key or IV stops here. The 32 characters of an MD5 hex
// text select AES-256.
bool KeyFits(const std::string& key, const Bytes& iv) {
  return (key.size() == 16 || key.size() == 32) && iv.size() == kIvSize;
}

// Both take the key by value and wipe that copy (and every other copy they make) when done.
std::string Seal(std::string key_text, const Bytes& iv, const std::string& plain) try {
  // Set up before the first return, so a refused key is wiped too. On an exception the wipes run
  // before the handler is entered.
  const ScopedWipe<std::string> wipe_text(&key_text);
  if (!KeyFits(key_text, iv)) return std::string();
  Bytes key(key_text.begin(), key_text.end());
  const ScopedWipe<Bytes> wipe_key(&key);
  Bytes input(plain.begin(), plain.end());
  const ScopedWipe<Bytes> wipe_input(&input);
  const Bytes cipher = AesCbcEncryptPkcs(key, iv, input);
  // Padding gives even an empty input one block, so no output can only mean failure. A 16-byte
  // text becomes 32 bytes of ciphertext and 44 Base64 characters.
  if (cipher.empty()) return std::string();
  return WrapLines(Base64Encode(std::string(cipher.begin(), cipher.end())));
} catch (const std::exception&) {
  return std::string();
}

std::string Unseal(std::string key_text, const Bytes& iv, const std::string& sealed) try {
  const ScopedWipe<std::string> wipe_text(&key_text);
  if (!KeyFits(key_text, iv)) return std::string();
  const std::string decoded = Base64Decode(sealed);
  if (decoded.empty()) return std::string();
  Bytes key(key_text.begin(), key_text.end());
  const ScopedWipe<Bytes> wipe_key(&key);
  Bytes plain = AesCbcDecryptPkcs(key, iv, Bytes(decoded.begin(), decoded.end()));
  const ScopedWipe<Bytes> wipe_plain(&plain);
  // A failed decryption and a sealed empty text both come back empty; the caller cannot tell them
  // apart.
  return std::string(plain.begin(), plain.end());
} catch (const std::exception&) {
  return std::string();
}

Bytes KdcIv() { return Bytes(kIvSize, 0); }

// The USB-key IV; empty (which no key test passes) when the setting is missing or bad.
Bytes UKeyIv() {
  std::string bytes;
  if (!GetDeploymentHexBytes("ukey_seal_iv", kIvSize, &bytes)) return Bytes();
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

std::string GetKdcSealKey() try {
  std::string constant =
      FixedSizeSetting("GetKdcSealKey", __LINE__, "kdc_seal_constant", kKdcConstantSize);
  const ScopedWipe<std::string> wipe_constant(&constant);
  if (constant.empty()) return std::string();
  // The key follows the session id, so a text sealed under one id no longer unseals once the id
  // changes.
  std::string source = GetSDKConfig().crypt_session_id + constant;
  const ScopedWipe<std::string> wipe_source(&source);
  return StringMd5Hex32(source);
} catch (const std::exception&) {
  return std::string();
}

std::string GetUKeySealKey() try {
  std::string secret =
      FixedSizeSetting("GetUKeySealKey", __LINE__, "ukey_seal_secret", kUKeySecretSize);
  const ScopedWipe<std::string> wipe_secret(&secret);
  if (secret.empty()) return std::string();
  return StringMd5Hex32(secret);
} catch (const std::exception&) {
  return std::string();
}

// The key is a temporary that becomes Seal's own parameter, which Seal wipes; no named copy is
// left here.
std::string KdcSealText(const std::string& plain) { return Seal(GetKdcSealKey(), KdcIv(), plain); }

std::string KdcUnsealText(const std::string& sealed) {
  return Unseal(GetKdcSealKey(), KdcIv(), sealed);
}

std::string UKeySealText(const std::string& plain) {
  return Seal(GetUKeySealKey(), UKeyIv(), plain);
}

std::string UKeyUnsealText(const std::string& sealed) {
  return Unseal(GetUKeySealKey(), UKeyIv(), sealed);
}
