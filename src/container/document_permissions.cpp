/*
 * Keeps a document's permission records in a list with one record per pair of principal type and
 * principal id. Lookups by key share one linear search, and both ways of inserting run it first,
 * which keeps the keys unique. Update inserts or overwrites, while Add refuses a key that is
 * already there. Callers can also walk the list by position, using the count as the limit.
 */
#include "container/document_permissions.h"

#include <new>

#include "dvsecdoc/result_codes.h"
#include "foundation/logging.h"

std::vector<tagDVDocumentPermission>::iterator DVDocumentPermissions::Find(int32_t principaltype,
                                                                           int64_t principalid) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->principaltype == principaltype && it->principalid == principalid) return it;
  }
  return records_.end();
}

int32_t DVDocumentPermissions::Get(int32_t principaltype, int64_t principalid,
                                   tagDVDocumentPermission* out) {
  FuncTracer tracer("DVDocumentPermissions::Get", __LINE__);
  if (!out) return LogErrorCode("DVDocumentPermissions::Get", __LINE__, SDK_INVALID_ARGUMENT);
  auto it = Find(principaltype, principalid);
  if (it == records_.end()) return LogErrorCode("DVDocumentPermissions::Get", __LINE__, SDK_FAILED);
  *out = *it;
  return SDK_SUCCESS;
}

int32_t DVDocumentPermissions::Update(const tagDVDocumentPermission* permission) {
  FuncTracer tracer("DVDocumentPermissions::Update", __LINE__);
  if (!permission) {
    return LogErrorCode("DVDocumentPermissions::Update", __LINE__, SDK_INVALID_ARGUMENT);
  }
  auto it = Find(permission->principaltype, permission->principalid);
  if (it != records_.end()) {
    // A record with the same rights is left as it is; otherwise the whole record is replaced, not
    // just its rights.
    if (it->rights != permission->rights) *it = *permission;
    return SDK_SUCCESS;
  }
  try {
    records_.push_back(*permission);
  } catch (const std::bad_alloc&) {
    return LogErrorCode("DVDocumentPermissions::Update", __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}

uint32_t DVDocumentPermissions::Count() { return static_cast<uint32_t>(records_.size()); }

int32_t DVDocumentPermissions::GetAt(uint32_t index, tagDVDocumentPermission* out) {
  FuncTracer tracer("DVDocumentPermissions::GetAt", __LINE__);
  if (!out) return LogErrorCode("DVDocumentPermissions::GetAt", __LINE__, SDK_INVALID_ARGUMENT);
  // Valid positions are 0 to Count() - 1, so with three records index 3 already fails.
  if (index >= records_.size()) {
    return LogErrorCode("DVDocumentPermissions::GetAt", __LINE__, SDK_FAILED);
  }
  *out = records_[index];
  return SDK_SUCCESS;
}

int32_t DVDocumentPermissions::Add(const tagDVDocumentPermission* permission) {
  FuncTracer tracer("DVDocumentPermissions::Add", __LINE__);
  if (!permission)
    return LogErrorCode("DVDocumentPermissions::Add", __LINE__, SDK_INVALID_ARGUMENT);
  tagDVDocumentPermission present;
  // Get logs a failure when the key is absent, so a successful Add passes through that logging
  // too.
  if (Get(permission->principaltype, permission->principalid, &present) == SDK_SUCCESS) {
    return LogErrorCode("DVDocumentPermissions::Add", __LINE__, SDK_FAILED);
  }
  try {
    records_.push_back(*permission);
  } catch (const std::bad_alloc&) {
    return LogErrorCode("DVDocumentPermissions::Add", __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}

int32_t DVDocumentPermissions::Del(int32_t principaltype, int64_t principalid) {
  FuncTracer tracer("DVDocumentPermissions::Del", __LINE__);
  auto it = Find(principaltype, principalid);
  if (it == records_.end()) return LogErrorCode("DVDocumentPermissions::Del", __LINE__, SDK_FAILED);
  // Later records move down one place: after deleting position 1 of three, the former position 2
  // is read at 1. A caller that deletes while walking by index must not advance after a deletion.
  records_.erase(it);
  return SDK_SUCCESS;
}

int32_t DVDocumentPermissions::Clear() {
  records_.clear();
  return SDK_SUCCESS;
}
