// Fuzz target for the compound-file reader: opens the input read-only, walks the whole
// tree, stats every element and reads every stream; then opens a writable copy, changes
// it, commits and reads the result back, so the writer also meets hostile tables.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"

namespace {

class FuzzLockBytes final : public ILockBytes {
 public:
  FuzzLockBytes(const uint8_t* data, size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}
  FuzzLockBytes(const FuzzLockBytes&) = delete;
  FuzzLockBytes& operator=(const FuzzLockBytes&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ILockBytes) {
      *ppv = static_cast<ILockBytes*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT ReadAt(ULARGE_INTEGER off, void* pv, ULONG cb, ULONG* read) override {
    ULONG n = 0;
    if (off.QuadPart < bytes_.size()) {
      n = static_cast<ULONG>(std::min<uint64_t>(cb, bytes_.size() - off.QuadPart));
      std::memcpy(pv, bytes_.data() + off.QuadPart, n);
    }
    if (read) *read = n;
    return S_OK;
  }
  HRESULT WriteAt(ULARGE_INTEGER off, const void* pv, ULONG cb, ULONG* written) override {
    // Keeps the copy small: a hostile table must not make the writer grow it without end.
    if (off.QuadPart + cb > (64u << 20)) return STG_E_MEDIUMFULL;
    if (off.QuadPart + cb > bytes_.size()) bytes_.resize(off.QuadPart + cb);
    std::memcpy(&bytes_[off.QuadPart], pv, cb);
    if (written) *written = cb;
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER cb) override {
    if (cb.QuadPart > (64u << 20)) return STG_E_MEDIUMFULL;
    bytes_.resize(cb.QuadPart);
    return S_OK;
  }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Stat(STATSTG* st, DWORD) override {
    std::memset(st, 0, sizeof(*st));
    st->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }

 private:
  ~FuzzLockBytes() = default;
  std::string bytes_;
  ULONG refs_ = 1;
};

void Walk(IStorage* storage) {
  dv::ComPtr<IEnumSTATSTG> it;
  if (FAILED(storage->EnumElements(0, nullptr, 0, it.Put()))) return;
  STATSTG st{};
  ULONG got = 0;
  while (it->Next(1, &st, &got) == S_OK && got == 1) {
    std::u16string name(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    if (st.type == STGTY_STREAM) {
      dv::ComPtr<IStream> stream;
      if (FAILED(storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                     stream.Put()))) {
        continue;
      }
      static char buffer[65536];
      ULONG n = 0;
      while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &n)) && n > 0) {
      }
    } else {
      dv::ComPtr<IStorage> child;
      if (SUCCEEDED(storage->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                         nullptr, 0, child.Put()))) {
        Walk(child.Get());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    dv::ComPtr<ILockBytes> lb = dv::ComPtr<ILockBytes>::Attach(new FuzzLockBytes(data, size));
    dv::ComPtr<IStorage> root;
    if (FAILED(dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr,
                                              STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ,
                                              nullptr, 0, root.Put()))) {
      return 0;
    }
    Walk(root.Get());
  }
  dv::ComPtr<ILockBytes> lb = dv::ComPtr<ILockBytes>::Attach(new FuzzLockBytes(data, size));
  dv::ComPtr<IStorage> root;
  if (FAILED(dv::StgOpenStorageOnILockBytes(
          lb.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.Put()))) {
    return 0;
  }
  dv::ComPtr<IEnumSTATSTG> it;
  if (SUCCEEDED(root->EnumElements(0, nullptr, 0, it.Put()))) {
    STATSTG st{};
    ULONG got = 0;
    if (it->Next(1, &st, &got) == S_OK && got == 1) {
      root->DestroyElement(st.pwcsName);
      CoTaskMemFree(st.pwcsName);
    }
  }
  dv::ComPtr<IStream> stream;
  if (SUCCEEDED(root->CreateStream(u"fuzz", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   0, stream.Put()))) {
    static const char kData[5000] = {1};
    stream->Write(kData, 100, nullptr);
    stream->Write(kData, sizeof(kData), nullptr);
  }
  HRESULT committed = root->Commit(STGC_DEFAULT);
  root.Reset();
  // What the writer made of the hostile tables is read back the same way.
  if (SUCCEEDED(committed) &&
      SUCCEEDED(dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr,
                                               STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ,
                                               nullptr, 0, root.Put()))) {
    Walk(root.Get());
  }
  return 0;
}
