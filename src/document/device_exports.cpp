// The exports about the machine and its USB key: the MAC address text, and the USB key's
// status, events and PIN, which mean something only under crypt type 3.
#include <string>

#include "devices/ukey_manager.h"
#include "document/export_guard.h"
#include "dvsecdoc/config.h"
#include "dvsecdoc/documents.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"

namespace {

// The USB key is asked only under its own crypt type; the KDC's cannot answer for it, and
// every other type has no key to ask, which is not a failure.
template <class Ask>
SDKErrorCode AskUKey(const char* name, Ask&& ask) {
  const int32_t crypt_type = GetSDKConfig().crypt_type;
  if (crypt_type == kCryptTypeKeyDistribution) {
    return LogErrorCode(name, __LINE__, SDK_NOT_SUPPORTED);
  }
  if (crypt_type != kCryptTypeUsbKey) return SDK_SUCCESS;
  return LogErrorCode(name, __LINE__, HResult2ErrorCode(ask()));
}

}  // namespace

SDKErrorCode DVGetMacAddress(char16_t* buffer, int32_t size) {
  static const char kName[] = "DVGetMacAddress";
  FuncTracer tracer(kName, __LINE__);
  if (!buffer) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    const std::u16string text = Utf8ToWide(GetMacAddress());
    // Too small a buffer is refused rather than given a cut address.
    if (size <= 0 || text.size() >= static_cast<size_t>(size)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    text.copy(buffer, text.size());
    // std::u16string::copy writes no terminator, so it is added here.
    buffer[text.size()] = u'\0';
    return SDK_SUCCESS;
  });
}

SDKErrorCode DVGetUKeyStatus(int* status) {
  static const char kName[] = "DVGetUKeyStatus";
  FuncTracer tracer(kName, __LINE__);
  if (!status) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return AskUKey(kName, [&] { return UKeyGetStatus(status); });
}

SDKErrorCode DVMonitorUKeyStatusChange(UKeyStatusCallback callback, void* context) {
  static const char kName[] = "DVMonitorUKeyStatusChange";
  FuncTracer tracer(kName, __LINE__);
  if (!callback) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return AskUKey(kName, [&] { return UKeyMonitorStatusChange(callback, context); });
}

SDKErrorCode DVVerifyPin(const char16_t* pin, int* retries) {
  static const char kName[] = "DVVerifyPin";
  FuncTracer tracer(kName, __LINE__);
  if (!pin) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return AskUKey(kName, [&] { return UKeyVerifyPin(pin, retries); });
}
