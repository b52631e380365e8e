// IStorage over one storage of a compound file (the root or a sub-storage).
#include <type_traits>
#include <vector>

#include "platform/cfb/objects.h"
#include "platform/com_object.h"

namespace dv::cfb {

namespace {

constexpr uint32_t kCopyChunk = 1024 * 1024;
constexpr DWORD kChildWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// `names` is an array of string pointers ended by a null pointer. A null list excludes nothing,
// and two names match when CompareNames returns 0.
bool Excluded(const std::u16string& name, SNB names) {
  if (!names) return false;
  for (SNB p = names; *p; ++p) {
    std::u16string other;
    for (const OLECHAR* c = *p; *c; ++c) other.push_back(*c);
    if (CompareNames(name, other) == 0) return true;
  }
  return false;
}

class StorageObject final : public ComObject<MultiThreadModel, Face<IStorage, IID_IStorage>> {
 public:
  StorageObject(std::shared_ptr<Docfile> doc, std::shared_ptr<Node> node, DWORD mode, bool root)
      : doc_(std::move(doc)), node_(std::move(node)), mode_(mode), is_root_(root) {}
  StorageObject(const StorageObject&) = delete;
  StorageObject& operator=(const StorageObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == kIidEngineStorage) {
      *ppv = this;  // no reference: used only while the caller holds one
      return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
  }

  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** out) override {
    return OpenChild(name, mode, /*create=*/true, out);
  }

  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** out) override {
    return OpenChild(name, mode, /*create=*/false, out);
  }

  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** out) override {
    return OpenChild(name, mode, /*create=*/true, out);
  }

  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                      IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (priority || exclude) return STG_E_INVALIDPARAMETER;
    return OpenChild(name, mode, /*create=*/false, out);
  }

  HRESULT CopyTo(DWORD ciid, const IID* iids, SNB exclude, IStorage* dest) override {
    return Guarded([&] {
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (!dest || (ciid && !iids)) return STG_E_INVALIDPOINTER;
      // Excluding an interface id drops that whole kind of child, but only among the direct
      // children, as CopyNode passes no exclusions further down.
      bool skip_storages = false;
      bool skip_streams = false;
      for (DWORD i = 0; i < ciid; ++i) {
        skip_storages |= iids[i] == IID_IStorage;
        skip_streams |= iids[i] == IID_IStream;
      }
      if (IsInsideThis(dest)) return STG_E_ACCESSDENIED;
      std::vector<uint8_t> buffer;
      return CopyNode(node(), dest, exclude, skip_storages, skip_streams, &buffer);
    });
  }

  HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
    return E_NOTIMPL;
  }

  HRESULT Commit(DWORD flags) override {
    return Guarded([&] {
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (flags > 0xF) return STG_E_INVALIDFLAG;
      if (!doc_->writable() || !WantsWrite(mode_)) return S_OK;
      // Children of a transacted root publish with the root.
      if (!is_root_ && doc_->transacted()) return S_OK;
      // Only the root asks for a sync, and only without the disk-cache flag; a sub-storage in
      // direct mode commits the whole Docfile without one.
      bool sync = is_root_ && !(flags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
      return doc_->Commit(sync);
    });
  }

  HRESULT Revert() override {
    return Guarded([&] {
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      return is_root_ ? doc_->Revert() : S_OK;
    });
  }

  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    return MakeEnumerator(*node(), out);
  }

  HRESULT DestroyElement(const OLECHAR* name) override {
    return Guarded([&] {
      std::u16string key;
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (!TakeName(name, &key)) return STG_E_INVALIDNAME;
      if (!CanWrite()) return STG_E_ACCESSDENIED;
      if (!node()->children.count(key)) return STG_E_FILENOTFOUND;
      doc_->RemoveChild(node(), key);
      return S_OK;
    });
  }

  HRESULT RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) override {
    return Guarded([&] {
      std::u16string from, to;
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (!TakeName(old_name, &from) || !TakeName(new_name, &to)) return STG_E_INVALIDNAME;
      if (!CanWrite()) return STG_E_ACCESSDENIED;
      auto& kids = node()->children;
      auto it = kids.find(from);
      if (it == kids.end()) return STG_E_FILENOTFOUND;
      auto other = kids.find(to);
      if (other != kids.end() && other != it) return STG_E_FILEALREADYEXISTS;
      // Re-keyed in place: nothing is allocated, so the element cannot be lost midway.
      auto moved = kids.extract(it);
      moved.key() = to;
      moved.mapped()->name = to;
      kids.insert(std::move(moved));
      doc_->MarkDirty();
      return S_OK;
    });
  }

  // A null name means this storage itself. A null time leaves the stored one as it is, and the
  // unnamed access time parameter is ignored.
  HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME*,
                          const FILETIME* mtime) override {
    return Guarded([&] {
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (!CanWrite()) return STG_E_ACCESSDENIED;
      Node* target = node();
      if (name) {
        std::u16string key;
        if (!TakeName(name, &key)) return STG_E_INVALIDNAME;
        auto it = target->children.find(key);
        if (it == target->children.end()) return STG_E_FILENOTFOUND;
        target = it->second.get();
      }
      auto join = [](const FILETIME* t) {
        return (static_cast<uint64_t>(t->dwHighDateTime) << 32) | t->dwLowDateTime;
      };
      if (ctime) target->ctime = join(ctime);
      if (mtime) target->mtime = join(mtime);
      doc_->MarkDirty();
      return S_OK;
    });
  }

  HRESULT SetClass(REFCLSID clsid) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    node()->clsid = clsid;
    doc_->MarkDirty();
    return S_OK;
  }

  HRESULT SetStateBits(DWORD bits, DWORD mask) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    Node* n = node();
    // Only bits in `mask` change: old 0xC with bits 0x3 and mask 0x6 keeps 0x8, takes 0x2 and
    // becomes 0xA.
    n->state_bits = (n->state_bits & ~mask) | (bits & mask);
    doc_->MarkDirty();
    return S_OK;
  }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    return Guarded([&] {
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (!stat) return STG_E_INVALIDPOINTER;
      bool named = is_root_ && !doc_->display_name().empty();
      return FillStat(*node(), mode_, flags, stat, named ? &doc_->display_name() : nullptr);
    });
  }

 private:
  // The root's final Release closes the file.
  ~StorageObject() override {
    if (is_root_) doc_->Close();
  }

  // The root object is made with a null node_, so it asks the Docfile each time and follows
  // whichever node is the root at that moment.
  Node* node() const { return is_root_ ? doc_->root().get() : node_.get(); }
  HRESULT Check() const { return doc_->closed() || node()->reverted ? STG_E_REVERTED : S_OK; }
  bool CanWrite() const { return doc_->writable() && WantsWrite(mode_); }

  // The stream or storage on the child `name`, made (`create`) or found, in *out (one
  // reference; null on failure).
  template <typename Interface>
  HRESULT OpenChild(const OLECHAR* name, DWORD mode, bool create, Interface** out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    constexpr uint8_t type = std::is_same_v<Interface, IStream> ? kTypeStream : kTypeStorage;
    return Guarded([&] {
      std::shared_ptr<Node> node;
      HRESULT hr =
          create ? CreateChild(name, mode, type, &node) : FindChild(name, mode, type, &node);
      if (FAILED(hr)) return hr;
      return MakeFace(std::move(node), mode, out);
    });
  }
  HRESULT MakeFace(std::shared_ptr<Node> node, DWORD mode, IStream** out) {
    return MakeStream(doc_, std::move(node), mode, 0, out);
  }
  HRESULT MakeFace(std::shared_ptr<Node> node, DWORD mode, IStorage** out) {
    return MakeStorage(doc_, std::move(node), mode, out);
  }

  // What creating and opening a child both check first: the storage is still open, `name`
  // is an element name (its key in *key) and `mode` is not read and write at once.
  HRESULT ChildKey(const OLECHAR* name, DWORD mode, std::u16string* key) const {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!TakeName(name, key)) return STG_E_INVALIDNAME;
    if ((mode & 3) == 3) return STG_E_INVALIDFLAG;
    return S_OK;
  }

  HRESULT CreateChild(const OLECHAR* name, DWORD mode, uint8_t type, std::shared_ptr<Node>* out) {
    std::u16string key;
    HRESULT hr = ChildKey(name, mode, &key);
    if (FAILED(hr)) return hr;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    if (!WantsWrite(mode)) return STG_E_INVALIDFLAG;
    if (node()->depth + 1 > kMaxDepth) return STG_E_ACCESSDENIED;
    if (node()->children.count(key)) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      doc_->RemoveChild(node(), key);
    }
    return doc_->AddChild(node(), key, type, out);
  }

  HRESULT FindChild(const OLECHAR* name, DWORD mode, uint8_t type, std::shared_ptr<Node>* out) {
    std::u16string key;
    HRESULT hr = ChildKey(name, mode, &key);
    if (FAILED(hr)) return hr;
    auto it = node()->children.find(key);
    if (it == node()->children.end()) return STG_E_FILENOTFOUND;
    if ((type == kTypeStream) != (it->second->type == kTypeStream)) return STG_E_FILENOTFOUND;
    if (WantsWrite(mode) && !CanWrite()) return STG_E_ACCESSDENIED;
    *out = it->second;
    return S_OK;
  }

  // True when `dest` is this storage or one below it: copying would never end.
  bool IsInsideThis(IStorage* dest) const {
    void* raw = nullptr;
    // The engine's own storages answer this id; a destination that does not is taken to be
    // outside. The pointer carries no reference, so it must not be released.
    if (FAILED(dest->QueryInterface(kIidEngineStorage, &raw)) || !raw) return false;
    auto* other = static_cast<StorageObject*>(raw);
    if (other->doc_ != doc_) return false;
    Node* target = other->node();
    if (target == node()) return true;
    bool inside = false;
    ForEachDescendant(node(), [&](Node* n) { inside |= n == target; });
    return inside;
  }

  // Grows the buffer to the smaller of the stream size and kCopyChunk, and never shrinks it. A
  // stream of 2.5 MiB goes in three steps of 1 MiB, 1 MiB and 0.5 MiB when reads come back full;
  // an empty stream skips the loop and succeeds.
  HRESULT CopyStreamData(Node* from, IStream* to, std::vector<uint8_t>* buffer) {
    if (buffer->empty() && from->size) {
      buffer->resize(static_cast<size_t>(std::min<uint64_t>(from->size, kCopyChunk)));
    } else if (buffer->size() < from->size && buffer->size() < kCopyChunk) {
      buffer->resize(static_cast<size_t>(std::min<uint64_t>(from->size, kCopyChunk)));
    }
    for (uint64_t pos = 0; pos < from->size;) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buffer->size(), from->size - pos));
      uint32_t got = 0;
      HRESULT hr = doc_->Read(from, pos, buffer->data(), n, &got);
      if (FAILED(hr)) return hr;
      // Without this a read that succeeds with no bytes would loop forever, as pos would not move.
      if (got == 0) return STG_E_READFAULT;
      ULONG put = 0;
      hr = to->Write(buffer->data(), got, &put);
      if (FAILED(hr)) return hr;
      if (put != got) return STG_E_MEDIUMFULL;
      pos += got;
    }
    return S_OK;
  }

  // Merges `from` into `dest`: streams of the same name are replaced, sub-storages are opened and
  // filled further, and elements found only in `dest` stay. Calls itself for each sub-storage with
  // the same buffer. The first failure ends the copy and leaves what was already written.
  HRESULT CopyNode(Node* from, IStorage* dest, SNB exclude, bool skip_storages, bool skip_streams,
                   std::vector<uint8_t>* buffer) {
    HRESULT hr = dest->SetClass(from->clsid);
    // E_NOTIMPL is tolerated so that a destination that keeps no class or state bits can still
    // receive the elements.
    if (FAILED(hr) && hr != E_NOTIMPL) return hr;
    hr = dest->SetStateBits(from->state_bits, 0xFFFFFFFFu);
    if (FAILED(hr) && hr != E_NOTIMPL) return hr;
    // A snapshot: the destination may be a sibling in this same file.
    std::vector<std::shared_ptr<Node>> kids;
    kids.reserve(from->children.size());
    for (auto& kv : from->children) kids.push_back(kv.second);
    for (auto& kid : kids) {
      if (Excluded(kid->name, exclude)) continue;
      // Tested again for each child because a call on `dest` may work on this same Docfile and
      // change its state in between.
      if (doc_->closed() || kid->reverted) return STG_E_REVERTED;
      std::u16string name = kid->name;
      if (kid->type == kTypeStream) {
        if (skip_streams) continue;
        ComPtr<IStream> out;
        hr = dest->CreateStream(name.c_str(), STGM_CREATE | kChildWriteMode, 0, 0, out.Put());
        if (SUCCEEDED(hr)) hr = CopyStreamData(kid.get(), out.Get(), buffer);
      } else {
        if (skip_storages) continue;
        ComPtr<IStorage> out;
        hr = dest->OpenStorage(name.c_str(), nullptr, kChildWriteMode, nullptr, 0, out.Put());
        if (FAILED(hr)) {
          // Also covers a name held by a stream: OpenStorage fails on it, and STGM_CREATE lets the
          // new storage take its place.
          hr = dest->CreateStorage(name.c_str(), STGM_CREATE | kChildWriteMode, 0, 0, out.Put());
        }
        if (SUCCEEDED(hr)) hr = CopyNode(kid.get(), out.Get(), nullptr, false, false, buffer);
      }
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  std::shared_ptr<Docfile> doc_;
  std::shared_ptr<Node> node_;
  DWORD mode_;
  bool is_root_;
};

}  // namespace

HRESULT MakeRootStorage(std::shared_ptr<Docfile> doc, IStorage** out) {
  // Read before the move below, which empties `doc`.
  DWORD mode = doc->mode();
  auto* s = new (std::nothrow) StorageObject(std::move(doc), nullptr, mode, true);
  if (!s) return STG_E_INSUFFICIENTMEMORY;
  *out = s;
  return S_OK;
}

HRESULT MakeStorage(std::shared_ptr<Docfile> doc, std::shared_ptr<Node> node, DWORD mode,
                    IStorage** out) {
  auto* s = new (std::nothrow) StorageObject(std::move(doc), std::move(node), mode, false);
  if (!s) return STG_E_INSUFFICIENTMEMORY;
  *out = s;
  return S_OK;
}

}  // namespace dv::cfb
