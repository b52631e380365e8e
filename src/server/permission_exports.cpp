// The permission exports and the offline key bundle.
#include "dvsecdoc/permission_exports.h"

#include <json/value.h>

#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "container/document_permissions.h"
#include "container/rights_json.h"
#include "container/security_document_handle.h"
#include "crypto/key_derivation.h"
#include "crypto/string_key_cipher.h"
#include "devices/kdc_crypt_client.h"
#include "document/export_guard.h"
#include "dvsecdoc/memory.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/error_codes.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "server/online_server.h"
#include "server/permission_exports.h"
#include "server/server_connection.h"
#include "server/server_operations.h"

namespace {

// The 16-character key of the offline key bundles.
constexpr char kBundleKeySetting[] = "offline_bundle_key";
constexpr size_t kBundleKeySize = 16;

// Deleter for buffers that must go back through DVFreeChar; it lets a unique_ptr release them on
// each way out, early returns and exceptions included.
struct CharFree {
  void operator()(char* bytes) const { DVFreeChar(bytes); }
};

// The chip's key export for crypt type 1: the "chipID" of the extra JSON object. 2 for a
// null or malformed extra JSON; the exporter's failure mapped; 8003 for an empty key.
SDKErrorCode ExportChipKeys(const char16_t* extra, const dv::OfflineKeyExporter& exporter,
                            std::string* key) {
  static const char kName[] = "DVGetOfflineDocsKey";
  Json::Value root;
  // The null test has to come first, because the conversion reads the text; the object test comes
  // before the member lookup below.
  if (!extra || !dv::ParseJsonText(WideToUtf8(extra), &root) || !root.isObject()) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  const Json::Value* chip = dv::JsonMember(root, "chipID");
  // Only a JSON string is accepted: {"chipID":"A1"} passes A1 to the exporter, while {"chipID":7}
  // ends in SDK_INVALID_ARGUMENT.
  if (!chip || !chip->isString()) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  // The session id comes from the SDK configuration, not from the server connection whose own
  // session id is used for the offline answer.
  const HRESULT hr = exporter(GetSDKConfig().crypt_session_id, chip->asString(), key);
  if (FAILED(hr)) return LogErrorCode(kName, __LINE__, HResult2ErrorCode(hr));
  if (key->empty()) return LogErrorCode(kName, __LINE__, SDK_KDC_EXPORT_KEY_FAILED);
  return SDK_SUCCESS;
}

// Enciphers the bundle text under the deployment's bundle key. 2004 when the key is
// missing or not 16 characters, or the cipher fails.
SDKErrorCode EncipherBundle(const std::string& text, Bytes* cipher) {
  static const char kName[] = "DVGetOfflineDocsKey";
  std::string key;
  // Declared after the key so that it is destroyed before it: the wipe runs while the string still
  // exists, on each return below.
  const ScopedWipe<std::string> wipe_key(&key);
  if (!GetDeploymentString(kBundleKeySetting, &key)) {
    return LogErrorCode(kName, __LINE__, SDK_KEY_BUNDLE_ENCIPHER_FAILED);
  }
  // The cipher receives a bare pointer without a length, so the size has to be settled here; a key
  // of 15 or 17 characters is refused.
  if (key.size() != kBundleKeySize) {
    LogMessage(kLogError, kName, __LINE__, "the offline bundle key is not 16 characters");
    return LogErrorCode(kName, __LINE__, SDK_KEY_BUNDLE_ENCIPHER_FAILED);
  }
  // This is a second copy of the key material. The caller wipes its own text, so the copy needs a
  // wipe of its own.
  Bytes plain(text.begin(), text.end());
  const ScopedWipe<Bytes> wipe_plain(&plain);
  // Only a return of 4 counts as success; 0 and the rest are reported as a failed encipherment.
  if (EncryptDataWithKey(plain, key.c_str(), cipher) != 4) {
    return LogErrorCode(kName, __LINE__, SDK_KEY_BUNDLE_ENCIPHER_FAILED);
  }
  return SDK_SUCCESS;
}

// A handle starts with DocID 0 and gets the server's id only when it is registered, opened
// or saved on line; the server operations know "never registered" as -1, so that such a
// document is refused with 2 instead of asking the server about document 0.
int64_t ServerDocId(DVSecurityDocument& handle) {
  return handle.DocID() == 0 ? -1 : handle.DocID();
}

// A permission call on a document: the connection's server is asked with its session, the
// document's server id and its GUID. A missing connection, document or `arg` is 2.
template <class Arg>
SDKErrorCode CallForDocument(const char* name, void* connection, void* document, Arg arg,
                             SDKErrorCode (DVWindowsOnlineServer::*call)(const char16_t*, int64_t,
                                                                         const char16_t*, Arg)) {
  return dv::GuardExport(name, [&]() -> SDKErrorCode {
    DVWindowsOnlineServerConnect* connect = dv::ConnectionWithServer(connection);
    auto* handle = static_cast<DVSecurityDocument*>(document);
    if (!connect || !handle || !arg) return LogErrorCode(name, __LINE__, SDK_INVALID_ARGUMENT);
    return (connect->GetServer()->*call)(connect->GetSessionId(), ServerDocId(*handle),
                                         handle->GUID(), arg);
  });
}

}  // namespace

