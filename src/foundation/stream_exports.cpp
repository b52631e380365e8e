// The stream exports of the library.
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "dvsecdoc/streams.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"
#include "foundation/fast_stream.h"
#include "foundation/file_stream.h"
#include "foundation/logging.h"
#include "platform/global_memory.h"
#include "platform/hglobal_stream.h"

namespace {

// Largest length DVCreateStreamOnBuffer takes, 4294967295 bytes; one more is refused as an invalid
// argument.
constexpr int64_t kMaxBufferLength = 0xFFFFFFFFLL;

// True when stat finds anything at the path, a folder included. A path whose UTF-8 form is empty
// counts as missing.
bool FileExists(const char16_t* path) {
  try {
    const std::string utf8 = WideToUtf8(path);
    struct stat info {};
    return !utf8.empty() && stat(utf8.c_str(), &info) == 0;
  } catch (const std::bad_alloc&) {
    return false;  // the open that follows fails the same way
  }
}

}  // namespace

SDKErrorCode DVCreateFastStreamSpecial(IStream** stream) {
  FuncTracer tracer("DVCreateFastStreamSpecial", __LINE__);
  SDKErrorCode code = HResult2ErrorCode(CreateFastStreamSpecial(stream));
  return LogErrorCode("DVCreateFastStreamSpecial", __LINE__, code);
}

// Copies the caller's bytes into a new global block and builds the stream on that, so `buffer` may
// be freed as soon as this returns. A length of 0 is accepted, but `buffer` must still be
// non-null.
SDKErrorCode DVCreateStreamOnBuffer(const void* buffer, int64_t length, IStream** stream) {
  FuncTracer tracer("DVCreateStreamOnBuffer", __LINE__);
  if (!buffer || !stream || length < 0 || length > kMaxBufferLength) {
    return LogErrorCode("DVCreateStreamOnBuffer", __LINE__, SDK_INVALID_ARGUMENT);
  }
  *stream = nullptr;
  const size_t size = static_cast<size_t>(length);
  // The holder owns the block until the stream exists, so the early returns below need no clean-up
  // of their own.
  dv::ScopedGlobal block(dv::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size));
  if (!block.Get()) {
    return LogErrorCode("DVCreateStreamOnBuffer", __LINE__, HResult2ErrorCode(E_OUTOFMEMORY));
  }
  if (size > 0) {
    std::memcpy(dv::GlobalLock(block.Get()), buffer, size);
    dv::GlobalUnlock(block.Get());
  }
  HRESULT hr = dv::CreateStreamOnHGlobal(block.Get(), true, stream);
  if (FAILED(hr)) return LogErrorCode("DVCreateStreamOnBuffer", __LINE__, HResult2ErrorCode(hr));
  // The stream was created to free the block itself (the `true` above), so the holder must let go
  // here or the block would be freed twice.
  block.Release();
  return SDK_SUCCESS;
}

// An existing file is opened for reading and writing as it is; STGM_CREATE is added just when the
// test finds nothing.
SDKErrorCode DVCreateStreamOnFile(const char16_t* path, IStream** stream) {
  FuncTracer tracer("DVCreateStreamOnFile", __LINE__);
  if (!path || !stream) return LogErrorCode("DVCreateStreamOnFile", __LINE__, SDK_INVALID_ARGUMENT);
  *stream = nullptr;
  // A file that appears between the test and the open is opened as it is, never truncated.
  const DWORD mode = FileExists(path) ? STGM_READWRITE : (STGM_CREATE | STGM_READWRITE);
  if (FAILED(CreateStreamOnFileOrUrl(path, mode, ExistingFile::kKeep, stream))) {
    return LogErrorCode("DVCreateStreamOnFile", __LINE__, SDK_STREAM_FAILED);
  }
  return SDK_SUCCESS;
}

void DVReleaseStream(IStream* stream) {
  FuncTracer tracer("DVReleaseStream", __LINE__);
  if (stream) stream->Release();
}
