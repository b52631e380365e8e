#include "document/clipboard_describe.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "crypto/des.h"
#include "crypto/key_derivation.h"
#include "crypto/secure_buffer.h"
#include "foundation/json_text.h"

namespace {

// A member of type string, or the empty text.
std::string StringMember(const Json::Value& root, const char* key) {
  const Json::Value* member = root.find(key, key + std::char_traits<char>::length(key));
  return member && member->isString() ? member->asString() : std::string();
}

// Wipes the describe's secrets (the data key, and the text that holds it) when dropped.
struct WipedDescribe {
  ClipboardDescribe describe;
  ~WipedDescribe() { WipeClipboardDescribe(&describe); }
};

void WipeText(std::string* text) {
  SecureWipe(text->data(), text->capacity());
  text->clear();
}

}  // namespace

void WipeClipboardDescribe(ClipboardDescribe* describe) {
  WipeText(&describe->key);
  WipeText(&describe->plain_text);
}

bool ParseClipboardDescribe(const std::string& text, ClipboardDescribe* describe) {
  try {
    Json::Value root;
    if (!dv::ParseJsonText(text, &root)) return false;
    WipedDescribe parsed;
    if (root.isObject()) {
      parsed.describe.key = StringMember(root, "key");
      parsed.describe.doc = StringMember(root, "doc");
      parsed.describe.app = StringMember(root, "app");
    }
    parsed.describe.plain_text = text;
    std::swap(*describe, parsed.describe);
    return true;
  } catch (const std::exception&) {  // nesting too deep, allocation
    return false;
  }
}

bool DecipherClipboardData(const std::string& key, std::vector<uint8_t>* data) {
  try {
    std::vector<uint8_t> key_bytes(key.begin(), key.end());
    const ScopedWipe<std::vector<uint8_t>> wipe(&key_bytes);
    if (desDecrypt(key_bytes, data)) return true;
  } catch (const std::exception&) {  // allocation, or the cipher library
  }
  // A refusal and an exception both end here, so the caller gets none of the bytes that the cipher
  // may already have changed.
  data->clear();
  return false;
}

DescribeStatus DecipherClipboardDescribe(const std::string& private_key,
                                         const std::vector<uint8_t>& data,
                                         ClipboardDescribe* describe) {
  if (data.size() > kMaxClipboardDescribeSize) return DescribeStatus::kDecryptFailed;
  try {
    // The cipher works in place, so it gets a copy; CheckSecurityDescribeType still needs the
    // enciphered bytes to recognise an unchanged describe.
    std::vector<uint8_t> plain = data;
    const ScopedWipe<std::vector<uint8_t>> wipe(&plain);
    if (!DecipherClipboardData(private_key, &plain)) return DescribeStatus::kDecryptFailed;
    const auto end = std::find(plain.begin(), plain.end(), 0);
    std::string text(plain.begin(), end);
    const ScopedWipe<std::string> wipe_text(&text);
    return ParseClipboardDescribe(text, describe) ? DescribeStatus::kOk : DescribeStatus::kNotJson;
  } catch (const std::exception&) {
    return DescribeStatus::kDecryptFailed;
  }
}
