#include "devices/sof_lib.h"

#include <exception>

#include "devices/file_signer.h"
#include "devices/vendor_entries.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/dyn_library.h"

namespace {

constexpr char kVendor[] = "ukey";

// True when the signature beside `path` over the bytes of the open file `fd` names the
// deployment's signer of the middleware. An empty expected name would accept a certificate
// without a common name, so it accepts nothing; nor does a setting that is no UTF-8, which
// converts to the same empty text.
bool SignedByVendor(int fd, const std::u16string& path) {
  try {
    std::string setting;
    if (!GetDeploymentMemberString("vendor_signer_names", kVendor, &setting)) return false;
    const std::u16string expected = Utf8ToWide(setting);
    if (expected.empty()) return false;
    std::u16string signer;
    return GetDescriptorSignerName(fd, path, &signer) && signer == expected;
  } catch (const std::exception&) {
    return false;  // out of memory while comparing names: not loaded
  }
}

}  // namespace

XSofLib& XSofLib::GetInstance() {
  // Never destroyed: the middleware's own threads may deliver events, which reach the table
  // through the manager, while the process exits.
  static NoDestructor<XSofLib> table;
  static const bool loaded = [] {
    try {
      std::u16string path;
      FindSofLibraryPath(&path);
      table->Load(path);
    } catch (const std::exception&) {
      // No memory for the path: the table stays not ready.
    }
    return true;
  }();
  static_cast<void>(loaded);
  return *table;
}

XSofLib::~XSofLib() {
  // The middleware is never finalised, and its code stays mapped. Later calls answer -1.
  ready_ = false;
  // The entry pointers keep their old addresses after this; ready_, cleared first, is what stops
  // the forwarders from using them.
  DynFreeLibrary(module_);
  module_ = nullptr;
}

void XSofLib::Load(const std::u16string& path) {
  if (module_ || path.empty()) return;
  module_ = DynLoadCheckedLibrary(path.c_str(), [&](int fd) { return SignedByVendor(fd, path); });
  if (module_) ready_ = Resolve();
}

bool XSofLib::Resolve() {
  const VendorEntry table[] = {
      {"SOF_InitializeEx", &initialize_ex_},
      {"SOF_Finalize", nullptr},
      {"SOF_SetEncryptMethod", &set_encrypt_method_},
      {"SOF_SymEncryptData", &sym_encrypt_data_},
      {"SOF_SymDecryptData", &sym_decrypt_data_},
      {"SOF_GenRandom", &gen_random_},
      {"SOF_Login", &login_},
      {"SOF_GetUserListEx", &get_user_list_ex_},
      {"FreeUserInfo", &free_user_info_},
      {"SOF_GetPinRetryCount", &get_pin_retry_count_},
      {"SOF_ExportUserCert", &export_user_cert_},
      {"SOF_ValidateCert", &validate_cert_},
  };
  return ResolveVendorEntries(module_, table);
}

int XSofLib::InitializeEx(void** application, SofEventCallback callback, void* context) {
  return CallVendorEntry<SofInitializeExFn>(ready_, initialize_ex_, -1, application, callback,
                                            context);
}

int XSofLib::SetEncryptMethod(void* application, int algorithm) {
  return CallVendorEntry<SofSetEncryptMethodFn>(ready_, set_encrypt_method_, -1, application,
                                                algorithm);
}

int XSofLib::GetUserListEx(void* application, SofUserList* list) {
  return CallVendorEntry<SofGetUserListExFn>(ready_, get_user_list_ex_, -1, application, list);
}

int XSofLib::FreeUserInfo(void* application, SofUserList* list) {
  return CallVendorEntry<SofFreeUserInfoFn>(ready_, free_user_info_, -1, application, list);
}

int XSofLib::GetPinRetryCount(void* application, const char* cert_id, int* retries) {
  return CallVendorEntry<SofGetPinRetryCountFn>(ready_, get_pin_retry_count_, -1, application,
                                                cert_id, retries);
}

int XSofLib::ExportUserCert(void* application, const char* cert_id, uint8_t* buffer, int* length) {
  return CallVendorEntry<SofExportUserCertFn>(ready_, export_user_cert_, -1, application, cert_id,
                                              buffer, length);
}

int XSofLib::ValidateCert(void* application, const uint8_t* cert, int length) {
  return CallVendorEntry<SofValidateCertFn>(ready_, validate_cert_, -1, application, cert, length);
}

int XSofLib::Login(void* application, const char* cert_id, const char* pin) {
  return CallVendorEntry<SofLoginFn>(ready_, login_, -1, application, cert_id, pin);
}

int XSofLib::GenRandom(void* application, int length, uint8_t* buffer) {
  return CallVendorEntry<SofGenRandomFn>(ready_, gen_random_, -1, application, length, buffer);
}

int XSofLib::SymEncryptData(void* application, const uint8_t* key, int key_length,
                            const uint8_t* input, int input_length, uint8_t* output,
                            int* output_length) {
  return CallVendorEntry<SofSymCryptDataFn>(ready_, sym_encrypt_data_, -1, application, key,
                                            key_length, input, input_length, output, output_length);
}

int XSofLib::SymDecryptData(void* application, const uint8_t* key, int key_length,
                            const uint8_t* input, int input_length, uint8_t* output,
                            int* output_length) {
  return CallVendorEntry<SofSymCryptDataFn>(ready_, sym_decrypt_data_, -1, application, key,
                                            key_length, input, input_length, output, output_length);
}

void FindSofLibraryPath(std::u16string* path) {
  // Cleared first so that each early return leaves the empty path, which Load takes as nothing to
  // load.
  path->clear();
  std::string setting;
  if (!GetDeploymentMemberString("vendor_library_paths", kVendor, &setting)) return;
  // "ukey.so" and "./ukey.so" both fail on their first character. An embedded zero would end the
  // path early at Load's c_str(), so the file opened would not be the one named.
  if (setting.empty() || setting[0] != '/' || setting.find('\0') != std::string::npos) return;
  *path = Utf8ToWide(setting);
}
