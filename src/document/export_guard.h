// The frame of an exported function's body: no exception leaves an export.
#ifndef DVSECDOC_DOCUMENT_EXPORT_GUARD_H_
#define DVSECDOC_DOCUMENT_EXPORT_GUARD_H_

#include <exception>
#include <new>

#include "dvsecdoc/result_codes.h"
#include "foundation/logging.h"

namespace dv {

// Runs `body` and answers its code; memory running out becomes 5002 and any other
// exception 1, each logged under `name` (static text).
template <class Body>
SDKErrorCode GuardExport(const char* name, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return LogErrorCode(name, __LINE__, SDK_OUT_OF_MEMORY);
  } catch (const std::exception&) {
    return LogErrorCode(name, __LINE__, SDK_FAILED);
  }
}

}  // namespace dv

#endif  // DVSECDOC_DOCUMENT_EXPORT_GUARD_H_
