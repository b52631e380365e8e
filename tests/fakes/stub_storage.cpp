#include "fakes/stub_storage.h"

namespace dvtest {

dv::ComPtr<StubStorage> StubStorage::Create() {
  // The new object already counts one reference, which Attach is given; an extra AddRef here would
  // keep it alive for good.
  return dv::ComPtr<StubStorage>::Attach(new StubStorage());
}

// The out pointer is not written, here or in the other refused calls, so callers must look at the
// result first.
HRESULT StubStorage::CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) {
  return E_NOTIMPL;
}
HRESULT StubStorage::OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) {
  return E_NOTIMPL;
}
HRESULT StubStorage::CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) {
  return E_NOTIMPL;
}
HRESULT StubStorage::OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) {
  return E_NOTIMPL;
}
HRESULT StubStorage::CopyTo(DWORD, const IID*, SNB, IStorage*) { return E_NOTIMPL; }
HRESULT StubStorage::MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) {
  return E_NOTIMPL;
}
HRESULT StubStorage::Commit(DWORD) { return E_NOTIMPL; }
HRESULT StubStorage::Revert() { return E_NOTIMPL; }
HRESULT StubStorage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) { return E_NOTIMPL; }
HRESULT StubStorage::DestroyElement(const OLECHAR*) { return E_NOTIMPL; }
HRESULT StubStorage::RenameElement(const OLECHAR*, const OLECHAR*) { return E_NOTIMPL; }
HRESULT StubStorage::SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                     const FILETIME*) {
  return E_NOTIMPL;
}
HRESULT StubStorage::SetClass(REFCLSID) { return E_NOTIMPL; }
HRESULT StubStorage::SetStateBits(DWORD, DWORD) { return E_NOTIMPL; }
HRESULT StubStorage::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }

dv::ComPtr<PlainUnknown> PlainUnknown::Create() {
  return dv::ComPtr<PlainUnknown>::Attach(new PlainUnknown());
}

}  // namespace dvtest