namespace dv {

SDKErrorCode ReadOfflineKeysBuffer(const char* buffer, int64_t size, Json::Value* keys) {
  // The size is signed, so it is tested before the cast below, which would turn -1 into a huge
  // length.
  if (!buffer || size <= 0) return SDK_MALFORMED_SERVER_ANSWER;
  std::string text(buffer, static_cast<size_t>(size));
  const ScopedWipe<std::string> wipe(&text);
  // Drops one NUL at most: the three bytes of "{}" with its terminator become "{}", while a second
  // NUL would stay in the text given to the parser.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  Json::Value parsed;
  if (!ParseJsonText(text, &parsed) || !parsed.isObject()) return SDK_MALFORMED_SERVER_ANSWER;
  keys->swap(parsed);
  return SDK_SUCCESS;
}

// The server's keys go in as nested JSON and the chip's keys as one string. With crypt type 1,
// server keys {"a":"b"} and chip keys "k", the text is
// {"crypt_type":1,"nimb_keys":{"a":"b"},"version":1,"xdja_keys":"k"}.
SDKErrorCode OfflineKeyBundleText(int32_t crypt_type, const Json::Value& nimb_keys,
                                  const std::string* xdja_keys, std::string* text) {
  Json::Value bundle(Json::objectValue);
  bundle["crypt_type"] = crypt_type;
  bundle["nimb_keys"] = nimb_keys;
  bundle["version"] = 1;
  if (xdja_keys) bundle["xdja_keys"] = *xdja_keys;
  std::string made = CompactJsonText(bundle);
  // The bundle always has members, so an empty text can only mean that writing it failed.
  if (made.empty()) return SDK_OUT_OF_MEMORY;
  text->swap(made);
  return SDK_SUCCESS;
}

SDKErrorCode GetOfflineDocsKeyWith(void* connection, int64_t user_id, const char16_t* extra,
                                   const OfflineKeyExporter& exporter, char** out, uint64_t* size) {
  static const char kName[] = "DVGetOfflineDocsKey";
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    DVWindowsOnlineServerConnect* connect = dv::ConnectionWithServer(connection);
    if (!connect || !out || !size) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    const int32_t crypt_type = GetSDKConfig().crypt_type;
    std::string chip_keys;
    const ScopedWipe<std::string> wipe_chip_keys(&chip_keys);
    if (crypt_type == 1) {
      const SDKErrorCode code = ExportChipKeys(extra, exporter, &chip_keys);
      if (code != SDK_SUCCESS) return code;
    }
    char* raw = nullptr;
    int64_t raw_size = 0;
    const SDKErrorCode fetched =
        connect->GetServer()->GetOfflineDocsKey(connect->GetSessionId(), user_id, &raw, &raw_size);
    std::unique_ptr<char, CharFree> answer(raw);
    if (fetched != SDK_SUCCESS) return fetched;
    Json::Value keys;
    const SDKErrorCode read = ReadOfflineKeysBuffer(answer.get(), raw_size, &keys);
    if (answer) OPENSSL_cleanse(answer.get(), static_cast<size_t>(raw_size));
    answer.reset();
    if (read != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, read);
    std::string text;
    const ScopedWipe<std::string> wipe_text(&text);
    const SDKErrorCode built =
        OfflineKeyBundleText(crypt_type, keys, crypt_type == 1 ? &chip_keys : nullptr, &text);
    if (built != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, built);
    Bytes cipher;
    const SDKErrorCode enciphered = EncipherBundle(text, &cipher);
    if (enciphered != SDK_SUCCESS) return enciphered;
    if (cipher.empty() || cipher.size() > static_cast<size_t>(INT32_MAX)) {
      return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
    }
    char* copy = DVAllocatechar(static_cast<int32_t>(cipher.size()),
                                reinterpret_cast<const char*>(cipher.data()));
    if (!copy) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
    *out = copy;
    *size = cipher.size();
    return SDK_SUCCESS;
  });
}

}  // namespace dv

