/*
 * Translates an HRESULT in steps: success first, then two exact codes, then two device ranges, one
 * mapped by offset and the other by table. Whatever matches none of them becomes SDK_FAILED.
 */
#include "foundation/error_codes.h"

namespace {

// Key-distribution family, in HRESULT order from kKdcErrorFirst: not a simple offset.
constexpr SDKErrorCode kKdcCodes[] = {
    SDK_KDC_NOT_AVAILABLE,     // 0x8A100000
    SDK_KDC_PIN_10001,         // 0x8A100001
    SDK_KDC_PIN_10012,         // 0x8A100002
    SDK_KDC_PIN_10004,         // 0x8A100003
    SDK_KDC_PIN_10005,         // 0x8A100004
    SDK_KDC_INSTALL_SERVICE,   // 0x8A100005
    SDK_KDC_START_SERVICE,     // 0x8A100006
    SDK_KDC_INIT_FAILED,       // 0x8A100007
    SDK_KDC_ENCRYPT_FAILED,    // 0x8A100008
    SDK_KDC_DECRYPT_FAILED,    // 0x8A100009
    SDK_KDC_CHALLENGE_FAILED,  // 0x8A10000A
    SDK_KDC_CHALLENGE_ANSWER_EMPTY,  // 0x8A10000B
    SDK_KDC_EXPORT_KEY_FAILED,       // 0x8A10000C
    SDK_KDC_PIN_OTHER,               // 0x8A10000D
};
// Keeps the table as long as its range, 14 entries for 0x8A100000 to 0x8A10000D, so the range
// check below also bounds the index.
static_assert(sizeof(kKdcCodes) / sizeof(kKdcCodes[0]) ==
              static_cast<size_t>(kKdcErrorLast - kKdcErrorFirst + 1));

}  // namespace

SDKErrorCode HResult2ErrorCode(HRESULT hr) {
  if (SUCCEEDED(hr)) return SDK_SUCCESS;
  if (hr == E_NOTIMPL) return SDK_NOT_SUPPORTED;
  if (hr == E_INVALIDARG) return SDK_INVALID_ARGUMENT;
  const uint32_t value = static_cast<uint32_t>(hr);
  if (value >= static_cast<uint32_t>(kUKeyErrorFirst) &&
      value <= static_cast<uint32_t>(kUKeyErrorLast)) {
    // The two sequences run in parallel: 0x8A000003 is offset 2 and gives 9002.
    return SDK_PIN_LENGTH + static_cast<SDKErrorCode>(value - static_cast<uint32_t>(kUKeyErrorFirst));
  }
  if (value >= static_cast<uint32_t>(kKdcErrorFirst) &&
      value <= static_cast<uint32_t>(kKdcErrorLast)) {
    // 0x8A100003 is index 3, SDK_KDC_PIN_10004.
    return kKdcCodes[value - static_cast<uint32_t>(kKdcErrorFirst)];
  }
  return SDK_FAILED;
}
