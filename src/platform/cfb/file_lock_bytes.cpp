#include "platform/cfb/file_lock_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com_object.h"
#include "platform/file_errors.h"
#include "platform/write_behind.h"

namespace dv::cfb {

namespace {

class FileLockBytes final : public ComObject<MultiThreadModel, Face<ILockBytes, IID_ILockBytes>> {
 public:
  // `fresh`: the file was made or emptied for this writing, which starts its pages on their
  // way to the disk as they are written.
  FileLockBytes(int fd, bool fresh) : fd_(fd), write_behind_(fresh) {}
  FileLockBytes(const FileLockBytes&) = delete;
  FileLockBytes& operator=(const FileLockBytes&) = delete;

  // Loops until the request is met, the file ends or an error occurs. Reaching the end is not an
  // error: reading 20 bytes at offset 90 of a 100-byte file returns S_OK with a count of 10. A
  // null buffer is accepted only when cb is 0.
  HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = pread(fd_, static_cast<char*>(pv) + done, cb - done,
                        static_cast<off_t>(offset.QuadPart + done));
      // A signal interrupted the call before it transferred anything, so the same range is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (read) *read = done;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      done += static_cast<ULONG>(n);
    }
    if (read) *read = done;
    return S_OK;
  }

  HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = pwrite(fd_, static_cast<const char*>(pv) + done, cb - done,
                         static_cast<off_t>(offset.QuadPart + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (written) *written = done;
        return StorageErrorFromErrno(n < 0 ? errno : ENOSPC, STG_E_WRITEFAULT);
      }
      done += static_cast<ULONG>(n);
    }
    write_behind_.Wrote(fd_, done);
    if (written) *written = done;
    return S_OK;
  }

  // fsync gives EINVAL for descriptors that do not support synchronizing, which counts as success
  // here.
  HRESULT Flush() override { return fsync(fd_) == 0 || errno == EINVAL ? S_OK : STG_E_WRITEFAULT; }

  HRESULT SetSize(ULARGE_INTEGER cb) override {
    // off_t is signed, so a larger value would turn negative in the cast below.
    if (cb.QuadPart > static_cast<uint64_t>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    if (ftruncate(fd_, static_cast<off_t>(cb.QuadPart)) != 0) {
      return StorageErrorFromErrno(errno, STG_E_WRITEFAULT);
    }
    return S_OK;
  }

  // Region locks are refused, which agrees with Stat leaving grfLocksSupported at zero.
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  // The flags are ignored because no name is ever returned: pwcsName stays null whatever the
  // caller asks for.
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    struct stat st;
    if (fstat(fd_, &st) != 0) return STG_E_ACCESSDENIED;
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = static_cast<uint64_t>(st.st_size);
    return S_OK;
  }

 private:
  ~FileLockBytes() override { close(fd_); }

  int fd_;
  WriteBehind write_behind_;
};

HRESULT Wrap(int fd, bool fresh, ILockBytes** out) {
  auto* lb = new (std::nothrow) FileLockBytes(fd, fresh);
  if (!lb) {
    close(fd);
    return STG_E_INSUFFICIENTMEMORY;
  }
  *out = lb;
  return S_OK;
}

}  // namespace

HRESULT CreateFileLockBytes(const std::string& path, bool writable, FileDisposition disposition,
                            ILockBytes** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below as not a file.
  int flags = O_CLOEXEC | O_NONBLOCK | (writable ? O_RDWR : O_RDONLY);
  if (disposition == FileDisposition::kCreateAlways) flags |= O_CREAT | O_TRUNC;
  if (disposition == FileDisposition::kCreateNew) flags |= O_CREAT | O_EXCL;
  int fd;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    // A missing folder on creation is a missing path, not a missing file.
    if (error == ENOENT && disposition != FileDisposition::kOpenExisting) error = ENOTDIR;
    return StorageErrorFromErrno(error, STG_E_FILENOTFOUND);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return STG_E_ACCESSDENIED;
  }
  return Wrap(fd, disposition != FileDisposition::kOpenExisting, out);
}

HRESULT CreateScratchLockBytes(ILockBytes** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string templ = std::string(dir) + "/dvcfb-XXXXXX";
    fd = mkostemp(&templ[0], O_CLOEXEC);
    if (fd < 0) return StorageErrorFromErrno(errno, STG_E_MEDIUMFULL);
    unlink(templ.c_str());
  }
  return Wrap(fd, false, out);  // a scratch copy is never flushed
}

}  // namespace dv::cfb
