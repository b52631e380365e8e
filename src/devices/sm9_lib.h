// Binding of the SM9 library "libgm.so" in the library's own folder, through which the SM9
// parts of golden-key tickets are decrypted. Used from the caller's thread only: neither
// the binding nor its key cache has a lock.
#ifndef DVSECDOC_DEVICES_SM9_LIB_H_
#define DVSECDOC_DEVICES_SM9_LIB_H_

#include <cstdint>
#include <map>
#include <string>

#include "crypto/secure_buffer.h"

// The five entry points, as the binding calls them (C names in the library).
using SM9EncryptFn = int (*)(void* key, const uint8_t* input, int input_length, uint8_t* output,
                             int* output_length);
using SM9DecryptFn = int (*)(void* key, const uint8_t* input, int input_length, uint8_t* output,
                             int* output_length);
using FreeKeyFn = void (*)(void* key);
using GetPublicKeyFromDerFn = void* (*)(const uint8_t* der, int length);
using GetPrivateKeyFromDerFn = void* (*)(const uint8_t* der, int length);

class XSM9Lib {
 public:
  // The process's binding of "libgm.so" beside the library, loaded on first call and kept,
  // with the library, until the process has ended (cached key handles are not freed).
  static XSM9Lib& GetInstance();

  // A binding of the library at `path`, not yet loaded (the process uses GetInstance).
  explicit XSM9Lib(std::string path);
  // Forgets the cached handles without freeing them and drops the module's reference; its
  // code stays mapped.
  ~XSM9Lib();
  XSM9Lib(const XSM9Lib&) = delete;
  XSM9Lib& operator=(const XSM9Lib&) = delete;

  // Loads the library once; later calls do nothing, also after a failed load, which is
  // logged at debug level. Ready only when all five names resolve.
  void init();
  bool ready() const { return ready_; }

  // The handle the library makes from these DER bytes, cached per distinct bytes (a refused
  // key is cached as null and not offered again). Null when not ready. Borrowed: it lives
  // as long as the binding.
  void* GetPrivateKey(const uint8_t* der, int length);

  // The library's SM9Decrypt; 0 without calling anything when not ready.
  int SM9Decrypt(void* key, const uint8_t* input, int input_length, uint8_t* output,
                 int* output_length);

 private:
  std::string path_;
  void* module_ = nullptr;
  bool ready_ = false;
  bool tried_ = false;
  std::map<WipingBytes, void*> keys_;
  // The two entries called, as their types above; the other three names are resolved,
  // because the binding needs them all, but never called.
  void* decrypt_ = nullptr;
  void* private_key_ = nullptr;
};

// Decrypts `input` with the key made from the DER bytes through the process's binding.
// *output_length holds the buffer's size on entry and the plaintext length on success.
// Non-zero on success; 0 when the library is missing, the key is refused, the decryption
// fails, the library reports a length outside the buffer, or an argument is negative or
// null with a non-zero length. Throws nothing.
int Sm9DecryptWithKeyDer(const uint8_t* key, int key_length, const uint8_t* input, int input_length,
                         uint8_t* output, int* output_length);

// Makes the golden-key decryption use Sm9DecryptWithKeyDer for key type 1.
void InstallSm9Binding();

#endif  // DVSECDOC_DEVICES_SM9_LIB_H_
