// Compound files (structured storage): the four entry points that create or open a root
// storage on a file or on caller-supplied lock bytes.
//
// Files are written as version 3 (512-byte sectors); versions 3 and 4 are read. Modes:
//  - access STGM_READ, STGM_WRITE or STGM_READWRITE; a storage or stream opened for
//    reading refuses every change with STG_E_ACCESSDENIED;
//  - STGM_DIRECT (default): changes go to the backing store as they are made; the tables
//    and the directory are written by Commit of any storage and on the root's final
//    Release (stream Commit does nothing: stream data is already written);
//  - STGM_TRANSACTED: a writable root keeps its changes in a scratch file until Commit of
//    the root publishes them (Revert drops them and reverts every open child); storages
//    below it share the root's transaction (their Commit and Revert do nothing); a
//    failed Commit keeps the changes for another try, and one that meets a full medium
//    leaves the file as last committed; a read-only root reads the file in place;
//  - share flags are accepted and not enforced; STGM_SIMPLE, STGM_PRIORITY, STGM_CONVERT,
//    STGM_DELETEONRELEASE and STGM_NOSNAPSHOT answer STG_E_INVALIDFLAG.
// Every object handed out counts its own references. Sub-storages and streams keep the
// engine's state alive; once the root's last reference is released they answer
// STG_E_REVERTED. An enumerator lists a snapshot taken when it was made, which stays
// readable. Objects are not safe to share between threads.
#ifndef DVSECDOC_PLATFORM_CFB_STORAGE_API_H_
#define DVSECDOC_PLATFORM_CFB_STORAGE_API_H_

#include "dvsecdoc/com.h"

namespace dv {

// Creates a compound file at the UTF-8 form of `pwcsName` and returns its root storage in
// *ppstgOpen (one reference, the caller releases). With STGM_CREATE an existing file is
// replaced; without it an existing file gives STG_E_FILEALREADYEXISTS. The access must be
// STGM_WRITE or STGM_READWRITE (else STG_E_INVALIDFLAG). Null name or out: STG_E_INVALIDPOINTER.
// A missing folder gives STG_E_PATHNOTFOUND, a refused open STG_E_ACCESSDENIED.
HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved,
                         IStorage** ppstgOpen);

// Opens the compound file at `pwcsName` and returns its root storage in *ppstgOpen (one
// reference); the root's Stat reports the path as its name. `pstgPriority` and
// `snbExclude` must be null (else STG_E_INVALIDPARAMETER); a null or empty name gives
// STG_E_INVALIDNAME. A missing file gives STG_E_FILENOTFOUND; a file that is not a
// compound file (no signature) STG_E_FILEALREADYEXISTS; a damaged one STG_E_DOCFILECORRUPT
// (STG_E_INVALIDHEADER for an unusable header), found at the open or when the damaged
// element is read; a read error STG_E_READFAULT.
HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                       SNB snbExclude, DWORD reserved, IStorage** ppstgOpen);

// Writes a new, empty compound file on `plkbyt` and returns its root in *ppstgOpen (one
// reference). The storage takes its own reference to the lock bytes and releases it with
// the root. With STGM_CREATE existing bytes are replaced; without it lock bytes that are
// not empty give STG_E_FILEALREADYEXISTS. Null arguments give STG_E_INVALIDPOINTER.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved,
                                     IStorage** ppstgOpen);

// Opens the compound file held by `plkbyt` (results as StgOpenStorage); the storage keeps
// its own reference to the lock bytes until the root is released.
HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode,
                                   SNB snbExclude, DWORD reserved, IStorage** ppstgOpen);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_CFB_STORAGE_API_H_
