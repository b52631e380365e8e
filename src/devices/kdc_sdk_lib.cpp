#include "devices/kdc_sdk_lib.h"

#include <utility>

#include "devices/file_signer.h"
#include "devices/vendor_entries.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/dyn_library.h"
#include "foundation/system_info.h"

namespace {

constexpr char kDefaultLibrary[] = "xdja/soc_kdc_sdk.so";

using RegMonitorFn = int (*)(KdcStatusCallback, void*);
using FreeBufferFn = int (*)(KdcBuffer*);
using VerifyPinFn = int (*)(const char*, int, int*);
using GetChallengeFn = int (*)(int, const char*, KdcBuffer**);
using InitSdkFn = int (*)(const char*, const char*, const char*, int*);
using NoArgumentFn = int (*)();
using EncryptFn = int (*)(const char*, const uint8_t*, int, KdcBuffer**, KdcBuffer**);
using DecryptFn = int (*)(const char*, const char*, int, const uint8_t*, int, KdcBuffer**);
using ExportKeyFn = int (*)(const char*, const char*, char*, int*);

}  // namespace

// Entry addresses of the entries the library calls; the other names are resolved only for
// readiness.
struct XKdcSdkLib::Entries {
  void* reg_ukey_monitor = nullptr;
  void* reg_service_monitor = nullptr;
  void* free_buffer = nullptr;
  void* verify_pin = nullptr;
  void* get_challenge = nullptr;
  void* init_sdk = nullptr;
  void* release = nullptr;
  void* encrypt = nullptr;
  void* decrypt = nullptr;
  void* release_offline = nullptr;
  void* export_key = nullptr;

  // Resolves the 24 names in the SDK's order; false at the first missing one.
  bool Resolve(HMODULE module) {
    const VendorEntry table[] = {
        {"XdjaKdc_RegUKeyStatusRealTimeMonitor", &reg_ukey_monitor},
        {"XdjaKdc_UnRegUKeyStatusRealTimeMonitor", nullptr},
        {"XdjaKdc_RegSrvStatusRealTimeMonitor", &reg_service_monitor},
        {"XdjaKdc_UnRegSrvStatusRealTimeMonitor", nullptr},
        {"XdjaKdc_FreeBuffer", &free_buffer},
        {"XdjaKdc_VerifyPIN", &verify_pin},
        {"XdjaKdc_GetChallenge", &get_challenge},
        {"XdjaKdc_InitSDK", &init_sdk},
        {"XdjaKdc_Release", &release},
        {"XdjaKdc_Refresh", nullptr},
        {"XdjaKdc_EncryptData_Ex", &encrypt},
        {"XdjaKdc_DecryptData_Ex", &decrypt},
        {"XdjaKdc_ClearCacheData", nullptr},
        {"XdjaKdc_CacheSessionKey", nullptr},
        {"XdjaKdc_InitSDK_OffLine", nullptr},
        {"XdjaKdc_Release_OffLine", &release_offline},
        {"XdjaKdc_EncryptData_OffLine_Ex", nullptr},
        {"XdjaKdc_DecryptData_OffLine_Ex", nullptr},
        {"XdjaKdc_EncryptFile_Ex", nullptr},
        {"XdjaKdc_DecryptFile_Ex", nullptr},
        {"XdjaKdc_EncryptFile_OffLine_Ex", nullptr},
        {"XdjaKdc_DecryptFile_OffLine_Ex", nullptr},
        {"XdjaKdc_ExportKey", &export_key},
        {"XdjaKdc_ImportKey_OffLine", nullptr},
    };
    static_assert(sizeof(table) / sizeof(table[0]) == 24, "the SDK has 24 entry points");
    return ResolveVendorEntries(module, table);
  }
};

// Clearing the pointer is what makes a second Reset, or the destructor after a Reset, release
// nothing.
void KdcBufferGuard::Reset() {
  if (buffer_ && sdk_) sdk_->FreeBuffer(buffer_);
  buffer_ = nullptr;
}

std::string KdcSdkLibraryPath() {
  std::string configured;
  if (!GetDeploymentMemberString("vendor_library_paths", "kdc", &configured)) configured.clear();
  if (configured.empty()) configured = kDefaultLibrary;
  // Indexing is valid because the default has replaced an empty text by now. "/opt/a.so" is
  // returned unchanged, while "kdc/a.so" is appended to the module's folder, which must therefore
  // end in a slash.
  if (configured[0] == '/') return configured;
  return GetCurrentModuleDirUtf8() + configured;
}

namespace {

std::string KdcSignerName() {
  std::string signer;
  // A missing setting gives an empty signer, for which IsSignedByVendor refuses every file, so the
  // SDK is not loaded without a configured name.
  if (!GetDeploymentMemberString("vendor_signer_names", "kdc", &signer)) signer.clear();
  return signer;
}

}  // namespace

