// Opening media as storages, over the compound-file engine.
#include <cstring>
#include <new>

#include "container/storage_helpers.h"
#include "foundation/lock_bytes.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/global_memory.h"

namespace {

constexpr uint64_t kMaxCopiedStream = 0xFFFFFFFFu;
constexpr uint8_t kCompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Reads up to `count` bytes, taking short reads as progress, until the stream ends; the
// failing Read's HRESULT.
HRESULT ReadUpTo(IStream* stream, void* buffer, ULONG count, ULONG* got) {
  *got = 0;
  auto* at = static_cast<uint8_t*>(buffer);
  while (*got < count) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(at + *got, count - *got, &n);
    if (FAILED(hr)) return hr;
    if (n == 0 || n > count - *got) break;
    *got += n;
  }
  return S_OK;
}

// Fills `block` with the `size` bytes of the stream, whose first `head_size` bytes were
// read already into `head`: the rest comes with one Read. E_FAIL for a short or failed read.
HRESULT ReadIntoBlock(IStream* stream, const uint8_t* head, uint32_t head_size, uint32_t size,
                      HGLOBAL block) {
  if (size == 0) return S_OK;
  if (head_size > size) return E_FAIL;  // the stream holds more than its Stat says
  auto* bytes = static_cast<uint8_t*>(dv::GlobalLock(block));
  std::memcpy(bytes, head, head_size);
  ULONG got = 0;
  HRESULT hr = size == head_size ? S_OK : stream->Read(bytes + head_size, size - head_size, &got);
  dv::GlobalUnlock(block);
  return SUCCEEDED(hr) && got == size - head_size ? S_OK : E_FAIL;
}

// The stream's position, then the stream rewound: the first failing Seek's HRESULT.
HRESULT RememberAndRewind(IStream* stream, ULARGE_INTEGER* position) {
  HRESULT hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, position);
  if (FAILED(hr)) return hr;
  return stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
}

HRESULT SeekBack(IStream* stream, ULARGE_INTEGER position) {
  return stream->Seek(LARGE_INTEGER{static_cast<int64_t>(position.QuadPart)}, STREAM_SEEK_SET,
                      nullptr);
}

// Reads the first bytes of the rewound stream into `head` (*got of them) and tells whether
// they are the compound-file signature: S_OK when they are, S_FALSE when not (a stream
// shorter than the signature included), E_FAIL when the stream cannot be read.
HRESULT ReadSignature(IStream* stream, uint8_t (&head)[sizeof(kCompoundFileSignature)],
                      ULONG* got) {
  if (FAILED(ReadUpTo(stream, head, sizeof(head), got))) return E_FAIL;
  return *got == sizeof(head) && std::memcmp(head, kCompoundFileSignature, sizeof(head)) == 0
             ? S_OK
             : S_FALSE;
}

// Read-only lock bytes on the caller's stream, which they read in place; every read puts the
// stream back at the position it had when the lock bytes were made.
class StreamLockBytes
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<ILockBytes, IID_ILockBytes>> {
 public:
  // New lock bytes with one reference, or null when memory runs out.
  static StreamLockBytes* Create(IStream* stream, ULARGE_INTEGER position) {
    return new (std::nothrow) StreamLockBytes(stream, position);
  }
  HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (offset.QuadPart > static_cast<uint64_t>(INT64_MAX)) return STG_E_READFAULT;
    HRESULT hr = stream_->Seek(LARGE_INTEGER{static_cast<int64_t>(offset.QuadPart)},
                               STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (SUCCEEDED(hr)) hr = ReadUpTo(stream_.Get(), pv, cb, &got);
    const HRESULT back = SeekBack(stream_.Get(), position_);
    if (FAILED(hr) || FAILED(back)) return STG_E_READFAULT;
    if (pcbRead) *pcbRead = got;
    return S_OK;
  }
  HRESULT WriteAt(ULARGE_INTEGER, const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Stat(STATSTG* pstatstg, DWORD) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    STATSTG stat;
    std::memset(&stat, 0, sizeof(stat));
    const HRESULT hr = stream_->Stat(&stat, STATFLAG_NONAME);
    CoTaskMemFree(stat.pwcsName);
    if (FAILED(hr)) return hr;
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_LOCKBYTES;
    pstatstg->cbSize = stat.cbSize;
    return S_OK;
  }

 protected:
  StreamLockBytes(IStream* stream, ULARGE_INTEGER position)
      : stream_(stream), position_(position) {}
  ~StreamLockBytes() override = default;

 private:
  dv::ComPtr<IStream> stream_;
  ULARGE_INTEGER position_;
};

}  // namespace

HRESULT OpenStorageOnStream(IStream* stream, IStorage** out) {
  if (!stream || !out) return E_INVALIDARG;
  *out = nullptr;
  ULARGE_INTEGER position{0};
  HRESULT hr = RememberAndRewind(stream, &position);
  if (FAILED(hr)) return hr;
  uint8_t head[sizeof(kCompoundFileSignature)];
  ULONG head_size = 0;
  const HRESULT signature = ReadSignature(stream, head, &head_size);
  if (FAILED(SeekBack(stream, position))) return E_FAIL;
  if (FAILED(signature)) return signature;
  // What the engine answers for bytes without the signature, without making it look.
  if (signature == S_FALSE) return STG_E_FILEALREADYEXISTS;
  dv::ComPtr<ILockBytes> lock_bytes =
      dv::ComPtr<ILockBytes>::Attach(StreamLockBytes::Create(stream, position));
  if (!lock_bytes) return E_OUTOFMEMORY;
  hr = dv::StgOpenStorageOnILockBytes(lock_bytes.Get(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ,
                                      nullptr, 0, out);
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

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
  hr = RememberAndRewind(stream, &position);
  if (FAILED(hr)) return hr;
  // A stream that is no compound file is not copied only to be refused.
  uint8_t head[sizeof(kCompoundFileSignature)];
  ULONG head_size = 0;
  const HRESULT signature = ReadSignature(stream, head, &head_size);
  if (signature != S_OK) {
    if (FAILED(SeekBack(stream, position))) return E_FAIL;
    return signature == S_FALSE ? STG_E_FILEALREADYEXISTS : E_FAIL;
  }

  const uint32_t size = static_cast<uint32_t>(stat.cbSize.QuadPart);
  dv::ScopedGlobal block(dv::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size));
  HRESULT read =
      block.Get() ? ReadIntoBlock(stream, head, head_size, size, block.Get()) : E_OUTOFMEMORY;
  if (FAILED(SeekBack(stream, position))) return E_FAIL;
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

HRESULT OpenStorageForReading(const DocMedium& medium, IStorage** out) {
  if (medium.kind == kDocMediumStream && medium.stream && out) {
    return OpenStorageOnStream(medium.stream.Get(), out);
  }
  return OpenStorageFromMedium(medium, out);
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
