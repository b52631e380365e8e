#include "foundation/file_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/conversions.h"
#include "foundation/url_stream.h"
#include "platform/file_errors.h"

namespace {

// The largest size SetSize accepts: 0xFFFFFFFF passes, 0x100000000 is refused. Reads, writes and
// seeks are not held to it.
constexpr uint64_t kMaxSetSize = 0xFFFFFFFFu;
constexpr size_t kCopyPiece = 4096;

// A failed open reports what it says of the path; any other error is E_FAIL.
HRESULT FileErrorOf(int error) {
  return dv::StorageErrorFromErrno(error, E_FAIL, dv::FileErrorScope::kOpen);
}

// Opens a regular file; O_NONBLOCK keeps a FIFO from blocking the open, and is dropped
// once the file is known to be regular. Returns the descriptor or -errno.
int OpenRegularFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  // errno is taken at once, before another system call can replace it.
  if (fd < 0) return -errno;
  struct stat info {};
  // The check runs on the open descriptor rather than the path, so it describes the very file that
  // will be used. Opening a directory for reading succeeds in open and is turned away here.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -EACCES;
  }
  // Only the non-blocking bit is cleared; the other status flags are read back and kept.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Folds only A to Z of the text, so the prefix must be given in lower case: "HTTP:" matches
// "http:". A text shorter than the prefix does not match.
bool StartsWithNoCase(const std::u16string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

// At least one character must follow the colon: "http:" has 5 characters and is refused, "http:x"
// has 6 and passes.
bool IsHttpUrl(const std::u16string& text) {
  return (StartsWithNoCase(text, "http:") && text.size() > 5) ||
         (StartsWithNoCase(text, "https:") && text.size() > 6);
}

}  // namespace

XSStream::~XSStream() {
  if (fd_ >= 0) close(fd_);
}

HRESULT XSStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  ULONG done = 0;
  HRESULT hr = S_OK;
  // The system may return fewer bytes than asked for, so the loop goes on until cb is reached, the
  // file ends (0) or an error comes. An interrupted call moved nothing and is simply repeated.
  while (done < cb) {
    ssize_t got = read(fd_, static_cast<uint8_t*>(pv) + done, cb - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) hr = E_FAIL;
    if (got <= 0) break;
    done += static_cast<ULONG>(got);
  }
  if (pcbRead) *pcbRead = done;
  return hr;
}

HRESULT XSStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  ULONG done = 0;
  HRESULT hr = S_OK;
  while (done < cb) {
    ssize_t put = write(fd_, static_cast<const uint8_t*>(pv) + done, cb - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      hr = STG_E_WRITEFAULT;
      break;
    }
    done += static_cast<ULONG>(put);
  }
  write_behind_.Wrote(fd_, done);
  if (pcbWritten) *pcbWritten = done;
  return hr;
}

HRESULT XSStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  int whence;
  switch (dwOrigin) {
    case STREAM_SEEK_SET:
      whence = SEEK_SET;
      break;
    case STREAM_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case STREAM_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return E_FAIL;
  }
  // The offset is signed, so negative moves work from the current position or the end. A failed
  // lseek leaves the position where it was.
  off_t at = lseek(fd_, static_cast<off_t>(dlibMove.QuadPart), whence);
  if (at < 0) return E_FAIL;
  if (plibNewPosition) plibNewPosition->QuadPart = static_cast<uint64_t>(at);
  return S_OK;
}

