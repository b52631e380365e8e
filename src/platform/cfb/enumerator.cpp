// Element enumerators and STATSTG records.
#include <cstring>
#include <vector>

#include "platform/cfb/objects.h"
#include "platform/com_object.h"

namespace dv::cfb {

namespace {

FILETIME ToFiletime(uint64_t t) {
  // Aggregate order is low half first: 0x0000000500000007 gives a low part of 7 and a high part of
  // 5.
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Holds copies of a node's fields, so a running enumeration needs no access to the node and does
// not see later changes to it.
struct Snapshot {
  std::u16string name;
  uint8_t type;
  uint64_t size;
  uint64_t ctime;
  uint64_t mtime;
  CLSID clsid;
  uint32_t state_bits;
};

// On success the caller owns pwcsName and releases it with CoTaskMemFree; with STATFLAG_NONAME it
// stays null. If the allocation fails, the record is left all zero.
HRESULT FillFromSnapshot(const Snapshot& s, DWORD mode, DWORD flags, STATSTG* stat) {
  std::memset(stat, 0, sizeof(*stat));
  if (!(flags & STATFLAG_NONAME)) {
    auto* name = static_cast<OLECHAR*>(CoTaskMemAlloc((s.name.size() + 1) * sizeof(OLECHAR)));
    if (!name) return STG_E_INSUFFICIENTMEMORY;
    std::memcpy(name, s.name.data(), s.name.size() * sizeof(OLECHAR));
    name[s.name.size()] = 0;
    stat->pwcsName = name;
  }
  // Everything that is not a stream, the root entry included, is reported as a storage, and its
  // size is given as 0.
  stat->type = s.type == kTypeStream ? STGTY_STREAM : STGTY_STORAGE;
  stat->cbSize.QuadPart = s.type == kTypeStream ? s.size : 0;
  stat->mtime = ToFiletime(s.mtime);
  stat->ctime = ToFiletime(s.ctime);
  stat->grfMode = mode;
  stat->clsid = s.clsid;
  stat->grfStateBits = s.state_bits;
  return S_OK;
}

Snapshot Take(const Node& n) {
  return Snapshot{n.name, n.type, n.size, n.ctime, n.mtime, n.clsid, n.state_bits};
}

class Enumerator final : public ComObject<MultiThreadModel, Face<IEnumSTATSTG, IID_IEnumSTATSTG>> {
 public:
  Enumerator(std::shared_ptr<const std::vector<Snapshot>> items, size_t next)
      : items_(std::move(items)), next_(next) {}
  Enumerator(const Enumerator&) = delete;
  Enumerator& operator=(const Enumerator&) = delete;

  HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!rgelt) return STG_E_INVALIDPOINTER;
    // Without a count the caller could not tell how many records of a larger request were filled,
    // so a null count is accepted only for requests of at most one.
    if (celt > 1 && !fetched) return STG_E_INVALIDPARAMETER;
    ULONG n = 0;
    while (n < celt && next_ < items_->size()) {
      HRESULT hr = FillFromSnapshot((*items_)[next_], 0, STATFLAG_DEFAULT, &rgelt[n]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < n; ++i) CoTaskMemFree(rgelt[i].pwcsName);
        return hr;
      }
      ++n;
      ++next_;
    }
    if (fetched) *fetched = n;
    // With two items left, a request for five fills two, reports 2 and returns S_FALSE.
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    // Comparing against the remainder avoids an overflow in next_ + celt and keeps next_ within
    // the list, which this subtraction relies on.
    size_t left = items_->size() - next_;
    if (celt > left) {
      next_ = items_->size();
      return S_FALSE;
    }
    next_ += celt;
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    // The clone shares the list but starts at the current position; afterwards the two cursors
    // move independently.
    auto* e = new (std::nothrow) Enumerator(items_, next_);
    if (!e) return STG_E_INSUFFICIENTMEMORY;
    *out = e;
    return S_OK;
  }

 private:
  ~Enumerator() override = default;
  std::shared_ptr<const std::vector<Snapshot>> items_;
  size_t next_;
};

}  // namespace

// A non-null name replaces the node's own name in the record; the other fields still come from the
// node.
HRESULT FillStat(const Node& node, DWORD mode, DWORD flags, STATSTG* stat,
                 const std::u16string* name) {
  Snapshot s{name ? *name : node.name, node.type, node.size, node.ctime, node.mtime, node.clsid,
             node.state_bits};
  return FillFromSnapshot(s, mode, flags, stat);
}

HRESULT MakeEnumerator(const Node& node, IEnumSTATSTG** out) {
  return Guarded([&] {
    auto items = std::make_shared<std::vector<Snapshot>>();
    items->reserve(node.children.size());
    // The snapshot is taken in full here, in the iteration order of the children, and that order
    // is what Next reports.
    for (const auto& kv : node.children) items->push_back(Take(*kv.second));
    auto* e = new (std::nothrow) Enumerator(std::move(items), 0);
    if (!e) return STG_E_INSUFFICIENTMEMORY;
    *out = e;
    return S_OK;
  });
}

}  // namespace dv::cfb
