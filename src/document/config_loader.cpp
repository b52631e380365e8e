// DVSetConfig: applies a JSON object over the process-wide configuration, key by key in a
// fixed order; the first failing key ends the call and leaves the keys before it applied.
#include <json/json.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dvsecdoc/config.h"
#include "dvsecdoc/keys.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/json_text.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"

namespace {

constexpr char kName[] = "DVSetConfig";
// PIN lengths count UTF-8 bytes, not characters: two characters of three bytes each already reach
// the minimum of 6.
constexpr size_t kPinMinBytes = 6;
constexpr size_t kPinMaxBytes = 16;

// Calls are applied one at a time, so that each sees the values it has just set (the
// conditions of later keys) and the private keys it loads are not mixed with another's.
std::mutex g_apply_lock;

// The member `key` of an object, or null when it is absent.
const Json::Value* Member(const Json::Value& object, const char* key) {
  // Unlike the non-const operator[], find() adds no member for a missing key. It must not be given
  // an array or a plain value, so callers make sure of an object first.
  return object.find(key, key + std::char_traits<char>::length(key));
}

// Reads an integer member: a whole number within int32, also when written as a real.
bool GetInt(const Json::Value& object, const char* key, int32_t* value) {
  const Json::Value* member = Member(object, key);
  // A refusal leaves *value alone, which is how absent or wrongly typed members keep the current
  // setting: {"crypt_type": "3"} changes nothing. GetBool and GetString follow the same rule.
  if (!member || !member->isInt()) return false;
  *value = member->asInt();
  return true;
}

bool GetBool(const Json::Value& object, const char* key, bool* value) {
  const Json::Value* member = Member(object, key);
  if (!member || !member->isBool()) return false;
  *value = member->asBool();
  return true;
}

bool GetString(const Json::Value& object, const char* key, std::string* value) {
  const Json::Value* member = Member(object, key);
  if (!member || !member->isString()) return false;
  *value = member->asString();
  return true;
}

bool ParseObject(const char16_t* config, Json::Value* root) {
  const std::string text = WideToUtf8(config);
  return dv::ParseJsonText(text, root) && root->isObject();
}

void ApplyLogger(const Json::Value& root, SDKConfig& config) {
  const Json::Value* logger = Member(root, "logger");
  if (!logger || !logger->isObject()) return;
  int32_t level = 0;
  if (GetInt(*logger, "logger_level", &level)) config.logger_level = level;
  std::string file;
  if (GetString(*logger, "logger_file", &file)) {
    config.logger_file = std::move(file);
    GetLogStream(true);
  }
}

void ApplyInt(const Json::Value& root, const char* key, ConfigValue<int32_t>* field) {
  int32_t value = 0;
  if (GetInt(root, key, &value)) *field = value;
}

void ApplyBool(const Json::Value& root, const char* key, ConfigValue<bool>* field) {
  bool value = false;
  if (GetBool(root, key, &value)) *field = value;
}

void ApplyString(const Json::Value& root, const char* key, ConfigText* field) {
  std::string value;
  if (GetString(root, key, &value)) *field = std::move(value);
}

SDKErrorCode ApplyPrivateKeys(const Json::Value& root) {
  std::string paths;
  if (!GetString(root, "private_keys", &paths)) return SDK_SUCCESS;
  // A given list replaces the keys held so far, while an absent one leaves them alone. Clearing
  // comes before the first path is tried, so for "a;b;c" with a failing b, the old keys are gone,
  // a has been added and c is not tried.
  DVClearAllPrivateKey();
  for (const std::string& piece : SplitString(paths, ";")) {
    const SDKErrorCode code = DVAddPrivateKey(Utf8ToWide(piece).c_str());
    if (code != SDK_SUCCESS) return code;
  }
  return SDK_SUCCESS;
}

// Keys 1 to 12, in order.
SDKErrorCode ApplyConfig(const Json::Value& root, SDKConfig& config) {
  ApplyLogger(root, config);

  int32_t key_type = 0;
  if (GetInt(root, "asymmetric_encryption_type", &key_type)) {
    if (key_type != 0 && key_type != 1) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    config.asymmetric_encryption_type = key_type;
  }
  const SDKErrorCode keys = ApplyPrivateKeys(root);
  if (keys != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, keys);

  ApplyInt(root, "crypt_type_of_outward", &config.crypt_type_of_outward);
  ApplyInt(root, "crypt_type", &config.crypt_type);
  ApplyBool(root, "unit_test_flag", &config.unit_test_flag);
  ApplyInt(root, "crypt_mode", &config.crypt_mode);
  ApplyString(root, "crypt_session_id", &config.crypt_session_id);

  const bool device_pin = config.crypt_type == 1 || config.crypt_type == 3;
  std::string pin;
  if (GetString(root, "pin", &pin)) {
    const size_t pin_size = pin.size();
    config.pin = std::move(pin);  // stored even when its length is refused below
    if (device_pin && (pin_size < kPinMinBytes || pin_size > kPinMaxBytes)) {
      return LogErrorCode(kName, __LINE__, SDK_PIN_LENGTH);
    }
  }

  int32_t block_size = 0;
  if (config.crypt_type == 3 && GetInt(root, "crypt_block_size", &block_size)) {
    if (block_size < 0) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    config.crypt_block_size = block_size;
  }

  ApplyBool(root, "support_multi_server", &config.support_multi_server);
  if (config.support_multi_server) ApplyString(root, "server_id", &config.server_id);
  return SDK_SUCCESS;
}

}  // namespace

SDKErrorCode DVSetConfig(const char16_t* config) {
  FuncTracer tracer("DVSetConfig", __LINE__);
  if (!config) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  try {
    Json::Value root;
    if (!ParseObject(config, &root)) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    std::lock_guard<std::mutex> hold(g_apply_lock);
    return ApplyConfig(root, GetSDKConfig());
  } catch (...) {  // allocation while storing a value
    return LogErrorCode(kName, __LINE__, SDK_FAILED);
  }
}