HRESULT XSStream::SetSize(ULARGE_INTEGER libNewSize) {
  if (libNewSize.QuadPart > kMaxSetSize) return STG_E_INVALIDFUNCTION;
  const off_t size = static_cast<off_t>(libNewSize.QuadPart);
  fsync(fd_);
  // ftruncate does not move the position, so the move is made separately. It comes first: when the
  // cut then fails, the position already stands at the requested size.
  if (lseek(fd_, size, SEEK_SET) < 0) return STG_E_MEDIUMFULL;
  int rc;
  do {
    rc = ftruncate(fd_, size);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? S_OK : E_FAIL;
}

HRESULT XSStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                         ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!pstm) return STG_E_INVALIDPOINTER;
  uint8_t buffer[kCopyPiece];
  uint64_t read_total = 0;
  uint64_t written_total = 0;
  HRESULT hr = S_OK;
  // The whole 64-bit count: a file may hold 4 GiB or more.
  while (read_total < cb.QuadPart) {
    // With cb 10,000 the pieces are 4,096, 4,096 and 1,808 bytes. A cb larger than the file just
    // copies to its end.
    const ULONG want = static_cast<ULONG>(std::min<uint64_t>(cb.QuadPart - read_total, kCopyPiece));
    ULONG got = 0;
    hr = Read(buffer, want, &got);
    // Bytes count as read even when the target then refuses them, because this file's position has
    // already passed them. The two totals can therefore differ.
    read_total += got;
    if (FAILED(hr) || got == 0) break;
    ULONG put = 0;
    hr = pstm->Write(buffer, got, &put);
    // The minimum keeps a target that reports more than it was given from inflating the total.
    written_total += std::min(put, got);
    if (FAILED(hr) || put < got) break;
  }
  if (pcbRead) pcbRead->QuadPart = read_total;
  if (pcbWritten) pcbWritten->QuadPart = written_total;
  // Success codes other than S_OK from the target are reported as S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT XSStream::Commit(DWORD) {
  fsync(fd_);
  return S_OK;
}

HRESULT XSStream::Revert() { return E_NOTIMPL; }

HRESULT XSStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT XSStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT XSStream::Stat(STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  struct stat info {};
  // The file is queried before the record is cleared, so a failure leaves the caller's record
  // untouched.
  if (fstat(fd_, &info) != 0) return STG_E_ACCESSDENIED;
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->cbSize.QuadPart = static_cast<uint64_t>(info.st_size);
  return S_OK;
}

HRESULT XSStream::Clone(IStream**) { return E_NOTIMPL; }

namespace {

HRESULT OpenFileOrUrl(const char16_t* path, DWORD mode, ExistingFile existing, IStream** out) {
  int flags;
  switch (mode & 3) {
    case STGM_WRITE:
      flags = O_WRONLY;
      break;
    case STGM_READWRITE:
      flags = O_RDWR;
      break;
    default:
      flags = O_RDONLY;
      break;
  }
  const bool read_only = flags == O_RDONLY;
  const bool truncate = (mode & STGM_CREATE) && existing != ExistingFile::kKeep;
  if (mode & STGM_CREATE) flags |= truncate ? O_CREAT | O_TRUNC : O_CREAT;
  const std::u16string text(path);
  const std::string file = WideToUtf8(text);
  int fd = file.empty() ? -ENOENT : OpenRegularFile(file, flags);
  if (fd >= 0) {
    XSStream* stream = new (std::nothrow) XSStream(fd, truncate);
    if (!stream) {
      close(fd);
      return E_OUTOFMEMORY;
    }
    *out = stream;
    return S_OK;
  }
  if (!read_only || !IsHttpUrl(text)) return FileErrorOf(-fd);
  HRESULT hr = UrlOpenBlockingStream(nullptr, path, out, 0, nullptr);
  if (hr == INET_E_OBJECT_NOT_FOUND || hr == INET_E_DOWNLOAD_FAILURE) {
    const std::u16string encoded = PercentEncodeUrl(text);
    hr = UrlOpenBlockingStream(nullptr, encoded.c_str(), out, 0, nullptr);
  }
  return hr;
}

}  // namespace

HRESULT CreateStreamOnFileOrUrl(const char16_t* path, DWORD mode, IStream** out) {
  return CreateStreamOnFileOrUrl(path, mode, ExistingFile::kTruncate, out);
}

HRESULT CreateStreamOnFileOrUrl(const char16_t* path, DWORD mode, ExistingFile existing,
                                IStream** out) {
  if (!path || !out) return E_INVALIDARG;
  *out = nullptr;
  // The string conversions may throw, and this keeps the exception from crossing the HRESULT
  // interface.
  try {
    return OpenFileOrUrl(path, mode, existing, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // the texts of the path; no stream was made
  }
}
