// Binding of the U-key certificate middleware and its SOF entry points, through which the
// USB-key manager generates keys, logs in and enciphers content on the key. The middleware's
// file is named by the deployment setting "vendor_library_paths" member "ukey" and is loaded
// only when its detached signature verifies and names the signer of "vendor_signer_names"
// member "ukey". The table itself has no lock; the manager serialises its calls.
#ifndef DVSECDOC_DEVICES_SOF_LIB_H_
#define DVSECDOC_DEVICES_SOF_LIB_H_

#include <cstdint>
#include <string>

#include "dvsecdoc/com.h"

// One U-key user as the middleware lists it. Only the leading certificate identifier is
// read; the middleware may place more after it.
struct SofUserInfo {
  char* cert_id;  // zero-terminated, owned by the middleware
};

// The users that SOF_GetUserListEx fills in and FreeUserInfo releases (both the middleware's
// memory). `count` and `entries` are the middleware's word and are checked before use.
struct SofUserList {
  int count = 0;
  SofUserInfo* entries = nullptr;
};

// The algorithm identifier of SM4 in ECB mode that SOF_SetEncryptMethod receives.
inline constexpr int kSofSm4Ecb = 0x401;

// The device-event callback that SOF_InitializeEx registers: the context given there and an
// event code of the middleware's, which the library does not read.
using SofEventCallback = void (*)(void* context, int event);

// The twelve entry points (C names "SOF_InitializeEx" ... "SOF_ValidateCert"). Every one
// answers 0 for success.
using SofInitializeExFn = int (*)(void** application, SofEventCallback callback, void* context);
using SofFinalizeFn = int (*)(void* application);
using SofGetUserListExFn = int (*)(void* application, SofUserList* list);
using SofFreeUserInfoFn = int (*)(void* application, SofUserList* list);
using SofGetPinRetryCountFn = int (*)(void* application, const char* cert_id, int* retries);
using SofSetEncryptMethodFn = int (*)(void* application, int algorithm);
using SofSymCryptDataFn = int (*)(void* application, const uint8_t* key, int key_length,
                                  const uint8_t* input, int input_length, uint8_t* output,
                                  int* output_length);
using SofLoginFn = int (*)(void* application, const char* cert_id, const char* pin);
using SofGenRandomFn = int (*)(void* application, int length, uint8_t* buffer);
using SofExportUserCertFn = int (*)(void* application, const char* cert_id, uint8_t* buffer,
                                    int* length);
using SofValidateCertFn = int (*)(void* application, const uint8_t* cert, int length);

class XSofLib {
 public:
  // The process's table, loaded on first call from FindSofLibraryPath. Borrowed for the life
  // of the process: neither the table nor the middleware is unloaded at exit, and
  // SOF_Finalize is never called.
  static XSofLib& GetInstance();

  // An empty table, not ready (the process uses GetInstance).
  XSofLib() = default;
  // Drops the module's reference (its code stays mapped); the table is then not ready.
  ~XSofLib();
  XSofLib(const XSofLib&) = delete;
  XSofLib& operator=(const XSofLib&) = delete;

  // Loads the middleware at `path` when no module is held yet: only when the file's
  // signature verifies and its signer's name equals the deployment's "vendor_signer_names"
  // member "ukey" (which must be UTF-8 and not empty); what is loaded is the file opened for
  // that check. Ready only when all twelve names resolve.
  void Load(const std::u16string& path);
  bool ready() const { return ready_; }

  // The entry points. Each answers -1 without calling anything when the table is not ready,
  // else the middleware's answer.
  int InitializeEx(void** application, SofEventCallback callback, void* context);
  int SetEncryptMethod(void* application, int algorithm);
  int GetUserListEx(void* application, SofUserList* list);
  int FreeUserInfo(void* application, SofUserList* list);
  int GetPinRetryCount(void* application, const char* cert_id, int* retries);
  int ExportUserCert(void* application, const char* cert_id, uint8_t* buffer, int* length);
  int ValidateCert(void* application, const uint8_t* cert, int length);
  int Login(void* application, const char* cert_id, const char* pin);
  int GenRandom(void* application, int length, uint8_t* buffer);
  int SymEncryptData(void* application, const uint8_t* key, int key_length, const uint8_t* input,
                     int input_length, uint8_t* output, int* output_length);
  int SymDecryptData(void* application, const uint8_t* key, int key_length, const uint8_t* input,
                     int input_length, uint8_t* output, int* output_length);

 private:
  bool Resolve();

  HMODULE module_ = nullptr;
  bool ready_ = false;
  // Entry addresses, each called as the entry point's type above. SOF_Finalize is resolved,
  // because the table needs it, but never called.
  void* initialize_ex_ = nullptr;
  void* get_user_list_ex_ = nullptr;
  void* free_user_info_ = nullptr;
  void* get_pin_retry_count_ = nullptr;
  void* set_encrypt_method_ = nullptr;
  void* sym_encrypt_data_ = nullptr;
  void* sym_decrypt_data_ = nullptr;
  void* login_ = nullptr;
  void* gen_random_ = nullptr;
  void* export_user_cert_ = nullptr;
  void* validate_cert_ = nullptr;
};

// Writes into *path the middleware's file from the deployment setting "vendor_library_paths"
// member "ukey". The path is left empty (the middleware counts as missing) when the setting
// is missing, empty or not an absolute path: a name is never looked up on the loader's
// search path or against the working folder.
void FindSofLibraryPath(std::u16string* path);

#endif  // DVSECDOC_DEVICES_SOF_LIB_H_
