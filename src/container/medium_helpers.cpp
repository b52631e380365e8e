// The media helpers that need no compound-file engine of their own.
#include <cstring>
#include <new>

#include "container/exact_io.h"
#include "container/storage_helpers.h"
#include "foundation/file_stream.h"
#include "foundation/hashing.h"

namespace {

// Stat without the name; a name handed back all the same is freed.
HRESULT StatSize(IStream* stream, uint64_t* size) {
  STATSTG stat;
  // Clearing first leaves the name null when Stat fails or sets none, so the free below then has
  // nothing to do.
  std::memset(&stat, 0, sizeof(stat));
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  CoTaskMemFree(stat.pwcsName);
  if (SUCCEEDED(hr)) *size = stat.cbSize.QuadPart;
  return hr;
}

}  // namespace

HRESULT OpenStreamFromMedium(const DocMedium& medium, IStream** out) {
  if (medium.kind == kDocMediumNone || !out) return E_INVALIDARG;
  *out = nullptr;
  switch (medium.kind) {
    case kDocMediumFile:
      // Existing file, read access, shared for reading and writing.
      return CreateStreamOnFileOrUrl(medium.path.c_str(), STGM_TRANSACTED, out);
    case kDocMediumStream:
      if (!medium.stream) return E_FAIL;
      // The caller gets its own reference to the medium's stream, not a second stream, so reading
      // through it moves the shared position.
      return medium.stream->QueryInterface(IID_IStream, reinterpret_cast<void**>(out));
    // A storage medium ends here, as it cannot be opened as a stream.
    default:
      return E_FAIL;
  }
}

// Copies the source from its start, writing at the destination's current position, which is not
// rewound. An empty source succeeds with nothing written.
HRESULT CopyStream(IStream* source, IStream* destination) {
  if (!source || !destination) return E_INVALIDARG;
  uint64_t size = 0;
  HRESULT hr = StatSize(source, &size);
  if (FAILED(hr)) return hr;
  hr = source->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ULARGE_INTEGER read{0};
  ULARGE_INTEGER written{0};
  hr = source->CopyTo(destination, ULARGE_INTEGER{size}, &read, &written);
  if (FAILED(hr)) return hr;
  // CopyTo can succeed with fewer bytes, for instance when the source ends before its reported
  // size.
  if (written.QuadPart != size) return STG_E_WRITEFAULT;
  destination->Commit(STGC_DEFAULT);  // a stream that cannot commit has still been copied
  return S_OK;
}

HRESULT CopyStorage(IStorage* source, IStorage* destination) {
  if (!source || !destination) return E_INVALIDARG;
  // No interface and no element is excluded, so the whole content is copied; what the destination
  // already holds is not cleared first.
  return source->CopyTo(0, nullptr, nullptr, destination);
}

HRESULT StreamMd5Hex(IStream* stream, std::string* out) {
  if (!stream || !out) return E_INVALIDARG;
  uint64_t size = 0;
  if (FAILED(StatSize(stream, &size)) || size == 0) return E_FAIL;
  HRESULT hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  try {
    const std::string digest = Md5OfStream(stream);
    // An MD5 digest is 16 raw bytes, giving 32 hex characters; another length is treated as a
    // failed hash.
    if (digest.size() != 16) return E_FAIL;
    *out = HexEncode(digest);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // before *out was assigned
  }
  return S_OK;
}

// A result of 0 can mean an empty stream, a null one or a failed Stat.
uint64_t StreamGetSize(IStream* stream) {
  uint64_t size = 0;
  if (!stream || FAILED(StatSize(stream, &size))) return 0;
  return size;
}

HRESULT StreamReadExact(IStream* stream, void* buffer, uint32_t n) {
  if (!buffer || n == 0) return E_FAIL;
  return StreamReadAll(stream, buffer, n, ShortTransfer::kFail) ? S_OK : E_FAIL;
}

HRESULT StreamWriteExact(IStream* stream, const void* buffer, uint32_t n) {
  if (!buffer || n == 0) return E_FAIL;
  return StreamWriteAll(stream, buffer, n, ShortTransfer::kFail) ? S_OK : E_FAIL;
}

bool StreamRewind(IStream* stream) {
  return stream && SUCCEEDED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
}
