/*
 * Loads one JSON file into a process-wide record on the first lookup and answers typed queries
 * from it. The getters go through FindSetting, which triggers the load, and then check the type
 * they need. A failed load is remembered like a good one, so the file is not tried again until
 * ReloadDeploymentSettingsFrom resets the record. The record has no lock of its own.
 */
#include "foundation/deployment_settings.h"

#include <json/json.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"

namespace {

constexpr size_t kMaxSettingsBytes = 1 << 20;

struct Settings {
  bool loaded = false;
  std::string path_override;
  Json::Value root;  // null when the file is missing or does not parse
};

Settings& GetSettings() {
  static Settings settings;
  return settings;
}

Json::Value ReadSettingsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Json::Value();
  std::string text;
  // One byte more than the limit, so a file of exactly 1 MiB can be told from a longer one, which
  // is refused whole rather than cut.
  text.resize(kMaxSettingsBytes + 1);
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  const size_t got = static_cast<size_t>(in.gcount());
  if (got > kMaxSettingsBytes) return Json::Value();
  text.resize(got);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // JsonCpp reports most errors by returning false but throws on some input, such as nesting that
  // is too deep; both count as no settings.
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return Json::Value();
    }
  } catch (const std::exception&) {
    return Json::Value();
  }
  return root.isObject() ? root : Json::Value();
}

// The returned pointer leads into the shared record and is valid only until the next reload, so
// callers copy the value out at once.
const Json::Value* FindSetting(const char* key) {
  Settings& settings = GetSettings();
  if (!settings.loaded) {
    // Set before the read, so a missing or broken file costs one attempt, not one per lookup.
    settings.loaded = true;
    settings.root = ReadSettingsFile(settings.path_override.empty() ? DeploymentSettingsPath()
                                                                    : settings.path_override);
  }
  if (!key || !settings.root.isObject()) return nullptr;
  return settings.root.find(key, key + std::char_traits<char>::length(key));
}

// Returns false so that a getter can log and fail in a single return statement.
bool Missing(const char* key) {
  LogMessage(kLogError, "DeploymentSettings", __LINE__,
             std::string("deployment setting missing or malformed: ") + (key ? key : ""));
  return false;
}

}  // namespace

std::string DeploymentSettingsPath() { return GetCurrentModuleDirUtf8() + "cfgs/deployment.json"; }

// Reads nothing itself; the next lookup finds `loaded` false and opens the new path.
void ReloadDeploymentSettingsFrom(const std::string& path) {
  Settings& settings = GetSettings();
  settings.loaded = false;
  settings.path_override = path;
  settings.root = Json::Value();
}

// Leaves `*value` untouched on failure, so a caller's default survives.
bool PeekDeploymentString(const char* key, std::string* value) {
  const Json::Value* setting = FindSetting(key);
  if (!setting || !setting->isString()) return false;
  *value = setting->asString();
  return true;
}

bool GetDeploymentString(const char* key, std::string* value) {
  return PeekDeploymentString(key, value) || Missing(key);
}

bool GetDeploymentMemberString(const char* key, const char* member, std::string* value) {
  const Json::Value* setting = FindSetting(key);
  const Json::Value* found =
      setting && setting->isObject() && member
          ? setting->find(member, member + std::char_traits<char>::length(member))
          : nullptr;
  if (!found || !found->isString()) {
    return Missing((std::string(key ? key : "") + "." + (member ? member : "")).c_str());
  }
  *value = found->asString();
  return true;
}

bool GetDeploymentHexBytes(const char* key, size_t expected_size, std::string* bytes) {
  std::string text;
  if (!PeekDeploymentString(key, &text)) return Missing(key);
  // Checked before decoding, as two digits make one byte: 32 digits satisfy an `expected_size` of
  // 16, while 31 are refused here.
  if (text.size() % 2 != 0 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return Missing(key);
  }
  std::string decoded = HexDecode(text);
  if (expected_size != 0 && decoded.size() != expected_size) return Missing(key);
  *bytes = std::move(decoded);
  return true;
}

bool GetDeploymentStringList(const char* key, std::vector<std::string>* values) {
  const Json::Value* setting = FindSetting(key);
  // Cleared before any return, so old entries cannot pass for settings.
  values->clear();
  if (!setting) return true;
  if (!setting->isArray()) return Missing(key);
  for (const Json::Value& item : *setting) {
    // All or nothing: one entry that is not text empties the list and fails the call.
    if (!item.isString()) {
      values->clear();
      return Missing(key);
    }
    values->push_back(item.asString());
  }
  return true;
}
