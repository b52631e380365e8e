// Mapping of HRESULTs to the exported result codes.
#ifndef DVSECDOC_FOUNDATION_ERROR_CODES_H_
#define DVSECDOC_FOUNDATION_ERROR_CODES_H_

#include <exception>
#include <new>

#include "dvsecdoc/com.h"
#include "dvsecdoc/result_codes.h"

// HRESULT families of the device layers.
inline constexpr HRESULT kUKeyErrorFirst = MakeHResult(0x8A000001u);
inline constexpr HRESULT kUKeyErrorLast = MakeHResult(0x8A000010u);
inline constexpr HRESULT kKdcErrorFirst = MakeHResult(0x8A100000u);
inline constexpr HRESULT kKdcErrorLast = MakeHResult(0x8A10000Du);

// 0 for any success; 3 for E_NOTIMPL; 2 for E_INVALIDARG; 9000-9015 for the USB-key
// family; 8000-8013 by table for the key-distribution family; 1 for every other failure.
SDKErrorCode HResult2ErrorCode(HRESULT hr);

namespace dv {

// Runs `operation` (returning an HRESULT) so that no exception leaves it: running out of
// memory answers E_OUTOFMEMORY and any other standard exception E_FAIL.
template <typename Operation>
HRESULT GuardHResult(Operation&& operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

}  // namespace dv

#endif  // DVSECDOC_FOUNDATION_ERROR_CODES_H_
