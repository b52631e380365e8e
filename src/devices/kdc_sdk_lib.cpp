#include "devices/kdc_sdk_lib.h"

#include <utility>

#include "devices/file_signer.h"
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

// Entry addresses in resolution order; `unused` are the names resolved only for readiness.
struct XKdcSdkLib::Entries {
  RegMonitorFn reg_ukey_monitor = nullptr;
  RegMonitorFn reg_service_monitor = nullptr;
  FreeBufferFn free_buffer = nullptr;
  VerifyPinFn verify_pin = nullptr;
  GetChallengeFn get_challenge = nullptr;
  InitSdkFn init_sdk = nullptr;
  NoArgumentFn release = nullptr;
  EncryptFn encrypt = nullptr;
  DecryptFn decrypt = nullptr;
  NoArgumentFn release_offline = nullptr;
  ExportKeyFn export_key = nullptr;
  void* unused[13] = {};

  // Resolves the 24 names in the SDK's order; false at the first missing one.
  bool Resolve(HMODULE module) {
    int next_unused = 0;
    auto skip = [&](const char* name) {
      return DynGetProcAddress(module, name, &unused[next_unused++]) != nullptr;
    };
    return Bind(module, "XdjaKdc_RegUKeyStatusRealTimeMonitor", &reg_ukey_monitor) &&
           skip("XdjaKdc_UnRegUKeyStatusRealTimeMonitor") &&
           Bind(module, "XdjaKdc_RegSrvStatusRealTimeMonitor", &reg_service_monitor) &&
           skip("XdjaKdc_UnRegSrvStatusRealTimeMonitor") &&
           Bind(module, "XdjaKdc_FreeBuffer", &free_buffer) &&
           Bind(module, "XdjaKdc_VerifyPIN", &verify_pin) &&
           Bind(module, "XdjaKdc_GetChallenge", &get_challenge) &&
           Bind(module, "XdjaKdc_InitSDK", &init_sdk) &&
           Bind(module, "XdjaKdc_Release", &release) && skip("XdjaKdc_Refresh") &&
           Bind(module, "XdjaKdc_EncryptData_Ex", &encrypt) &&
           Bind(module, "XdjaKdc_DecryptData_Ex", &decrypt) && skip("XdjaKdc_ClearCacheData") &&
           skip("XdjaKdc_CacheSessionKey") && skip("XdjaKdc_InitSDK_OffLine") &&
           Bind(module, "XdjaKdc_Release_OffLine", &release_offline) &&
           skip("XdjaKdc_EncryptData_OffLine_Ex") && skip("XdjaKdc_DecryptData_OffLine_Ex") &&
           skip("XdjaKdc_EncryptFile_Ex") && skip("XdjaKdc_DecryptFile_Ex") &&
           skip("XdjaKdc_EncryptFile_OffLine_Ex") && skip("XdjaKdc_DecryptFile_OffLine_Ex") &&
           Bind(module, "XdjaKdc_ExportKey", &export_key) && skip("XdjaKdc_ImportKey_OffLine");
  }

  template <typename Fn>
  static bool Bind(HMODULE module, const char* name, Fn* entry) {
    *entry = reinterpret_cast<Fn>(DynGetProcAddress(module, name));
    return *entry != nullptr;
  }
};

void KdcBufferGuard::Reset() {
  if (buffer_ && sdk_) sdk_->FreeBuffer(buffer_);
  buffer_ = nullptr;
}

std::string KdcSdkLibraryPath() {
  std::string configured;
  if (!GetDeploymentMemberString("vendor_library_paths", "kdc", &configured)) configured.clear();
  if (configured.empty()) configured = kDefaultLibrary;
  if (configured[0] == '/') return configured;
  return GetCurrentModuleDirUtf8() + configured;
}

namespace {

std::string KdcSignerName() {
  std::string signer;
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
  const size_t slash = path_.rfind('/');
  return slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
}

bool XKdcSdkLib::IsSignedByVendor(const std::string& path) const {
  if (signer_.empty()) return false;
  const std::u16string expected = Utf8ToWide(signer_);
  std::u16string name;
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
  return ready_ ? entries_->reg_ukey_monitor(callback, context) : -1;
}

int XKdcSdkLib::RegSrvStatusRealTimeMonitor(KdcStatusCallback callback, void* context) {
  return ready_ ? entries_->reg_service_monitor(callback, context) : -1;
}

int XKdcSdkLib::FreeBuffer(KdcBuffer* buffer) {
  if (!ready_ || !buffer) return -1;
  return entries_->free_buffer(buffer);
}

int XKdcSdkLib::VerifyPIN(const char* pin, int pin_length, int* out) {
  return ready_ ? entries_->verify_pin(pin, pin_length, out) : -1;
}

int XKdcSdkLib::GetChallenge(int flag, const char* token_path, KdcBuffer** challenge) {
  return ready_ ? entries_->get_challenge(flag, token_path, challenge) : -1;
}

int XKdcSdkLib::InitSDK(const char* answer, const char* index, const char* user_id, int* out) {
  return ready_ ? entries_->init_sdk(answer, index, user_id, out) : -1;
}

int XKdcSdkLib::Release() { return ready_ ? entries_->release() : -1; }

int XKdcSdkLib::EncryptData_Ex(const char* session_id, const uint8_t* data, int length,
                               KdcBuffer** cipher, KdcBuffer** key) {
  return ready_ ? entries_->encrypt(session_id, data, length, cipher, key) : -1;
}

int XKdcSdkLib::DecryptData_Ex(const char* session_id, const char* key, int key_length,
                               const uint8_t* data, int length, KdcBuffer** plain) {
  return ready_ ? entries_->decrypt(session_id, key, key_length, data, length, plain) : -1;
}

int XKdcSdkLib::Release_OffLine() { return ready_ ? entries_->release_offline() : -1; }

int XKdcSdkLib::ExportKey(const char* session_id, const char* chip_id, char* buffer, int* length) {
  return ready_ ? entries_->export_key(session_id, chip_id, buffer, length) : -1;
}
