#include "foundation/lock_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/global_memory.h"

namespace {

// Used for making and for resizing alike, so bytes added by growth read as zero, including a gap
// left by a write beyond the end.
constexpr uint32_t kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;

}  // namespace

XLockBytes::~XLockBytes() {
  if (delete_on_release_) dv::GlobalFree(block_);
}

HRESULT XLockBytes::ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  const size_t size = dv::GlobalSize(block_);
  // Nothing to read is a success, and it is settled before the buffer is checked: a null pv is
  // accepted when cb is 0 or the offset is at the end.
  if (ulOffset.QuadPart > kMaxSize || ulOffset.QuadPart >= size || cb == 0) return S_OK;
  if (!pv) return STG_E_INVALIDPOINTER;
  const size_t offset = static_cast<size_t>(ulOffset.QuadPart);
  // With 100 bytes in the block, offset 90 and cb 20, this gives 10. The check above ensures that
  // the subtraction cannot go below zero.
  const size_t count = std::min<size_t>(cb, size - offset);
  const uint8_t* bytes = static_cast<const uint8_t*>(dv::GlobalLock(block_));
  std::memcpy(pv, bytes + offset, count);
  dv::GlobalUnlock(block_);
  if (pcbRead) *pcbRead = static_cast<ULONG>(count);
  return S_OK;
}

HRESULT XLockBytes::WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!block_) return E_FAIL;
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  const uint64_t end = ulOffset.QuadPart + cb;
  // The offset is tested by itself because a huge one could make the 64-bit sum wrap to a small
  // value. Offset 0xFFFFFFFF with cb 1 gives 0x100000000 and is refused.
  if (ulOffset.QuadPart > kMaxSize || end > kMaxSize) return STG_E_MEDIUMFULL;
  // A write of 0 bytes beyond the end also grows the block, up to the offset. The handle stays in
  // use after resizing, so the address must be taken after this point, not before.
  if (end > dv::GlobalSize(block_) &&
      !dv::GlobalReAlloc(block_, static_cast<size_t>(end), kBlockFlags)) {
    return E_FAIL;
  }
  if (cb > 0) {
    uint8_t* bytes = static_cast<uint8_t*>(dv::GlobalLock(block_));
    std::memcpy(bytes + ulOffset.QuadPart, pv, cb);
    dv::GlobalUnlock(block_);
  }
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT XLockBytes::Flush() { return S_OK; }

HRESULT XLockBytes::SetSize(ULARGE_INTEGER cb) {
  if (cb.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
  if (!block_) return E_FAIL;
  if (!dv::GlobalReAlloc(block_, static_cast<size_t>(cb.QuadPart), kBlockFlags)) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT XLockBytes::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT XLockBytes::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT XLockBytes::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  // Clearing first means pwcsName is null when the name is not wanted or cannot be allocated.
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->cbSize.QuadPart = dv::GlobalSize(block_);
  if (grfStatFlag & STATFLAG_NONAME) return S_OK;
  // The added character is the terminator, so an empty name still takes 2 bytes.
  const size_t bytes = (name_.size() + 1) * sizeof(char16_t);
  auto* name = static_cast<char16_t*>(CoTaskMemAlloc(bytes));
  if (!name) return E_OUTOFMEMORY;
  std::memcpy(name, name_.c_str(), bytes);
  pstatstg->pwcsName = name;
  return S_OK;
}

HGLOBAL XLockBytes::GetHGlobal() { return block_; }

HRESULT XLockBytes::SetName(const char16_t* name) {
  try {
    name_ = name ? name : u"";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CreateLockBytesOnHGlobal(HGLOBAL block, BOOL delete_on_release, ILockBytes** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  dv::ScopedGlobal made(block ? nullptr : dv::GlobalAlloc(kBlockFlags, 0));
  if (!block && !made.Get()) return E_OUTOFMEMORY;
  auto* object = new (std::nothrow) XLockBytes(block ? block : made.Get(), delete_on_release != 0);
  if (!object) return E_OUTOFMEMORY;
  made.Release();
  *out = object;
  return S_OK;
}
