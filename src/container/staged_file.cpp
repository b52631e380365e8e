#include "container/staged_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/conversions.h"
#include "foundation/hashing.h"

namespace {

constexpr int kAttempts = 8;
constexpr size_t kNamePrefix = 64;

HRESULT OpenErrorToHresult(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return STG_E_PATHNOTFOUND;
    case EMFILE:
    case ENFILE:
      return STG_E_TOOMANYOPENFILES;
    default:
      return STG_E_ACCESSDENIED;
  }
}

}  // namespace

StagedFile::~StagedFile() {
  if (!temp_path_.empty() && !published_) unlink(temp_path_.c_str());
}

HRESULT StagedFile::Create(const std::u16string& destination) {
  destination_ = WideToUtf8(destination);
  if (destination_.empty() || destination_.back() == '/') return E_INVALIDARG;
  // A link is written through, as opening it would: the file it names is the one replaced.
  struct stat link {};
  if (lstat(destination_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* target = realpath(destination_.c_str(), nullptr)) {
      destination_ = target;
      free(target);
    }
  }
  const size_t slash = destination_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : destination_.substr(0, slash + 1);
  // A short prefix of the name keeps the temporary name within the file-name limit.
  const std::string name =
      destination_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kNamePrefix);
  struct stat existing {};
  const bool exists = stat(destination_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  int error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string id = GenerateRandomHexId();
    if (id.empty()) return E_FAIL;  // the system gave no random bytes for a unique name
    const std::string candidate = folder + "." + name + "." + id.substr(0, 12) + ".tmp";
    // 0666 lets the process's umask decide, as for any new file.
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    if (exists) fchmod(fd, existing.st_mode & 07777);
    close(fd);
    temp_path_ = candidate;
    temp_path_wide_ = Utf8ToWide(candidate);
    return S_OK;
  }
  return OpenErrorToHresult(error);
}

HRESULT StagedFile::Publish() {
  if (temp_path_.empty()) return E_FAIL;
  // The bytes reach the disk before the name does, so a crash never leaves the destination
  // empty or half-written.
  const int fd = open(temp_path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return STG_E_ACCESSDENIED;
  const bool synced = fsync(fd) == 0;
  close(fd);
  if (!synced) return STG_E_WRITEFAULT;
  if (rename(temp_path_.c_str(), destination_.c_str()) != 0) return STG_E_ACCESSDENIED;
  published_ = true;
  return S_OK;
}
