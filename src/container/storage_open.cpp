// Opening media as storages, over the compound-file engine.
#include "container/storage_helpers.h"

#include <cstring>

#include "foundation/lock_bytes.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"
#include "platform/global_memory.h"

namespace {

constexpr uint64_t kMaxCopiedStream = 0xFFFFFFFFu;

// Reads all `size` bytes of the rewound stream into `block` with one Read. E_FAIL for a
// short or failed read.
HRESULT ReadIntoBlock(IStream* stream, uint32_t size, HGLOBAL block) {
  if (size == 0) return S_OK;
  ULONG got = 0;
  HRESULT hr = stream->Read(dv::GlobalLock(block), size, &got);
  dv::GlobalUnlock(block);
  return SUCCEEDED(hr) && got == size ? S_OK : E_FAIL;
}

}  // namespace

HRESULT OpenStorageOnStreamCopy(IStream* stream, IStorage** out) {
  if (!stream || !out) return E_INVALIDARG;
  *out = nullptr;
  STATSTG stat;
  std::memset(&stat, 0, sizeof(stat));
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  CoTaskMemFree(stat.pwcsName);
  if (FAILED(hr)) return hr;
  // The copy lives in one memory block of at most 4 GiB - 1 bytes.
  if (stat.cbSize.QuadPart > kMaxCopiedStream) return E_FAIL;
  ULARGE_INTEGER position{0};
  hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position);
  if (FAILED(hr)) return hr;
  hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;

  const uint32_t size = static_cast<uint32_t>(stat.cbSize.QuadPart);
  dv::ScopedGlobal block(dv::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size));
  HRESULT read = block.Get() ? ReadIntoBlock(stream, size, block.Get()) : E_OUTOFMEMORY;
  const LARGE_INTEGER back{static_cast<int64_t>(position.QuadPart)};
  if (FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr))) return E_FAIL;
  if (FAILED(read)) return read == E_OUTOFMEMORY ? read : E_FAIL;

  dv::ComPtr<ILockBytes> lock_bytes;
  hr = CreateLockBytesOnHGlobal(block.Get(), 1, lock_bytes.Put());
  if (FAILED(hr)) return hr;
  block.Release();  // the lock bytes free it with their last reference
  // The storage keeps its own reference to the lock bytes; ours goes on return.
  hr = dv::StgOpenStorageOnILockBytes(lock_bytes.Get(), nullptr,
                                      STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr,
                                      0, out);
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

HRESULT OpenStorageFromMedium(const DocMedium& medium, IStorage** out) {
  if (medium.kind == kDocMediumNone || !out) return E_INVALIDARG;
  *out = nullptr;
  switch (medium.kind) {
    case kDocMediumFile:
      return dv::StgOpenStorage(medium.path.c_str(), nullptr,
                                STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, nullptr, 0,
                                out);
    case kDocMediumStream:
      if (!medium.stream) return E_INVALIDARG;
      return OpenStorageOnStreamCopy(medium.stream.Get(), out);
    case kDocMediumStorage:
      if (!medium.storage) return E_INVALIDARG;
      return medium.storage->QueryInterface(IID_IStorage, reinterpret_cast<void**>(out));
    default:
      return E_FAIL;
  }
}