XKdcSdkLib& XKdcSdkLib::GetInstance() {
  // Never destroyed: the SDK's monitor threads may call back, and reach the table, while the
  // process exits.
  static NoDestructor<XKdcSdkLib> instance(KdcSdkLibraryPath(), KdcSignerName());
  // Loaded under the guard of a local static, so two threads making the first call
  // never see a table still being filled.
  static const bool loaded = (instance->Load(), true);
  static_cast<void>(loaded);
  return *instance;
}

XKdcSdkLib::XKdcSdkLib(std::string path, std::string signer)
    : path_(std::move(path)), signer_(std::move(signer)), entries_(std::make_unique<Entries>()) {}

XKdcSdkLib::~XKdcSdkLib() { DynFreeLibrary(module_); }

std::string XKdcSdkLib::Folder() const {
  // The slash is kept so that a file name can be appended directly: "/opt/xdja/a.so" gives
  // "/opt/xdja/".
  const size_t slash = path_.rfind('/');
  return slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
}

bool XKdcSdkLib::IsSignedByVendor(const std::string& path) const {
  if (signer_.empty()) return false;
  const std::u16string expected = Utf8ToWide(signer_);
  std::u16string name;
  // An empty expected name is refused again after conversion, so it can never equal an empty
  // signer name. The comparison is exact, including case.
  return !expected.empty() && GetFileSignerName(Utf8ToWide(path), &name) && name == expected;
}

bool XKdcSdkLib::IsSignedByVendor(int fd, const std::u16string& path) const {
  if (signer_.empty()) return false;
  const std::u16string expected = Utf8ToWide(signer_);
  std::u16string name;
  return !expected.empty() && GetDescriptorSignerName(fd, path, &name) && name == expected;
}

void XKdcSdkLib::Load() {
  if (tried_) return;
  tried_ = true;
  if (path_.find('/') == std::string::npos) return;
  const std::u16string path = Utf8ToWide(path_);
  module_ = DynLoadCheckedLibrary(path.c_str(), [&](int fd) { return IsSignedByVendor(fd, path); });
  if (!module_) return;
  ready_ = entries_->Resolve(module_);
}

int XKdcSdkLib::RegUKeyStatusRealTimeMonitor(KdcStatusCallback callback, void* context) {
  return CallVendorEntry<RegMonitorFn>(ready_, entries_->reg_ukey_monitor, -1, callback, context);
}

int XKdcSdkLib::RegSrvStatusRealTimeMonitor(KdcStatusCallback callback, void* context) {
  return CallVendorEntry<RegMonitorFn>(ready_, entries_->reg_service_monitor, -1, callback,
                                       context);
}

int XKdcSdkLib::FreeBuffer(KdcBuffer* buffer) {
  if (!buffer) return -1;
  return CallVendorEntry<FreeBufferFn>(ready_, entries_->free_buffer, -1, buffer);
}

int XKdcSdkLib::VerifyPIN(const char* pin, int pin_length, int* out) {
  return CallVendorEntry<VerifyPinFn>(ready_, entries_->verify_pin, -1, pin, pin_length, out);
}

int XKdcSdkLib::GetChallenge(int flag, const char* token_path, KdcBuffer** challenge) {
  return CallVendorEntry<GetChallengeFn>(ready_, entries_->get_challenge, -1, flag, token_path,
                                         challenge);
}

int XKdcSdkLib::InitSDK(const char* answer, const char* index, const char* user_id, int* out) {
  return CallVendorEntry<InitSdkFn>(ready_, entries_->init_sdk, -1, answer, index, user_id, out);
}

int XKdcSdkLib::Release() { return CallVendorEntry<NoArgumentFn>(ready_, entries_->release, -1); }

int XKdcSdkLib::EncryptData_Ex(const char* session_id, const uint8_t* data, int length,
                               KdcBuffer** cipher, KdcBuffer** key) {
  return CallVendorEntry<EncryptFn>(ready_, entries_->encrypt, -1, session_id, data, length, cipher,
                                    key);
}

int XKdcSdkLib::DecryptData_Ex(const char* session_id, const char* key, int key_length,
                               const uint8_t* data, int length, KdcBuffer** plain) {
  return CallVendorEntry<DecryptFn>(ready_, entries_->decrypt, -1, session_id, key, key_length,
                                    data, length, plain);
}

int XKdcSdkLib::Release_OffLine() {
  return CallVendorEntry<NoArgumentFn>(ready_, entries_->release_offline, -1);
}

int XKdcSdkLib::ExportKey(const char* session_id, const char* chip_id, char* buffer, int* length) {
  return CallVendorEntry<ExportKeyFn>(ready_, entries_->export_key, -1, session_id, chip_id, buffer,
                                      length);
}
