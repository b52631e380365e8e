#include "devices/sm9_lib.h"

#include <cerrno>
#include <exception>
#include <utility>

#include "crypto/golden_key.h"
#include "devices/vendor_entries.h"
#include "foundation/conversions.h"
#include "foundation/dyn_library.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"

namespace {

constexpr char kLibraryName[] = "libgm.so";
// The log has always shown this line number with the load failure.
constexpr int32_t kLoadFailureLine = 160;

}  // namespace

XSM9Lib& XSM9Lib::GetInstance() {
  // Never destroyed, so the library is not unloaded at exit under a thread of its own.
  static NoDestructor<XSM9Lib> instance(GetCurrentModuleDirUtf8() + kLibraryName);
  instance->init();
  return *instance;
}

XSM9Lib::XSM9Lib(std::string path) : path_(std::move(path)) {}

XSM9Lib::~XSM9Lib() {
  keys_.clear();
  DynFreeLibrary(module_);
}

void XSM9Lib::init() {
  if (tried_) return;
  tried_ = true;
  const std::u16string path = Utf8ToWide(path_);
  errno = 0;
  module_ = DynLoadLibrary(path.c_str());
  if (!module_) {
    const int code = errno;
    LogMessage(kLogDebug, "XSM9Lib::init", kLoadFailureLine,
               "Lode sm9 failed! code: " + std::to_string(code) + "\n");
    return;
  }
  const VendorEntry table[] = {
      {"SM9Encrypt", nullptr},
      {"SM9Decrypt", &decrypt_},
      {"FreeKey", nullptr},
      {"GetPublicKeyFromDer", nullptr},
      {"GetPrivateKeyFromDer", &private_key_},
  };
  ready_ = ResolveVendorEntries(module_, table);
}

void* XSM9Lib::GetPrivateKey(const uint8_t* der, int length) {
  if (!ready_ || (!der && length != 0) || length < 0) return nullptr;
  WipingBytes bytes(der, der + length);
  auto found = keys_.find(bytes);
  if (found != keys_.end()) return found->second;
  void* handle = reinterpret_cast<GetPrivateKeyFromDerFn>(private_key_)(der, length);
  keys_.emplace(std::move(bytes), handle);
  return handle;
}

int XSM9Lib::SM9Decrypt(void* key, const uint8_t* input, int input_length, uint8_t* output,
                        int* output_length) {
  return CallVendorEntry<SM9DecryptFn>(ready_, decrypt_, 0, key, input, input_length, output,
                                       output_length);
}

int Sm9DecryptWithKeyDer(const uint8_t* key, int key_length, const uint8_t* input, int input_length,
                         uint8_t* output, int* output_length) {
  if (!output_length || *output_length < 0 || input_length < 0) return 0;
  if ((!input && input_length > 0) || (!output && *output_length > 0)) return 0;
  try {
    XSM9Lib& library = XSM9Lib::GetInstance();
    void* handle = library.GetPrivateKey(key, key_length);  // copies the key: may throw
    if (!handle) return 0;
    // The capacity is saved because the call overwrites *output_length. With a capacity of 64 and
    // a reported length of 80, the result is 0 although the library answered success;
    // *output_length then still holds 80, so callers must test the result before using it.
    const int size = *output_length;
    const int ok = library.SM9Decrypt(handle, input, input_length, output, output_length);
    if (ok != 0 && (*output_length < 0 || *output_length > size)) return 0;
    return ok;
  } catch (const std::exception&) {
    return 0;
  }
}

// Only the function's address is handed over here; the library is loaded when the first decryption
// reaches GetInstance.
void InstallSm9Binding() { SetSm9DecryptFunction(&Sm9DecryptWithKeyDer); }
