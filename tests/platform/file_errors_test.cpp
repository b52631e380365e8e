#include "platform/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using dv::FileErrorScope;
using dv::StorageErrorFromErrno;

// Each scope maps the errors of the one before it and a few more; the rest give the fallback.
TEST(FileErrorsTest, EachScopeMapsItsErrors) {
  constexpr HRESULT kFallback = E_UNEXPECTED;
  const struct {
    int error;
    HRESULT open, open_and_space, all;
  } cases[] = {
      {ENOENT, STG_E_FILENOTFOUND, STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
      {ELOOP, STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
      {EROFS, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {ENFILE, STG_E_TOOMANYOPENFILES, STG_E_TOOMANYOPENFILES, STG_E_TOOMANYOPENFILES},
      {EDQUOT, kFallback, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL},
      {ETXTBSY, kFallback, kFallback, STG_E_ACCESSDENIED},
      {EEXIST, kFallback, kFallback, STG_E_FILEALREADYEXISTS},
      {ENOMEM, kFallback, kFallback, STG_E_INSUFFICIENTMEMORY},
      {EIO, kFallback, kFallback, kFallback},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.open, StorageErrorFromErrno(c.error, kFallback, FileErrorScope::kOpen)) << c.error;
    EXPECT_EQ(c.open_and_space,
              StorageErrorFromErrno(c.error, kFallback, FileErrorScope::kOpenAndSpace))
        << c.error;
    EXPECT_EQ(c.all, StorageErrorFromErrno(c.error, kFallback)) << c.error;
  }
}

}  // namespace
