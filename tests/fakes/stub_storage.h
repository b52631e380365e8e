// A storage that holds nothing and does nothing: an IStorage object for tests that only
// hand storages around, and an IUnknown that offers no other interface.
#ifndef DVSECDOC_TESTS_FAKES_STUB_STORAGE_H_
#define DVSECDOC_TESTS_FAKES_STUB_STORAGE_H_

#include "dvsecdoc/com.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace dvtest {

// Answers IStorage and IUnknown; every storage operation answers E_NOTIMPL. Plain count.
class StubStorage final
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<IStorage, IID_IStorage>> {
 public:
  static dv::ComPtr<StubStorage> Create();

  HRESULT CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) override;
  HRESULT OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) override;
  HRESULT CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override;
  HRESULT OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) override;
  HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override;
  HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override;
  HRESULT Commit(DWORD) override;
  HRESULT Revert() override;
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override;
  HRESULT DestroyElement(const OLECHAR*) override;
  HRESULT RenameElement(const OLECHAR*, const OLECHAR*) override;
  HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                          const FILETIME*) override;
  HRESULT SetClass(REFCLSID) override;
  HRESULT SetStateBits(DWORD, DWORD) override;
  HRESULT Stat(STATSTG*, DWORD) override;

  int refs() const { return reference_count(); }

 private:
  StubStorage() = default;
  ~StubStorage() override = default;
};

// Answers IUnknown only. Plain count.
class PlainUnknown final : public dv::ComObject<dv::SingleThreadModel, dv::Face<IUnknown>> {
 public:
  static dv::ComPtr<PlainUnknown> Create();

 private:
  PlainUnknown() = default;
  ~PlainUnknown() override = default;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_FAKES_STUB_STORAGE_H_
