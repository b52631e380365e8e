#include "platform/file_errors.h"

#include <cerrno>

namespace dv {

HRESULT StorageErrorFromErrno(int error, HRESULT fallback, FileErrorScope scope) {
  switch (error) {
    case ENOENT:
      return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return STG_E_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
      return STG_E_TOOMANYOPENFILES;
    default:
      break;
  }
  if (scope == FileErrorScope::kOpen) return fallback;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return STG_E_MEDIUMFULL;
  if (scope == FileErrorScope::kOpenAndSpace) return fallback;
  switch (error) {
    case ETXTBSY:
      return STG_E_ACCESSDENIED;
    case EEXIST:
      return STG_E_FILEALREADYEXISTS;
    case ENOMEM:
      return STG_E_INSUFFICIENTMEMORY;
    default:
      return fallback;
  }
}

}  // namespace dv
