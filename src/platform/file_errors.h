// The storage error that an errno value of a file operation stands for.
#ifndef DVSECDOC_PLATFORM_FILE_ERRORS_H_
#define DVSECDOC_PLATFORM_FILE_ERRORS_H_

#include "dvsecdoc/com.h"

namespace dv {

// Which errno values get a storage error of their own; every other value gives the
// caller's fallback. Each scope holds the one before it.
enum class FileErrorScope {
  // What opening a path tells: STG_E_FILENOTFOUND (ENOENT), STG_E_PATHNOTFOUND (ENOTDIR,
  // ENAMETOOLONG, ELOOP), STG_E_ACCESSDENIED (EACCES, EPERM, EROFS, EISDIR) and
  // STG_E_TOOMANYOPENFILES (EMFILE, ENFILE).
  kOpen,
  // And a full medium or quota: STG_E_MEDIUMFULL (ENOSPC, EDQUOT, EFBIG).
  kOpenAndSpace,
  // And STG_E_ACCESSDENIED (ETXTBSY), STG_E_FILEALREADYEXISTS (EEXIST) and
  // STG_E_INSUFFICIENTMEMORY (ENOMEM).
  kAll,
};

// Maps an errno value of a file operation to the nearest storage error within `scope`.
HRESULT StorageErrorFromErrno(int error, HRESULT fallback,
                              FileErrorScope scope = FileErrorScope::kAll);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_FILE_ERRORS_H_
