/*
 * Turns a path or caller-supplied lock bytes into a root storage. The path functions first wrap
 * the file in lock bytes; then all four entry points go through OpenOn, which creates or opens the
 * Docfile and hands it to MakeRootStorage. Each entry point checks and clears the out pointer
 * before its other work, so a failed call leaves it null.
 */
#include "platform/cfb/storage_api.h"

#include "platform/cfb/docfile.h"
#include "platform/cfb/file_lock_bytes.h"
#include "platform/cfb/objects.h"
#include "platform/cfb/utf8.h"
#include "platform/com_ptr.h"

namespace dv {

namespace {

// False for a null or empty name; each caller picks its own error for that. The units are copied
// one by one up to the terminating zero.
bool PathFrom(const OLECHAR* name, std::string* path) {
  if (!name || !*name) return false;
  std::u16string wide;
  for (const OLECHAR* p = name; *p; ++p) wide.push_back(*p);
  *path = cfb::Utf16ToUtf8(wide);
  return true;
}

HRESULT OpenOn(ILockBytes* lb, DWORD mode, bool create, const OLECHAR* name, IStorage** out) {
  return cfb::Guarded([&] {
    std::shared_ptr<cfb::Docfile> doc;
    HRESULT hr = create ? cfb::Docfile::Create(lb, mode, &doc) : cfb::Docfile::Open(lb, mode, &doc);
    if (FAILED(hr)) return hr;
    // Only the path functions pass a name; on lock bytes Stat falls back to the node's own name.
    if (name) doc->set_display_name(name);
    return cfb::MakeRootStorage(std::move(doc), out);
  });
}

}  // namespace

HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return cfb::Guarded([&] {
    std::string path;
    if (!PathFrom(pwcsName, &path)) return STG_E_INVALIDPOINTER;
    if (!cfb::WantsWrite(grfMode)) return STG_E_INVALIDFLAG;
    // Refused before the file is touched: STGM_CREATE would empty it.
    HRESULT hr = cfb::Docfile::CheckMode(grfMode);
    if (FAILED(hr)) return hr;
    ComPtr<ILockBytes> lb;
    hr = cfb::CreateFileLockBytes(path, true,
                                  (grfMode & STGM_CREATE) ? cfb::FileDisposition::kCreateAlways
                                                          : cfb::FileDisposition::kCreateNew,
                                  lb.Put());
    if (FAILED(hr)) return hr;
    // The storage has to hold its own reference to the lock bytes, as `lb` drops this one on
    // return.
    return OpenOn(lb.Get(), grfMode, true, pwcsName, ppstgOpen);
  });
}

HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                       SNB snbExclude, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (pstgPriority || snbExclude) return STG_E_INVALIDPARAMETER;
  return cfb::Guarded([&] {
    std::string path;
    if (!PathFrom(pwcsName, &path)) return STG_E_INVALIDNAME;
    ComPtr<ILockBytes> lb;
    HRESULT hr = cfb::CreateFileLockBytes(path, cfb::WantsWrite(grfMode),
                                          cfb::FileDisposition::kOpenExisting, lb.Put());
    if (FAILED(hr)) return hr;
    return OpenOn(lb.Get(), grfMode, false, pwcsName, ppstgOpen);
  });
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD,
                                     IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!plkbyt) return STG_E_INVALIDPOINTER;
  // Without STGM_CREATE, lock bytes that hold data are refused, so a size of 1 already fails; with
  // it no size is asked for and the old content is replaced.
  if (!(grfMode & STGM_CREATE)) {
    STATSTG st{};
    HRESULT hr = plkbyt->Stat(&st, STATFLAG_NONAME);
    // Freed even though STATFLAG_NONAME was passed, in case the implementation returned a name
    // anyway.
    if (st.pwcsName) CoTaskMemFree(st.pwcsName);
    if (FAILED(hr)) return hr;
    if (st.cbSize.QuadPart != 0) return STG_E_FILEALREADYEXISTS;
  }
  return OpenOn(plkbyt, grfMode, true, nullptr, ppstgOpen);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode,
                                   SNB snbExclude, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!plkbyt) return STG_E_INVALIDPOINTER;
  if (pstgPriority || snbExclude) return STG_E_INVALIDPARAMETER;
  return OpenOn(plkbyt, grfMode, false, nullptr, ppstgOpen);
}

}  // namespace dv
