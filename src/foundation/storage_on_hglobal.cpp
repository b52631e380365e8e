// A compound storage held in memory.
#include "foundation/lock_bytes.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"

HRESULT CreateStorageOnHGlobal(IStorage** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  dv::ComPtr<ILockBytes> lock_bytes;
  if (FAILED(CreateLockBytesOnHGlobal(nullptr, 1, lock_bytes.Put()))) return E_FAIL;
  // The storage takes its own reference; ours goes when this function returns.
  if (FAILED(dv::StgCreateDocfileOnILockBytes(
          lock_bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, out))) {
    *out = nullptr;
    return E_FAIL;
  }
  return S_OK;
}
