#include "container/staged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "platform/file_errors.h"

namespace {

constexpr int kAttempts = 8;
constexpr size_t kNamePrefix = 64;
constexpr int kMaxLinks = 40;  // as the kernel follows at most
constexpr size_t kCopyPiece = 1 << 16;

std::atomic<bool> g_force_named{false};

// The staged file is always made or named anew, so a missing name is a missing folder;
// every error without a storage error of its own is access denied.
HRESULT ErrorToHresult(int error) {
  return dv::StorageErrorFromErrno(error == ENOENT ? ENOTDIR : error, STG_E_ACCESSDENIED,
                                   dv::FileErrorScope::kOpenAndSpace);
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// At most `limit` bytes of UTF-8 text, cut back to the start of a character so that the
// result stays valid UTF-8.
std::string Utf8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Follows the symbolic links that end `path`, as opening it would, to the file they name,
// which need not exist yet. False for a loop or an unreadable link.
bool ResolveLinks(std::string* path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(PATH_MAX, '\0');
    const ssize_t got = readlink(path->c_str(), &target[0], target.size());
    if (got <= 0 || static_cast<size_t>(got) >= target.size()) return false;
    target.resize(static_cast<size_t>(got));
    const size_t slash = path->rfind('/');
    if (target[0] != '/' && slash != std::string::npos) {
      target = path->substr(0, slash + 1) + target;
    }
    *path = target;
  }
  return false;
}

// The path that reopens the descriptor's file through /proc, or empty when /proc does not
// give that very file.
std::string ProcPath(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat by_path {};
  struct stat by_fd {};
  if (stat(path.c_str(), &by_path) != 0 || fstat(fd, &by_fd) != 0 ||
      by_path.st_dev != by_fd.st_dev || by_path.st_ino != by_fd.st_ino) {
    return std::string();
  }
  return path;
}

// An unnamed file in the folder `folder_fd`, reachable by a path: the descriptor and *path,
// or -1 with errno (EOPNOTSUPP when the file system or /proc does not allow it).
int OpenUnnamed(int folder_fd, std::string* path) {
  const int fd = openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels and file systems without unnamed files answer one of these.
    if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
    return -1;
  }
  *path = ProcPath(fd);
  if (path->empty()) {
    close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

HRESULT WriteAll(int fd, const char* bytes, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t put = pwrite(fd, bytes, size, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? ErrorToHresult(errno) : STG_E_WRITEFAULT;
    bytes += put;
    size -= static_cast<size_t>(put);
    offset += put;
  }
  return S_OK;
}

// Copies the whole of `from` over the start of `to`.
HRESULT CopyFileBytes(int from, int to, off_t size) {
  std::vector<char> piece(kCopyPiece);
  for (off_t offset = 0; offset < size;) {
    const ssize_t got = pread(from, piece.data(), piece.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return STG_E_READFAULT;
    const HRESULT hr = WriteAll(to, piece.data(), static_cast<size_t>(got), offset);
    if (FAILED(hr)) return hr == STG_E_MEDIUMFULL ? hr : STG_E_WRITEFAULT;
    offset += got;
  }
  return S_OK;
}

}  // namespace

void StagedFile::ForceNamedStagingForTesting(bool on) { g_force_named = on; }

StagedFile::~StagedFile() {
  if (!temp_name_.empty() && !published_) unlinkat(folder_fd_, temp_name_.c_str(), 0);
  if (!scratch_path_.empty()) unlink(scratch_path_.c_str());
  CloseFd(&fd_);
  CloseFd(&in_place_fd_);
  CloseFd(&folder_fd_);
}

HRESULT StagedFile::Create(const std::u16string& destination) {
  if (form_ != Form::kNone) return E_UNEXPECTED;
  destination_ = WideToUtf8(destination);
  if (destination_.empty() || destination_.back() == '/') return E_INVALIDARG;
  // A link is written through, as opening it would: the file it names is the one replaced.
  if (!ResolveLinks(&destination_)) return STG_E_PATHNOTFOUND;
  const size_t slash = destination_.rfind('/');
  folder_ = slash == std::string::npos ? "." : destination_.substr(0, slash + 1);
  name_ = slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
  if (name_.empty()) return STG_E_PATHNOTFOUND;
  // Only a regular file is replaced; a folder, a device, a FIFO or a socket is refused as
  // the file opener refuses it, and left as it is.
  if (stat(destination_.c_str(), &existing_) == 0) {
    if (!S_ISREG(existing_.st_mode)) return STG_E_ACCESSDENIED;
    exists_ = true;
  } else if (errno != ENOENT) {
    return ErrorToHresult(errno);
  }
  folder_fd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder_syncable_ = folder_fd_ >= 0;
  // A folder that may be written but not read still takes the file; it cannot be flushed.
  if (folder_fd_ < 0 && errno == EACCES) {
    folder_fd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder_fd_ < 0) return ErrorToHresult(errno);
  int error = 0;
  const HRESULT hr = StageInFolder(&error);
  // An existing file that may be written in a folder that takes no new file: written in
  // place, as the opener would.
  if (FAILED(hr) && exists_ && (error == EACCES || error == EPERM)) return StageElsewhere();
  return hr;
}

HRESULT StagedFile::StageInFolder(int* error) {
  std::string path;
  if (!g_force_named) {
    fd_ = OpenUnnamed(folder_fd_, &path);
    if (fd_ >= 0) {
      form_ = Form::kUnnamed;
      return Prepare(path);
    }
    if (errno != EOPNOTSUPP) {
      *error = errno;
      return ErrorToHresult(*error);
    }
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = TemporaryName();
    if (name.empty()) return E_FAIL;  // the system gave no random bytes for a unique name
    fd_ = openat(folder_fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      *error = errno;
      if (*error == EEXIST) continue;
      return ErrorToHresult(*error);
    }
    temp_name_ = name;
    form_ = Form::kNamed;
    return Prepare(folder_ + (folder_.back() == '/' ? "" : "/") + name);
  }
  return STG_E_ACCESSDENIED;
}

HRESULT StagedFile::StageElsewhere() {
  in_place_fd_ = open(destination_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (in_place_fd_ < 0) return ErrorToHresult(errno);
  struct stat opened {};
  if (fstat(in_place_fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) return STG_E_ACCESSDENIED;
  fcntl(in_place_fd_, F_SETFL, fcntl(in_place_fd_, F_GETFL) & ~O_NONBLOCK);
  const char* dir = getenv("TMPDIR");
  const std::string scratch_dir = dir && *dir ? dir : "/tmp";
  std::string path;
  if (!g_force_named) {
    const int scratch_fd = open(scratch_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scratch_fd >= 0) {
      fd_ = OpenUnnamed(scratch_fd, &path);
      close(scratch_fd);
    }
  }
  if (fd_ < 0) {
    path = scratch_dir + "/.dvstage-XXXXXX";
    fd_ = mkostemp(&path[0], O_CLOEXEC);
    if (fd_ < 0) return ErrorToHresult(errno);
    scratch_path_ = path;
  }
  form_ = Form::kInPlace;
  return Prepare(path);
}

HRESULT StagedFile::Prepare(const std::string& path) {
  temp_path_ = path;
  temp_path_wide_ = Utf8ToWide(path);
  if (temp_path_wide_.empty()) return STG_E_PATHNOTFOUND;
  struct stat made {};
  if (fstat(fd_, &made) != 0) return STG_E_ACCESSDENIED;
  // A new file gets what the process's umask gives a new file; until it is published only
  // the owner may open it, which the writer does through temp_path().
  final_mode_ = (exists_ ? existing_.st_mode : made.st_mode) & 0777;
  fchmod(fd_, 0600);
  return S_OK;
}

std::string StagedFile::TemporaryName() const {
  // A short prefix of the name keeps the temporary name within the file-name limit.
  const std::string id = GenerateRandomHexId();
  if (id.empty()) return std::string();
  return "." + Utf8Prefix(name_, kNamePrefix) + "." + id.substr(0, 12) + ".tmp";
}

HRESULT StagedFile::Publish() {
  if (form_ == Form::kNone || published_) return E_FAIL;
  const HRESULT hr = form_ == Form::kInPlace ? PublishInPlace() : PublishReplacing();
  if (SUCCEEDED(hr)) published_ = true;
  return hr;
}

HRESULT StagedFile::PublishReplacing() {
  // The bytes reach the disk before the name does, so a crash never leaves the destination
  // empty or half-written.
  if (fsync(fd_) != 0) return STG_E_WRITEFAULT;
  fchmod(fd_, final_mode_);  // failing, the file only stays private to its owner
  struct stat now {};
  if (stat(destination_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) return STG_E_ACCESSDENIED;
  std::string staged_name = temp_name_;
  if (form_ == Form::kUnnamed) {
    const HRESULT hr = LinkUnnamed(&staged_name);
    if (FAILED(hr)) return hr;
  }
  if (!staged_name.empty() &&
      renameat(folder_fd_, staged_name.c_str(), folder_fd_, name_.c_str()) != 0) {
    const int error = errno;
    if (form_ == Form::kUnnamed) unlinkat(folder_fd_, staged_name.c_str(), 0);
    return ErrorToHresult(error);
  }
  // The new name reaches the disk too, so a power cut cannot undo a reported success.
  if (folder_syncable_ && fsync(folder_fd_) != 0) return STG_E_WRITEFAULT;
  return S_OK;
}

int StagedFile::LinkAs(const std::string& name) const {
  // The descriptor itself can be linked with CAP_DAC_READ_SEARCH; otherwise through /proc.
  if (linkat(fd_, "", folder_fd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  return linkat(AT_FDCWD, temp_path_.c_str(), folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
}

HRESULT StagedFile::LinkUnnamed(std::string* staged_name) {
  // A new file takes its name at once. Linking never replaces, so a file that exists gets a
  // fresh name first, which the caller then renames over it.
  if (!exists_) {
    if (LinkAs(name_) == 0) {
      staged_name->clear();
      return S_OK;
    }
    if (errno != EEXIST) return ErrorToHresult(errno);
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = TemporaryName();
    if (name.empty()) return E_FAIL;
    if (LinkAs(name) == 0) {
      *staged_name = name;
      return S_OK;
    }
    if (errno != EEXIST) return ErrorToHresult(errno);
  }
  return STG_E_ACCESSDENIED;
}

HRESULT StagedFile::PublishInPlace() {
  struct stat staged {};
  struct stat old {};
  if (fstat(fd_, &staged) != 0 || fstat(in_place_fd_, &old) != 0) return STG_E_ACCESSDENIED;
  if (!S_ISREG(old.st_mode)) return STG_E_ACCESSDENIED;
  // Room is taken before the first old byte is overwritten, so a full disk leaves the old
  // file whole. File systems that cannot reserve are written as they are.
  if (staged.st_size > old.st_size &&
      fallocate(in_place_fd_, FALLOC_FL_KEEP_SIZE, old.st_size, staged.st_size - old.st_size) !=
          0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return ErrorToHresult(errno) == STG_E_MEDIUMFULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
  }
  HRESULT hr = CopyFileBytes(fd_, in_place_fd_, staged.st_size);
  if (FAILED(hr)) return hr;
  if (ftruncate(in_place_fd_, staged.st_size) != 0 || fsync(in_place_fd_) != 0) {
    return STG_E_WRITEFAULT;
  }
  return S_OK;
}
