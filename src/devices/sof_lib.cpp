#include "devices/sof_lib.h"

#include <exception>

#include "devices/file_signer.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/dyn_library.h"

namespace {

constexpr char kVendor[] = "ukey";

template <typename Fn>
bool ResolveName(HMODULE module, const char* name, Fn* entry) {
  *entry = reinterpret_cast<Fn>(DynGetProcAddress(module, name));
  return *entry != nullptr;
}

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
  DynFreeLibrary(module_);
  module_ = nullptr;
}

void XSofLib::Load(const std::u16string& path) {
  if (module_ || path.empty()) return;
  module_ = DynLoadCheckedLibrary(path.c_str(), [&](int fd) { return SignedByVendor(fd, path); });
  if (module_) ready_ = Resolve();
}

bool XSofLib::Resolve() {
  return ResolveName(module_, "SOF_InitializeEx", &initialize_ex_) &&
         ResolveName(module_, "SOF_Finalize", &finalize_) &&
         ResolveName(module_, "SOF_SetEncryptMethod", &set_encrypt_method_) &&
         ResolveName(module_, "SOF_SymEncryptData", &sym_encrypt_data_) &&
         ResolveName(module_, "SOF_SymDecryptData", &sym_decrypt_data_) &&
         ResolveName(module_, "SOF_GenRandom", &gen_random_) &&
         ResolveName(module_, "SOF_Login", &login_) &&
         ResolveName(module_, "SOF_GetUserListEx", &get_user_list_ex_) &&
         ResolveName(module_, "FreeUserInfo", &free_user_info_) &&
         ResolveName(module_, "SOF_GetPinRetryCount", &get_pin_retry_count_) &&
         ResolveName(module_, "SOF_ExportUserCert", &export_user_cert_) &&
         ResolveName(module_, "SOF_ValidateCert", &validate_cert_);
}

int XSofLib::InitializeEx(void** application, SofEventCallback callback, void* context) {
  return ready_ ? initialize_ex_(application, callback, context) : -1;
}

int XSofLib::SetEncryptMethod(void* application, int algorithm) {
  return ready_ ? set_encrypt_method_(application, algorithm) : -1;
}

int XSofLib::GetUserListEx(void* application, SofUserList* list) {
  return ready_ ? get_user_list_ex_(application, list) : -1;
}

int XSofLib::FreeUserInfo(void* application, SofUserList* list) {
  return ready_ ? free_user_info_(application, list) : -1;
}

int XSofLib::GetPinRetryCount(void* application, const char* cert_id, int* retries) {
  return ready_ ? get_pin_retry_count_(application, cert_id, retries) : -1;
}

int XSofLib::ExportUserCert(void* application, const char* cert_id, uint8_t* buffer, int* length) {
  return ready_ ? export_user_cert_(application, cert_id, buffer, length) : -1;
}

int XSofLib::ValidateCert(void* application, const uint8_t* cert, int length) {
  return ready_ ? validate_cert_(application, cert, length) : -1;
}

int XSofLib::Login(void* application, const char* cert_id, const char* pin) {
  return ready_ ? login_(application, cert_id, pin) : -1;
}

int XSofLib::GenRandom(void* application, int length, uint8_t* buffer) {
  return ready_ ? gen_random_(application, length, buffer) : -1;
}

int XSofLib::SymEncryptData(void* application, const uint8_t* key, int key_length,
                            const uint8_t* input, int input_length, uint8_t* output,
                            int* output_length) {
  return ready_ ? sym_encrypt_data_(application, key, key_length, input, input_length, output,
                                    output_length)
                : -1;
}

int XSofLib::SymDecryptData(void* application, const uint8_t* key, int key_length,
                            const uint8_t* input, int input_length, uint8_t* output,
                            int* output_length) {
  return ready_ ? sym_decrypt_data_(application, key, key_length, input, input_length, output,
                                    output_length)
                : -1;
}

void FindSofLibraryPath(std::u16string* path) {
  path->clear();
  std::string setting;
  if (!GetDeploymentMemberString("vendor_library_paths", kVendor, &setting)) return;
  if (setting.empty() || setting[0] != '/' || setting.find('\0') != std::string::npos) return;
  *path = Utf8ToWide(setting);
}
