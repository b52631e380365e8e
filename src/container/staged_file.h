// A file written under a temporary name beside its destination and renamed over it only
// when the writing succeeded, so a failed write never leaves a half-written destination.
#ifndef DVSECDOC_CONTAINER_STAGED_FILE_H_
#define DVSECDOC_CONTAINER_STAGED_FILE_H_

#include <string>

#include "dvsecdoc/com.h"

// Not copyable. Removes its temporary file when destroyed unless Publish succeeded.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Reserves a new empty temporary file in the folder of `destination` (UTF-16 path; a
  // symbolic link stands for the file it names), with the destination's permissions when
  // it exists. S_OK; E_INVALIDARG for an empty or
  // unconvertible path; STG_E_PATHNOTFOUND or STG_E_ACCESSDENIED when no file can be made;
  // E_FAIL when the system gives no random bytes for the temporary name.
  HRESULT Create(const std::u16string& destination);
  // The temporary file's path, UTF-16.
  const std::u16string& temp_path() const { return temp_path_wide_; }
  // Flushes the temporary file to disk and renames it over the destination. S_OK,
  // STG_E_WRITEFAULT when the flush fails, or STG_E_ACCESSDENIED (the temporary file is
  // then removed by the destructor).
  HRESULT Publish();

 private:
  std::string destination_;
  std::string temp_path_;
  std::u16string temp_path_wide_;
  bool published_ = false;
};

#endif  // DVSECDOC_CONTAINER_STAGED_FILE_H_