// The caller owns the new, empty set and gives it back through DVReleasePointer. On an error *out
// is not written.
SDKErrorCode DVCreateDocumentPermissions(IDVDocumentPermissions** out) {
  static const char kName[] = "DVCreateDocumentPermissions";
  FuncTracer tracer(kName, __LINE__);
  if (!out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  IDVDocumentPermissions* made = new (std::nothrow) DVDocumentPermissions();
  if (!made) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  *out = made;
  return SDK_SUCCESS;
}

// The set is handed over before the text is read. A malformed text therefore returns an error and
// still leaves the host a set to release; after a null argument or a failed allocation *out is not
// written.
SDKErrorCode DVDocumentPermissionsFromString(const char16_t* json, IDVDocumentPermissions** out) {
  static const char kName[] = "DVDocumentPermissionsFromString";
  FuncTracer tracer(kName, __LINE__);
  if (!json || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  DVDocumentPermissions* set = new (std::nothrow) DVDocumentPermissions();
  if (!set) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  *out = set;  // the host's from here on, whatever the text holds
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    Json::Value root;
    if (!dv::ParseJsonText(WideToUtf8(json), &root)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    const int32_t code = _ConstructDocPermission(root, set);
    // Entries read before the failure are dropped, so the host does not receive half of a
    // permission list along with the error.
    if (code != SDK_SUCCESS) set->Clear();
    return LogErrorCode(kName, __LINE__, code);
  });
}

// Builds the JSON object first and writes *out only in the final copy, so a failed conversion or
// an empty text leaves it alone.
SDKErrorCode DVDocumentPermissionsToString(IDVDocumentPermissions* permissions, char16_t** out) {
  static const char kName[] = "DVDocumentPermissionsToString";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    if (!permissions || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    Json::Value root(Json::objectValue);
    const int32_t code = _DocPermissionToJson(permissions, root);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    const std::string text = dv::CompactJsonText(root);
    if (text.empty()) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
    return LogErrorCode(kName, __LINE__, dv::CopyTextToWide(text, out));
  });
}

// Null is allowed, since delete ignores it. The pointer must not be used afterwards.
void DVReleasePointer(IDVDocumentPermissions* permissions) {
  FuncTracer tracer("DVReleasePointer", __LINE__);
  delete permissions;
}

SDKErrorCode DVFetchDocumentPermissions(void* connection, void* document,
                                        IDVDocumentPermissions** out) {
  static const char kName[] = "DVFetchDocumentPermissions";
  FuncTracer tracer(kName, __LINE__);
  return CallForDocument(kName, connection, document, out,
                         &DVWindowsOnlineServer::FetchPermissions);
}

SDKErrorCode DVFethcMyPermissions(void* connection, void* document, tagDVDocumentPermission* out) {
  static const char kName[] = "DVFethcMyPermissions";
  FuncTracer tracer(kName, __LINE__);
  return CallForDocument(kName, connection, document, out,
                         &DVWindowsOnlineServer::FetchMyPermission);
}

SDKErrorCode DVPushDocumentPermissions(void* connection, void* document,
                                       IDVDocumentPermissions* permissions) {
  static const char kName[] = "DVPushDocumentPermissions";
  FuncTracer tracer(kName, __LINE__);
  return CallForDocument(kName, connection, document, permissions,
                         &DVWindowsOnlineServer::PushPermissions);
}

// Binds the shared body to the real key-distribution client. The tracer sits here, so calling
// GetOfflineDocsKeyWith directly gives no trace of the export.
SDKErrorCode DVGetOfflineDocsKey(void* connection, int64_t user_id, const char16_t* extra,
                                 char** out, uint64_t* size) {
  FuncTracer tracer("DVGetOfflineDocsKey", __LINE__);
  return dv::GetOfflineDocsKeyWith(
      connection, user_id, extra,
      [](const std::string& session_id, const std::string& chip_id, std::string* key) {
        // The client instance is looked up inside the lambda, so this call does not touch it
        // unless the crypt type is 1.
        return XKdcCryptClient::GetInstance().GetOfflineDocsKey(session_id, chip_id, key);
      },
      out, size);
}
