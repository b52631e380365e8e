// Streams on files, and the opening of a path or URL as a stream.
#ifndef DVSECDOC_FOUNDATION_FILE_STREAM_H_
#define DVSECDOC_FOUNDATION_FILE_STREAM_H_

#include "dvsecdoc/com.h"
#include "platform/stream_base.h"
#include "platform/write_behind.h"

// An IStream on an open file descriptor, which it owns and closes when the last reference
// goes. Offsets and sizes are 64-bit. QueryInterface answers IStream and IUnknown only. The
// reference count is interlocked; the file operations are those of the system.
class XSStream : public dv::StreamBase<dv::MultiThreadModel, dv::Face<IStream, IID_IStream>> {
 public:
  // Takes ownership of `fd` (a regular file opened for the access wanted). `fresh`: the file
  // was made or emptied for this writing, which starts its pages on their way to the disk as
  // they are written.
  explicit XSStream(int fd, bool fresh = false) : fd_(fd), write_behind_(fresh) {}
  ~XSStream() override;

  // Reads until cb bytes or the end of the file (S_OK with fewer bytes); E_FAIL on a read
  // error, with the bytes read before it reported.
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  // Writes all cb bytes; STG_E_WRITEFAULT on an error, with the bytes written reported.
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // The file-pointer move of the system; E_FAIL when it fails (a result below 0).
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  // Flushes, moves to the new size and cuts or extends the file there, leaving the position
  // at the new size. STG_E_INVALIDFUNCTION for 4 GiB or more, STG_E_MEDIUMFULL when the
  // move fails, E_FAIL when the end cannot be set.
  HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
  // Copies up to cb bytes in 4,096-byte pieces; stops at the end of this file or when the
  // target takes fewer bytes than it was given. A failing call is the result.
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override;
  HRESULT Commit(DWORD grfCommitFlags) override;  // flushes to the disk; S_OK
  HRESULT Revert() override;                      // E_NOTIMPL
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  // A zeroed record with cbSize the file's size; STG_E_ACCESSDENIED when it cannot be read.
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;  // E_NOTIMPL

 private:
  int fd_;
  dv::WriteBehind write_behind_;
};

// Opens `path` as a stream under an STGM mode: access from the low two bits (1 write, 2
// read-write, otherwise read), STGM_CREATE creates or truncates, otherwise the file must
// exist; only regular files open; the share bits have no POSIX counterpart and are not
// enforced. S_OK with a new stream holding one reference, which the
// caller releases. When the file does not open, a read-mode text beginning with "http:" or
// "https:" is downloaded (UrlOpenBlockingStream), retried once percent-encoded when the
// first answer is INET_E_OBJECT_NOT_FOUND or INET_E_DOWNLOAD_FAILURE; otherwise the file
// error: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED, STG_E_TOOMANYOPENFILES
// or E_FAIL. E_INVALIDARG for a null argument.
HRESULT CreateStreamOnFileOrUrl(const char16_t* path, DWORD mode, IStream** out);

// What STGM_CREATE does to a file that already exists when the open runs.
enum class ExistingFile {
  kTruncate,  // the file is cut to 0 bytes
  kKeep,      // the file is opened as it is: a missing one is created, none is truncated
};

// CreateStreamOnFileOrUrl with the choice of what STGM_CREATE does to an existing file.
HRESULT CreateStreamOnFileOrUrl(const char16_t* path, DWORD mode, ExistingFile existing,
                                IStream** out);

#endif  // DVSECDOC_FOUNDATION_FILE_STREAM_H_
