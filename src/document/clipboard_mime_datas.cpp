#include "document/clipboard_mime_datas.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <utility>

#include "crypto/secure_buffer.h"
#include "document/clipboard_describe.h"
#include "document/clipboard_formats.h"
#include "dvsecdoc/result_codes.h"
#include "foundation/conversions.h"
#include "foundation/json_text.h"
#include "foundation/logging.h"

namespace {

constexpr char kCheckName[] = "DVClipboardMimeDatas::CheckSecurityDescribeType";

// Zeroes a secret's whole buffer and empties it.
void Wipe(std::string* secret) {
  SecureWipe(secret->data(), secret->capacity());
  secret->clear();
}

bool ParseRequest(const char16_t* request, Json::Value* root) {
  std::string text;
  try {
    text = WideToUtf8(request);
    const bool parsed = dv::ParseJsonText(text, root);
    Wipe(&text);  // it holds the private key
    if (!parsed) return false;
  } catch (const std::exception&) {  // nesting too deep, allocation
    Wipe(&text);
    return false;
  }
  return root->isObject();
}

}  // namespace

DVClipboardMimeDatas::DVClipboardMimeDatas(std::string private_key, bool show_all_types)
    : private_key_(std::move(private_key)), show_all_types_(show_all_types) {}

DVClipboardMimeDatas::~DVClipboardMimeDatas() {
  Wipe(&private_key_);
  ClearDescribe();
}

void DVClipboardMimeDatas::ClearDescribe() {
  Wipe(&describe_key_);
  Wipe(&describe_plain_text_);  // it holds the key too
  describe_doc_.clear();
  describe_app_.clear();
}

bool DVClipboardMimeDatas::CheckSecurityDescribeType() {
  EnsureClipboardFormatsRegistered();
  std::vector<uint8_t> data;
  if (!ReadClipboardFormat(DescribeClipboardFormat, &data)) {
    ClearDescribe();
    describe_data_.clear();
    return false;
  }
  // A describe without a "key" leaves describe_key_ empty, so it is deciphered again on each check
  // even when its bytes are unchanged.
  if (!describe_key_.empty() && data == describe_data_) return true;
  if (data.empty()) return true;

  // Emptied before deciphering, so that a new describe that cannot be read does not leave the
  // former one's key and names in use.
  ClearDescribe();
  describe_data_.clear();
  ClipboardDescribe describe;
  switch (DecipherClipboardDescribe(private_key_, data, &describe)) {
    case DescribeStatus::kDecryptFailed:
      LogMessage(kLogError, kCheckName, __LINE__, "desDecrypt failed!");
      return false;
    case DescribeStatus::kNotJson:
      LogMessage(kLogError, kCheckName, __LINE__, "parse json failed!");
      return false;
    case DescribeStatus::kOk:
      break;
  }
  describe_plain_text_.swap(describe.plain_text);
  describe_key_.swap(describe.key);
  describe_doc_.swap(describe.doc);
  describe_app_.swap(describe.app);
  // Kept only on success, so a describe that failed is tried, and logged, again at the next check.
  describe_data_.swap(data);
  // Swapping short strings may leave characters in the local's inline buffers, so it is wiped
  // although its fields were handed over.
  WipeClipboardDescribe(&describe);
  return true;
}

std::vector<std::string> DVClipboardMimeDatas::GetMimeTypes() {
  try {
    std::vector<std::string> names;
    if (!CheckSecurityDescribeType()) return names;
    ForEachClipboardFormat(CollectProtectedFormatNamesCallback, &names);
    // Listed even when the clipboard holds no protected format; ReadMimeData answers this name
    // from the cached text.
    if (show_all_types_) names.insert(names.begin(), kDescribeFormatName);
    return names;
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<uint8_t> DVClipboardMimeDatas::ReadMimeData(const std::string& name) {
  if (show_all_types_ && name == kDescribeFormatName) {
    return std::vector<uint8_t>(describe_plain_text_.begin(), describe_plain_text_.end());
  }
  // The map is keyed by id, so a name needs a search. "PNG" finds the prefixed, protected format
  // here, not the ordinary PNG format. The plain names are distinct, so the first match decides.
  for (const auto& [format, plain_name] : ProtectedClipboardFormats) {
    if (plain_name != name) continue;
    std::vector<uint8_t> data;
    if (!ReadClipboardFormat(format, &data) || !DecipherClipboardData(describe_key_, &data)) {
      return {};
    }
    return data;
  }
  return {};
}

std::vector<uint8_t> DVClipboardMimeDatas::GetMimeData(const std::string& name) {
  try {
    // The describe is checked anew, so a name obtained from an earlier GetMimeTypes is answered
    // from what the clipboard holds now.
    if (!CheckSecurityDescribeType()) return {};
    return ReadMimeData(name);
  } catch (const std::exception&) {
    return {};
  }
}

std::string DVClipboardMimeDatas::GetDescribeDoc() {
  try {
    return describe_doc_;
  } catch (const std::exception&) {
    return std::string();
  }
}

std::string DVClipboardMimeDatas::GetDescribeApp() {
  try {
    return describe_app_;
  } catch (const std::exception&) {
    return std::string();
  }
}

int32_t DVGetClipboardMimeDatas(const char16_t* request, IDVClipboardMimeDatas** out) {
  FuncTracer tracer("DVGetClipboardMimeDatas", __LINE__);
  if (!request || !out) {
    return LogErrorCode("DVGetClipboardMimeDatas", __LINE__, SDK_INVALID_ARGUMENT);
  }
  Json::Value root;
  if (!ParseRequest(request, &root)) {
    return LogErrorCode("DVGetClipboardMimeDatas", __LINE__, SDK_INVALID_ARGUMENT);
  }
  try {
    // A missing member comes back as null, so an absent or wrongly typed private_key becomes the
    // empty key, and show_all_types becomes false, without an error.
    const Json::Value& key = root["private_key"];
    const Json::Value& show = root["show_all_types"];
    // Ownership passes to the caller, who returns the object through DVReleasePointer; *out is
    // written only on success.
    auto datas = std::make_unique<DVClipboardMimeDatas>(key.isString() ? key.asString() : "",
                                                        show.isBool() && show.asBool());
    *out = datas.release();
    return SDK_SUCCESS;
  } catch (const std::exception&) {
    return LogErrorCode("DVGetClipboardMimeDatas", __LINE__, SDK_OUT_OF_MEMORY);
  }
}

// The destructor is virtual, so deleting through the interface also wipes the keys. Null does
// nothing.
void DVReleasePointer(IDVClipboardMimeDatas* datas) {
  FuncTracer tracer("DVReleasePointer", __LINE__);
  delete datas;
}
