#include "document/outward_documents.h"

#include <json/json.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "crypto/key_derivation.h"
#include "crypto/string_key_cipher.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"

namespace {

constexpr char kParseName[] = "_ParseOutwardArgs";
constexpr int kAesMethod = 0;
constexpr int kSm4Method = 2;
constexpr uint16_t kGuidKeyMode = 0;
constexpr uint16_t kPasswordKeyMode = 1;

// The caller's arguments as read, before their type's rule is applied.
struct OutwardArgs {
  int32_t type = 0;
  std::string password;
  std::u16string watermark;
  ~OutwardArgs() { OPENSSL_cleanse(password.data(), password.size()); }
};

bool ParseArgsObject(const char16_t* arguments, Json::Value* root) {
  std::string text = WideToUtf8(arguments);
  const ScopedWipe<std::string> wipe(&text);  // the password is in there
  Json::Reader reader(Json::Features::all());
  if (!reader.parse(text.data(), text.data() + text.size(), *root, false)) return false;
  return root->isObject();
}

// Reads the three members, each only when it has its JSON type. May throw (memory, or the
// reader's refusal of deep nesting).
bool ReadArgs(const char16_t* arguments, OutwardArgs* args) {
  Json::Value root;
  if (!ParseArgsObject(arguments, &root)) return false;
  const Json::Value& object = root;  // the const reader answers null for a missing member
  // isInt is true for an integral real within the 32-bit range (2.0), never for a bool.
  if (object["type"].isInt()) args->type = object["type"].asInt();
  if (object["password"].isString()) args->password = object["password"].asString();
  if (object["watermark"].isString()) {
    args->watermark = Utf8ToWide(object["watermark"].asString());
  }
  return true;
}

// Sets the mode (and drops the watermark for a password-only document) by the type's rule.
bool ApplyTypeRule(OutwardArgs* args, uint16_t* mode) {
  const bool has_password = !args->password.empty();
  const bool has_watermark = !args->watermark.empty();
  switch (args->type) {
    case kOutwardWatermark:
      *mode = kGuidKeyMode;
      return has_watermark;
    case kOutwardPasswordAndWatermark:
      *mode = kPasswordKeyMode;
      return has_password && has_watermark;
    case kOutwardPassword:
      *mode = kPasswordKeyMode;
      args->watermark.clear();
      return has_password;
    default:
      return false;
  }
}

// The detail key: 32 lowercase hex characters of the MD5 of the password or the GUID.
Bytes DetailKey(const OutwardDetail& detail) {
  std::string hex = StringMd5Hex32(detail.mode == kGuidKeyMode ? detail.guid : detail.password);
  const ScopedWipe<std::string> wipe(&hex);
  return Bytes(hex.begin(), hex.end());
}

bool IsHex32(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The key piece of a deciphered detail text; false when the text is not a detail text.
bool KeyOfDetailText(const Bytes& plain, std::string* key) {
  std::vector<std::string> pieces = SplitString(std::string(plain.begin(), plain.end()), ",");
  const bool is_detail = pieces.size() == 3 && IsHex32(pieces[1]);
  if (is_detail) *key = pieces[2];
  for (std::string& piece : pieces) OPENSSL_cleanse(piece.data(), piece.size());
  return is_detail;
}

// Deciphers with one method; true when it gives a detail text, whose key lands in *key.
bool OpenWithMethod(int method, const Bytes& key, const Bytes& enciphered, std::string* out) {
  Bytes plain;
  const ScopedWipe<Bytes> wipe(&plain);
  if (!DecryptByMethod(method, key, enciphered, &plain) || plain.empty()) return false;
  return KeyOfDetailText(plain, out);
}

// A piece holding "," would not split back out of the detail text, and an empty key leaves
// no third piece: such a detail could never be opened.
bool SplitsBack(const OutwardDetail& detail) {
  return detail.guid.find(',') == std::string::npos &&
         detail.cipher_signature.find(',') == std::string::npos && !detail.secret_key.empty() &&
         detail.secret_key.find(',') == std::string::npos;
}

}  // namespace

SDKErrorCode _ParseOutwardArgs(const char16_t* arguments, OutwardDetail* detail) {
  if (!arguments || !detail) return LogErrorCode(kParseName, __LINE__, SDK_INVALID_ARGUMENT);
  try {
    OutwardArgs args;
    if (!ReadArgs(arguments, &args))
      return LogErrorCode(kParseName, __LINE__, SDK_INVALID_ARGUMENT);
    uint16_t mode = 0;
    if (!ApplyTypeRule(&args, &mode)) {
      return LogErrorCode(kParseName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    detail->watermark.SetData(args.watermark);
    detail->password.swap(args.password);  // the old password is wiped with `args`
    detail->mode = mode;
    return SDK_SUCCESS;
  } catch (const std::exception&) {  // memory, or nesting deeper than the reader takes
    return LogErrorCode(kParseName, __LINE__, SDK_INVALID_ARGUMENT);
  }
}

bool _BuildOutwardDetail(OutwardDetail& detail) {
  if (!SplitsBack(detail)) return false;
  try {
    Bytes key = DetailKey(detail);
    const ScopedWipe<Bytes> wipe_key(&key);
    std::string text = detail.guid + "," + detail.cipher_signature + "," + detail.secret_key;
    const ScopedWipe<std::string> wipe_text(&text);
    Bytes plain(text.begin(), text.end());
    const ScopedWipe<Bytes> wipe_plain(&plain);
    const int method = GetSDKConfig().crypt_type_of_outward == 0 ? kAesMethod : kSm4Method;
    Bytes enciphered;
    if (!EncryptByMethod(method, key, plain, &enciphered) || enciphered.empty()) return false;
    detail.enciphered_detail.insert(detail.enciphered_detail.end(), enciphered.begin(),
                                    enciphered.end());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool _CheckOutwardDetail(OutwardDetail& detail) {
  if (detail.mode != kGuidKeyMode && detail.password.empty()) return false;
  try {
    Bytes key = DetailKey(detail);
    const ScopedWipe<Bytes> wipe_key(&key);
    const Bytes& enciphered = detail.enciphered_detail;
    std::string secret;
    const ScopedWipe<std::string> wipe_secret(&secret);
    // The detail does not say which cipher made it. A text of the wrong cipher with padding
    // that happens to look right is no detail text, so SM4 is tried after it too.
    if (!OpenWithMethod(kAesMethod, key, enciphered, &secret) &&
        !OpenWithMethod(kSm4Method, key, enciphered, &secret)) {
      return false;
    }
    detail.secret_key = secret;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
