// Lock bytes on a growable global-memory block, under compound storages built in memory.
#ifndef DVSECDOC_FOUNDATION_LOCK_BYTES_H_
#define DVSECDOC_FOUNDATION_LOCK_BYTES_H_

#include <cstdint>
#include <string>

#include "dvsecdoc/com.h"
#include "platform/com_object.h"

// {31E221EC-D82C-4007-8594-0760399F85E2}: the private face of XLockBytes.
inline constexpr IID IID_IXHGlobalInner = {
    0x31E221EC, 0xD82C, 0x4007, {0x85, 0x94, 0x07, 0x60, 0x39, 0x9F, 0x85, 0xE2}};

// Hands out the global-memory block behind an object.
class IXGetHGlobal : public IUnknown {
 public:
  // The block, still owned by the object (valid while the object lives).
  virtual HGLOBAL GetHGlobal() = 0;

 protected:
  ~IXGetHGlobal() = default;
};

class IXHGlobalInner : public IXGetHGlobal {
 public:
  // Sets the name that Stat reports; null makes it empty. E_OUTOFMEMORY keeps the old name.
  virtual HRESULT SetName(const char16_t* name) = 0;

 protected:
  ~IXHGlobalInner() = default;
};

// ILockBytes over a global-memory block. Offsets are 32-bit: nothing may pass 4 GiB - 1.
// ILockBytes and IUnknown give the ILockBytes face, IID_IXHGlobalInner the private one;
// both faces share one plain count: not for several threads.
class XLockBytes final
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<ILockBytes, IID_ILockBytes>,
                           dv::Face<IXHGlobalInner, IID_IXHGlobalInner>> {
 public:
  static constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

  // Lock bytes on `block` holding one reference; only on the heap, ended by Release.
  XLockBytes(HGLOBAL block, bool delete_on_release)
      : block_(block), delete_on_release_(delete_on_release) {}

  // Reads min(cb, size - offset) bytes; 0 bytes at or past the size or for an offset of
  // 4 GiB or more. S_OK.
  HRESULT ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) override;
  // Grows the block to offset + cb when needed and writes all cb bytes. E_FAIL without a
  // block or when it cannot grow (block and bytes kept); STG_E_MEDIUMFULL past 4 GiB - 1.
  HRESULT WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Flush() override;  // S_OK
  // Resizes the block (growth reads as zero). STG_E_MEDIUMFULL past 4 GiB - 1, E_FAIL
  // without a block, E_OUTOFMEMORY when it cannot be resized (block and bytes kept).
  HRESULT SetSize(ULARGE_INTEGER cb) override;
  // STG_E_INVALIDFUNCTION: regions are not locked.
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  // A zeroed record with cbSize set and, unless STATFLAG_NONAME, pwcsName a copy of the name
  // in task memory that the caller frees (E_OUTOFMEMORY when it cannot be made).
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;

  HGLOBAL GetHGlobal() override;
  HRESULT SetName(const char16_t* name) override;

 private:
  // Frees the block when made with delete on release.
  ~XLockBytes() override;

  HGLOBAL block_;
  bool delete_on_release_;
  std::u16string name_;
};

// S_OK with new lock bytes holding one reference (the caller releases it) on `block`, or
// on a new empty block when `block` is null; with `delete_on_release` the block is freed
// with the object. E_INVALIDARG for a null out-pointer, E_OUTOFMEMORY when the object or
// the block cannot be made (a given block is then left to the caller).
HRESULT CreateLockBytesOnHGlobal(HGLOBAL block, BOOL delete_on_release, ILockBytes** out);

// S_OK with a new compound storage (create, read-write, share-exclusive) on lock bytes
// over a new memory block that is freed with them; the storage holds the only reference to
// the lock bytes. E_INVALIDARG for a null out-pointer, E_FAIL when either cannot be made.
HRESULT CreateStorageOnHGlobal(IStorage** out);

#endif  // DVSECDOC_FOUNDATION_LOCK_BYTES_H_
