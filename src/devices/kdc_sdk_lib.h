// Binding of the key-distribution service's SDK library, "xdja/soc_kdc_sdk.so" in the
// library's own folder unless the deployment's "vendor_library_paths" names another file.
// The library is loaded only when its detached signature verifies and names the signer of
// "vendor_signer_names" "kdc". Not thread-safe beyond what the SDK itself allows.
#ifndef DVSECDOC_DEVICES_KDC_SDK_LIB_H_
#define DVSECDOC_DEVICES_KDC_SDK_LIB_H_

#include <cstdint>
#include <memory>
#include <string>

#include "dvsecdoc/com.h"

// A buffer handed out by the SDK: the data and the byte length are each one pointer away.
// Every buffer the SDK returns is released exactly once with XdjaKdc_FreeBuffer.
struct KdcBuffer {
  uint8_t** data;
  uint32_t* length;
};

// The status monitors' callback: the SDK passes a pointer to the status code and the
// context it was registered with.
using KdcStatusCallback = int (*)(int* status, void* context);

class XKdcSdkLib;

// Holds one SDK buffer and releases it through the table when it goes out of scope.
class KdcBufferGuard {
 public:
  explicit KdcBufferGuard(XKdcSdkLib* sdk) : sdk_(sdk) {}
  ~KdcBufferGuard() { Reset(); }
  KdcBufferGuard(const KdcBufferGuard&) = delete;
  KdcBufferGuard& operator=(const KdcBufferGuard&) = delete;

  // Where the SDK stores the buffer; releases the one held before.
  KdcBuffer** Receive() {
    Reset();
    return &buffer_;
  }
  KdcBuffer* get() const { return buffer_; }
  // Releases the held buffer (if any) and clears the pointer.
  void Reset();

 private:
  XKdcSdkLib* sdk_;
  KdcBuffer* buffer_ = nullptr;
};

// The SDK's entry points, one table per process. Each member calls the entry of the same
// name with the "XdjaKdc_" prefix and answers its code, or -1 without calling anything when
// the table is not ready. Texts are narrow and zero-terminated; lengths are int.
class XKdcSdkLib {
 public:
  // The process's table, loaded on first call and kept, with its library, until the process
  // has ended: neither is unloaded at exit. A table that failed to load stays not ready for
  // the life of the process.
  static XKdcSdkLib& GetInstance();

  // A table for the file at `path` (UTF-8) whose signer must be `signer` (UTF-8; empty:
  // nothing is accepted), not yet loaded. The process uses GetInstance.
  XKdcSdkLib(std::string path, std::string signer);
  // Drops the module's reference; its code stays mapped (DynFreeLibrary).
  ~XKdcSdkLib();
  XKdcSdkLib(const XKdcSdkLib&) = delete;
  XKdcSdkLib& operator=(const XKdcSdkLib&) = delete;

  // Checks the signer of the opened file and loads that same file, then resolves the 24
  // names in order; later calls do nothing. Ready only when all resolve.
  void Load();
  bool IsReady() const { return ready_; }
  // The SDK file this table loads, and its folder (ending in "/"), which also holds the
  // service program and the token file.
  const std::string& path() const { return path_; }
  std::string Folder() const;
  // Whether the file at `path` (UTF-8) carries a valid signature of this table's signer.
  bool IsSignedByVendor(const std::string& path) const;

  // The entries the library calls. The other thirteen (the monitors' unregistration,
  // Refresh, the cache, offline and file entries, ImportKey_OffLine) are resolved, because
  // the table needs them all, but have no member: the library never calls them.
  int RegUKeyStatusRealTimeMonitor(KdcStatusCallback callback, void* context);
  int RegSrvStatusRealTimeMonitor(KdcStatusCallback callback, void* context);
  // Does nothing for a null buffer or a table that is not ready.
  int FreeBuffer(KdcBuffer* buffer);
  int VerifyPIN(const char* pin, int pin_length, int* out);
  int GetChallenge(int flag, const char* token_path, KdcBuffer** challenge);
  int InitSDK(const char* answer, const char* index, const char* user_id, int* out);
  int Release();
  int EncryptData_Ex(const char* session_id, const uint8_t* data, int length, KdcBuffer** cipher,
                     KdcBuffer** key);
  int DecryptData_Ex(const char* session_id, const char* key, int key_length, const uint8_t* data,
                     int length, KdcBuffer** plain);
  int Release_OffLine();
  // `*length` holds the buffer's size on entry and the key's length on return.
  int ExportKey(const char* session_id, const char* chip_id, char* buffer, int* length);

 private:
  struct Entries;
  // As IsSignedByVendor, for the bytes of the open file `fd` whose signature lies beside `path`.
  bool IsSignedByVendor(int fd, const std::u16string& path) const;

  std::string path_;
  std::string signer_;
  HMODULE module_ = nullptr;
  bool ready_ = false;
  bool tried_ = false;
  std::unique_ptr<Entries> entries_;
};

// The SDK file that GetInstance loads: the deployment's "vendor_library_paths" "kdc" (a
// relative path taken from the library's folder), or "xdja/soc_kdc_sdk.so" there when it
// is empty or missing.
std::string KdcSdkLibraryPath();

#endif  // DVSECDOC_DEVICES_KDC_SDK_LIB_H_
