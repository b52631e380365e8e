// The private-key exports: path conversion, then the key store; every failure, reported or
// thrown, becomes a result code.
#include <crypto++/cryptlib.h>

#include <exception>

#include "crypto/private_key_store.h"
#include "devices/sm9_lib.h"
#include "dvsecdoc/keys.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/logging.h"

namespace {

// Runs one load and answers `failure` for a failing HRESULT or any exception: a malformed
// PEM file raises the cryptographic library's error, which must not reach the host.
template <typename Load>
SDKErrorCode LoadKey(const char* name, Load load, SDKErrorCode failure) {
  HRESULT hr = E_FAIL;
  try {
    hr = load();
  } catch (const CryptoPP::Exception& error) {
    // The reader's refusal names the PEM part at fault, never key bytes. Logging allocates
    // and so may throw itself, which must not leave the export either.
    try {
      LogMessage(kLogError, name, __LINE__, error.what());
    } catch (...) {
    }
  } catch (...) {
  }
  return hr == S_OK ? SDK_SUCCESS : LogErrorCode(name, __LINE__, failure);
}

}  // namespace

SDKErrorCode DVAddPrivateKey(const char16_t* path) {
  FuncTracer tracer("DVAddPrivateKey", __LINE__);
  if (!path) return LogErrorCode("DVAddPrivateKey", __LINE__, SDK_INVALID_ARGUMENT);
  // SM9 keys only enter the store here, so their tickets find the binding installed.
  InstallSm9Binding();
  return LoadKey(
      "DVAddPrivateKey",
      [path] {
        return _AddPrivateKey(WideToAnsi(path), GetSDKConfig().asymmetric_encryption_type);
      },
      SDK_PRIVATE_KEY_LOAD_FAILED);
}

SDKErrorCode DVAddRsaPrivateKey(const char16_t* path) {
  FuncTracer tracer("DVAddRsaPrivateKey", __LINE__);
  if (!path) return LogErrorCode("DVAddRsaPrivateKey", __LINE__, SDK_INVALID_ARGUMENT);
  return LoadKey(
      "DVAddRsaPrivateKey", [path] { return _AddRsaPrivateKeyFile(WideToAnsi(path)); },
      SDK_RSA_KEY_LOAD_FAILED);
}

void DVClearAllPrivateKey() {
  FuncTracer tracer("DVClearAllPrivateKey", __LINE__);
  _ClearAllPrivateKeys(GetSDKConfig().asymmetric_encryption_type);
}

void DVClearAllRsaPrivateKey() {
  FuncTracer tracer("DVClearAllRsaPrivateKey", __LINE__);
  _ClearAllPrivateKeys(kKeyTypeRsa);
}
