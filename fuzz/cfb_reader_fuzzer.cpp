// Fuzz target for the compound-file reader: opens the input read-only, walks the whole
// tree, stats every element and reads every stream; then opens a writable copy, changes
// it, commits and reads the result back, so the writer also meets hostile tables.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "../tests/platform/cfb/memory_lock_bytes.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"

namespace {

// The input as lock bytes; a copy may grow to 64 MiB, so that a hostile table cannot make
// the writer grow it without end.
dv::ComPtr<ILockBytes> FuzzLockBytes(const uint8_t* data, size_t size) {
  auto* bytes = new dvtest::MemoryLockBytes(std::string(reinterpret_cast<const char*>(data), size));
  bytes->LimitSize(64u << 20);
  return dv::ComPtr<ILockBytes>::Attach(bytes);
}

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
    dv::ComPtr<ILockBytes> lb = FuzzLockBytes(data, size);
    dv::ComPtr<IStorage> root;
    if (FAILED(dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr,
                                              STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ,
                                              nullptr, 0, root.Put()))) {
      return 0;
    }
    Walk(root.Get());
  }
  dv::ComPtr<ILockBytes> lb = FuzzLockBytes(data, size);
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
