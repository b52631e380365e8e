// A file written aside and put in place of its destination only when the writing succeeded,
// so a failed write never leaves a half-written destination.
//
// Where the file system allows it the file is written unnamed in the destination's folder and
// linked into place once it is whole and on the disk, so a process killed while writing leaves
// nothing behind; otherwise it is written under a temporary name beside the destination
// (".NAME.<hex>.tmp"), which only a killed process leaves. An existing file in a folder that
// takes no new file is written in place, from a whole copy prepared unnamed in the temporary
// folder ($TMPDIR, else /tmp).
#ifndef DVSECDOC_CONTAINER_STAGED_FILE_H_
#define DVSECDOC_CONTAINER_STAGED_FILE_H_

#include <sys/stat.h>

#include <string>

#include "dvsecdoc/com.h"

// Not copyable. Drops what it wrote when destroyed unless Publish succeeded.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Prepares a new empty file standing for `destination` (UTF-16 path; a symbolic link stands
  // for the file it names). Nothing at the destination is touched. S_OK; E_INVALIDARG for an
  // empty or unconvertible path; STG_E_ACCESSDENIED when the destination is not a regular file
  // (a folder, device, FIFO or socket) or cannot be written; STG_E_PATHNOTFOUND when its folder
  // is missing; STG_E_TOOMANYOPENFILES or STG_E_MEDIUMFULL; E_FAIL when the system gives no
  // random bytes for a temporary name. Requires: called once.
  HRESULT Create(const std::u16string& destination);
  // A path (UTF-16) that opens the prepared file, for writing it whole; valid until this object
  // goes. It may name the file through /proc/self/fd.
  const std::u16string& temp_path() const { return temp_path_wide_; }
  // Puts the written file in place of the destination, with the destination's permissions when
  // it existed, and flushes it and its folder to the disk. S_OK; STG_E_WRITEFAULT when a flush
  // or the in-place copy fails; STG_E_MEDIUMFULL when the destination cannot grow to the new
  // size (it is then as it was); STG_E_ACCESSDENIED when it cannot be put in place or the
  // destination stopped being a regular file.
  // Requires: every stream or storage opened on temp_path() has been released.
  HRESULT Publish();

  // For tests: prepares files under a visible temporary name, as where the file system has no
  // unnamed files. Process-wide.
  static void ForceNamedStagingForTesting(bool on);

 private:
  enum class Form { kNone, kUnnamed, kNamed, kInPlace };

  // Each answers S_OK or the failure Create answers.
  HRESULT StageInFolder(int* error);  // *error: the errno of a folder that refused the file
  HRESULT StageElsewhere();
  HRESULT Prepare(const std::string& path);
  HRESULT PublishReplacing();
  HRESULT LinkUnnamed(std::string* staged_name);
  int LinkAs(const std::string& name) const;  // 0, or -1 with errno
  HRESULT PublishInPlace();
  std::string TemporaryName() const;

  Form form_ = Form::kNone;
  std::string destination_;  // UTF-8, a link resolved to the file it names
  std::string folder_;       // the destination's folder, "." for a bare name
  std::string name_;         // the destination's last component
  bool exists_ = false;      // the destination is an existing regular file
  struct stat existing_ {};  // its status when it exists
  int folder_fd_ = -1;
  bool folder_syncable_ = false;
  int fd_ = -1;               // the prepared file
  int in_place_fd_ = -1;      // the destination, opened for writing, in the in-place form
  std::string temp_name_;     // the named form's name in the folder, removed unless published
  std::string scratch_path_;  // a named copy for the in-place form, always removed
  std::string temp_path_;     // UTF-8 form of temp_path_wide_
  mode_t final_mode_ = 0600;
  std::u16string temp_path_wide_;
  bool published_ = false;
};

#endif  // DVSECDOC_CONTAINER_STAGED_FILE_H_
