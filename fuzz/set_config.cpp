// Feeds configuration texts to DVSetConfig. Two keys act on the file system: "logger_file"
// is pointed at /dev/null and each "private_keys" entry at one of the key fixtures (or a
// missing file), so that the fuzzer neither writes nor reads files the input names.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "crypto/private_key_store.h"
#include "dvsecdoc/config.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"

namespace {

const char* const kKeyFiles[] = {
    "rsa1024.pkcs8.pem", "rsa2048.pkcs1.pem", "rsa1024.pkcs1.encrypted.pem",
    "rsa1024.cert.pem",  "ec.pkcs8.pem",      "missing.pem"};

std::string SafeKeyList(const std::string& list) {
  std::string safe;
  for (const std::string& piece : SplitString(list, ";")) {
    const size_t pick = std::hash<std::string>()(piece) % (sizeof(kKeyFiles) / sizeof(*kKeyFiles));
    safe += std::string(DV_FUZZ_KEY_DIR) + kKeyFiles[pick] + ";;";
  }
  return safe;
}

// The input with its file-system keys made harmless; the input itself when it is no JSON
// object (DVSetConfig then refuses it before reading any key).
std::string Sandbox(const std::string& text) {
  Json::Value root;
  Json::Reader reader(Json::Features::all());
  try {
    if (!reader.parse(text.data(), text.data() + text.size(), root, false) || !root.isObject()) {
      return text;
    }
  } catch (const std::exception&) {
    return text;
  }
  Json::Value* logger = root.isMember("logger") ? &root["logger"] : nullptr;
  if (logger && logger->isObject() && logger->isMember("logger_file")) {
    (*logger)["logger_file"] = "/dev/null";
  }
  if (root.isMember("private_keys") && root["private_keys"].isString()) {
    root["private_keys"] = SafeKeyList(root["private_keys"].asString());
  }
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  return writer.write(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SDKConfig& config = GetSDKConfig();
  config = SDKConfig();
  config.logger_file = "/dev/null";
  GetLogStream(true);
  _ClearAllPrivateKeys(kKeyTypeRsa);
  _ClearAllPrivateKeys(kKeyTypeSm9);

  // The sandbox looks at exactly the text DVSetConfig will parse: the input after its trip
  // through UTF-16, which ends it at a NUL and empties it when it is not UTF-8.
  const std::u16string input = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const std::string text = Sandbox(WideToUtf8(input.c_str()));
  DVSetConfig(Utf8ToWide(text).c_str());
  return 0;
}
