// The exported getters of the mark's plain copies: they read the metadata attributes only,
// so they need no key and answer for documents whose enciphered mark data is stale.
#include <cstdint>
#include <exception>
#include <string>

#include "container/security_document_handle.h"
#include "document/mark_data.h"
#include "dvsecdoc/marks.h"
#include "foundation/conversions.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"

namespace {

// The handle behind a host's pointer when it and its core exist; null otherwise.
DVSecurityDocument* HandleWithCore(void* document) {
  auto* handle = static_cast<DVSecurityDocument*>(document);
  return handle && handle->GetCore() ? handle : nullptr;
}

// Reads a plain copy as a decimal integer: 0, 1 when it is missing or empty.
SDKErrorCode ReadDecimalCopy(DVSecurityDocument* handle, const char16_t* name, int64_t* out) {
  try {
    const std::string text = WideToUtf8(handle->GetExtAttribute(name));
    if (text.empty()) return SDK_FAILED;
    *out = Str2Int64Base10(text.c_str());
  } catch (const std::exception&) {
    return SDK_OUT_OF_MEMORY;
  }
  return SDK_SUCCESS;
}

}  // namespace

SDKErrorCode DVGetDocMBGUID(void* document, char16_t** guid) {
  FuncTracer tracer("DVGetDocMBGUID", __LINE__);
  DVSecurityDocument* handle = HandleWithCore(document);
  if (!handle || !guid) return SDK_INVALID_ARGUMENT;
  const std::u16string text = handle->GetExtAttribute(kMarkGuidAttribute);
  if (text.empty()) return SDK_FAILED;
  if (text.size() >= static_cast<size_t>(INT32_MAX)) return SDK_OUT_OF_MEMORY;
  char16_t* copy = DVAllocateWchar(static_cast<int32_t>(text.size() + 1), text.c_str());
  if (!copy) return SDK_OUT_OF_MEMORY;
  *guid = copy;
  return SDK_SUCCESS;
}

SDKErrorCode DVGetDocMBLevel(void* document, int64_t* level) {
  FuncTracer tracer("DVGetDocMBLevel", __LINE__);
  DVSecurityDocument* handle = HandleWithCore(document);
  if (!handle || !level) return SDK_INVALID_ARGUMENT;
  return ReadDecimalCopy(handle, kMarkLevelAttribute, level);
}

SDKErrorCode DVGetDocMBStatus(void* document, int32_t* status) {
  FuncTracer tracer("DVGetDocMBStatus", __LINE__);
  DVSecurityDocument* handle = HandleWithCore(document);
  if (!handle || !status) return SDK_INVALID_ARGUMENT;
  int64_t value = 0;
  const SDKErrorCode code = ReadDecimalCopy(handle, kMarkStatusAttribute, &value);
  if (code == SDK_SUCCESS) *status = static_cast<int32_t>(value);
  return code;
}
