// Lock bytes on a POSIX file descriptor: the backing store of file-based compound files
// and of the scratch copies that transacted storages work on.
#ifndef DVSECDOC_PLATFORM_CFB_FILE_LOCK_BYTES_H_
#define DVSECDOC_PLATFORM_CFB_FILE_LOCK_BYTES_H_

#include <string>

#include "dvsecdoc/com.h"

namespace dv::cfb {

enum class FileDisposition { kOpenExisting, kCreateAlways, kCreateNew };

// Opens `path` (UTF-8) with O_CLOEXEC, for reading or for reading and writing, and returns
// lock bytes holding the descriptor in *out (one reference; the file closes on the last
// Release). Errors: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED,
// STG_E_FILEALREADYEXISTS (kCreateNew over an existing file), STG_E_TOOMANYOPENFILES.
HRESULT CreateFileLockBytes(const std::string& path, bool writable, FileDisposition disposition,
                            ILockBytes** out);

// Returns lock bytes on a new anonymous temporary file that vanishes with its last
// reference. STG_E_MEDIUMFULL or STG_E_ACCESSDENIED when none can be made.
HRESULT CreateScratchLockBytes(ILockBytes** out);

}  // namespace dv::cfb

#endif  // DVSECDOC_PLATFORM_CFB_FILE_LOCK_BYTES_H_
