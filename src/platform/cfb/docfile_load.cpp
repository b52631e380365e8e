// Opening and validating compound files. Everything read here is outside input: counts
// are checked against the file's size before anything is allocated, every chain is bounded
// and checked for loops, and the directory is walked without recursion.
#include <algorithm>
#include <new>

#include "platform/cfb/docfile.h"
#include "platform/cfb/file_lock_bytes.h"

namespace dv::cfb {

namespace {

// Opens or creates a compound file and turns its bytes into tables and a node tree. Open and
// Create choose the lock bytes to work on: a scratch copy for a writable transacted file, the
// caller's own otherwise. Load then reads in a fixed order, because each step needs the one
// before: header, list of FAT sectors, FAT, directory chain, MiniFAT, tree. The caller's out
// pointer is set only after everything has succeeded.
constexpr DWORD kAccessMask = 3;
constexpr DWORD kRefusedFlags =
    STGM_SIMPLE | STGM_PRIORITY | STGM_CONVERT | STGM_DELETEONRELEASE | STGM_NOSNAPSHOT;

// The caller must test hr before using the size. A name returned in spite of STATFLAG_NONAME is
// freed here.
uint64_t LockBytesSize(ILockBytes* lb, HRESULT* hr) {
  STATSTG st{};
  *hr = lb->Stat(&st, STATFLAG_NONAME);
  if (st.pwcsName) CoTaskMemFree(st.pwcsName);
  return st.cbSize.QuadPart;
}

}  // namespace

HRESULT Docfile::CheckMode(DWORD mode) {
  if (mode & kRefusedFlags) return STG_E_INVALIDFLAG;
  // The two low bits hold read (0), write (1) or read-write (2); 3 is no access mode.
  if ((mode & kAccessMask) == 3) return STG_E_INVALIDFLAG;
  return S_OK;
}

Docfile::Docfile() = default;
Docfile::~Docfile() = default;

// A transacted open for reading makes no scratch copy: base_ stays null, so transacted() is false
// and reads go straight to lb.
HRESULT Docfile::Open(ILockBytes* lb, DWORD mode, std::shared_ptr<Docfile>* out) {
  HRESULT hr = CheckMode(mode);
  if (FAILED(hr)) return hr;
  std::shared_ptr<Docfile> doc(new (std::nothrow) Docfile());
  if (!doc) return STG_E_INSUFFICIENTMEMORY;
  doc->mode_ = mode;
  doc->writable_ = (mode & kAccessMask) != STGM_READ;
  if (doc->writable_ && (mode & STGM_TRANSACTED)) {
    // A file that is not a compound file is refused before it is copied.
    uint8_t bytes[kHeaderSize] = {};
    ULONG got = 0;
    if (FAILED(lb->ReadAt(ULARGE_INTEGER{0}, bytes, kHeaderSize, &got))) return STG_E_READFAULT;
    Header h;
    hr = ParseHeader(bytes, &h);
    if (FAILED(hr)) return hr;
    // Setting base_ is what makes transacted() true; from here lb_ is the scratch copy and the
    // caller's bytes are only the source.
    doc->base_ = ComPtr<ILockBytes>(lb);
    hr = CreateScratchLockBytes(doc->lb_.Put());
    if (SUCCEEDED(hr)) hr = doc->CopyLockBytes(lb, doc->lb_.Get());
    if (FAILED(hr)) return hr;
  } else {
    doc->lb_ = ComPtr<ILockBytes>(lb);
  }
  hr = doc->Load();
  if (FAILED(hr)) return hr;
  *out = std::move(doc);
  return S_OK;
}

// Needs write access, since a new file has to be written at once.
HRESULT Docfile::Create(ILockBytes* lb, DWORD mode, std::shared_ptr<Docfile>* out) {
  HRESULT hr = CheckMode(mode);
  if (FAILED(hr)) return hr;
  if ((mode & kAccessMask) == STGM_READ) return STG_E_INVALIDFLAG;
  std::shared_ptr<Docfile> doc(new (std::nothrow) Docfile());
  if (!doc) return STG_E_INSUFFICIENTMEMORY;
  doc->mode_ = mode;
  doc->writable_ = true;
  if (mode & STGM_TRANSACTED) {
    doc->base_ = ComPtr<ILockBytes>(lb);
    hr = CreateScratchLockBytes(doc->lb_.Put());
    if (FAILED(hr)) return hr;
  } else {
    doc->lb_ = ComPtr<ILockBytes>(lb);
  }
  ULARGE_INTEGER zero{0};
  // Empties what the engine works on, which for a transacted file is the scratch copy and not the
  // caller's lock bytes.
  hr = doc->lb_->SetSize(zero);
  if (FAILED(hr)) return hr;
  doc->InitEmpty();
  // The new file is valid on disk from the start, also before the first commit.
  hr = doc->Commit(false);
  if (FAILED(hr)) return hr;
  *out = std::move(doc);
  return S_OK;
}

// Sets up version 3 with 512-byte sectors and a lone root. The tables own no sectors yet; Flush
// allocates them.
void Docfile::InitEmpty() {
  major_version_ = 3;
  sector_shift_ = 9;
  sector_size_ = 512;
  fat_.set_per_sector(sector_size_ / 4);
  minifat_.set_per_sector(sector_size_ / 4);
  fat_.Reset({}, 0);
  minifat_.Reset({}, 0);
  fat_sectors_.clear();
  difat_sectors_.clear();
  dir_chain_.Clear();
  minifat_chain_.Clear();
  root_ = std::make_shared<Node>();
  root_->name = u"Root Entry";
  root_->type = kTypeRoot;
  // There is no chain in a file to load, so the empty one counts as loaded.
  root_->chain_loaded = true;
  // Flush writes no directory, tables or header unless this is set.
  dirty_ = true;
}

HRESULT Docfile::Load() {
  HRESULT hr;
  uint64_t file_size = LockBytesSize(lb_.Get(), &hr);
  if (FAILED(hr)) return STG_E_READFAULT;
  uint8_t bytes[kHeaderSize] = {};
  // For an empty file the buffer stays zeroed and ParseHeader decides on the error.
  if (file_size > 0) {
    ULONG got = 0;
    hr = lb_->ReadAt(ULARGE_INTEGER{0}, bytes, kHeaderSize, &got);
    if (FAILED(hr)) return STG_E_READFAULT;
  }
  Header h;
  hr = ParseHeader(bytes, &h);
  if (FAILED(hr)) return hr;
  major_version_ = h.major_version;
  sector_shift_ = h.sector_shift;
  sector_size_ = 1u << sector_shift_;
  // Also keeps the subtraction below from wrapping around.
  if (file_size < std::max<uint64_t>(sector_size_, kHeaderSize)) return STG_E_DOCFILECORRUPT;
  // The header takes up one full sector, and a partial sector at the end counts as one: 1600 bytes
  // with 512-byte sectors give 1599 / 512 = 3.
  uint64_t sectors64 = (file_size - sector_size_ + sector_size_ - 1) / sector_size_;
  if (sectors64 > kMaxRegSect) return STG_E_DOCFILECORRUPT;
  uint32_t sectors = static_cast<uint32_t>(sectors64);
  fat_.set_per_sector(sector_size_ / 4);
  minifat_.set_per_sector(sector_size_ / 4);
  zeros_.clear();

  std::vector<uint32_t> fat_list;
  hr = LoadFatSectorList(h, sectors, &fat_list);
  if (SUCCEEDED(hr)) hr = LoadFat(fat_list, sectors);
  if (FAILED(hr)) return hr;
  fat_sectors_ = std::move(fat_list);
  // The tables' own sectors are marked as such whatever the file says, so no chain runs
  // through them and no new data is ever allocated over them.
  for (uint32_t id : fat_sectors_) {
    // Ids in both lists were checked against the sector count, so they can index the table;
    // entries that already agree are left untouched.
    if (fat_.Get(id) != kFatSect) fat_.Set(id, kFatSect);
  }
  for (uint32_t id : difat_sectors_) {
    if (fat_.Get(id) != kDifSect) fat_.Set(id, kDifSect);
  }

  std::vector<DirEntry> entries;
  hr = LoadDirectory(h, &entries);
  // BuildTree must come after LoadMiniFat, because it sets the final count of the table loaded
  // here.
  if (SUCCEEDED(hr)) hr = LoadMiniFat(h);
  if (SUCCEEDED(hr)) hr = BuildTree(entries);
  if (FAILED(hr)) return hr;
  dirty_ = false;
  return S_OK;
}

HRESULT Docfile::LoadFatSectorList(const Header& h, uint32_t sectors, std::vector<uint32_t>* list) {
  const uint32_t per_sector = sector_size_ / 4;
  uint32_t count = h.fat_sector_count;
  if (count == 0 || count > sectors) return STG_E_DOCFILECORRUPT;
  uint32_t in_header = std::min(count, kHeaderDifatCount);
  uint32_t difat_needed = count > kHeaderDifatCount
                              ? (count - kHeaderDifatCount + per_sector - 2) / (per_sector - 1)
                              : 0;
  // The DIFAT count must be exactly what the FAT count needs: a count the chain does not
  // back, or one the FAT count does not need, means the header and the tables disagree.
  if (h.difat_sector_count != difat_needed) return STG_E_DOCFILECORRUPT;
  std::vector<uint8_t> seen;
  try {
    seen.assign(sectors, 0);
    list->reserve(count);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  auto take = [&](uint32_t id) {
    if (id >= sectors || seen[id]) return false;
    seen[id] = 1;
    list->push_back(id);
    return true;
  };
  for (uint32_t i = 0; i < in_header; ++i) {
    if (!take(h.difat[i])) return STG_E_DOCFILECORRUPT;
  }
  std::vector<uint8_t> buffer(sector_size_);
  uint32_t difat = h.first_difat_sector;
  difat_sectors_.clear();
  for (uint32_t d = 0; d < difat_needed; ++d) {
    if (difat >= sectors || seen[difat]) return STG_E_DOCFILECORRUPT;
    seen[difat] = 1;
    difat_sectors_.push_back(difat);
    HRESULT hr = ReadSectorBytes(SectorOffset(difat), buffer.data(), sector_size_);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i + 1 < per_sector && list->size() < count; ++i) {
      if (!take(Get32(&buffer[4 * i]))) return STG_E_DOCFILECORRUPT;
    }
    difat = Get32(&buffer[4 * (per_sector - 1)]);
  }
  // The chain ends with its last counted sector; a free id there is a common way to end it.
  if (difat_needed > 0 && difat != kEndOfChain && difat != kFreeSect) return STG_E_DOCFILECORRUPT;
  return S_OK;
}

// Entry i of the k-th listed sector describes sector k * per_sector + i, so the order of the list
// matters. The whole table takes no more memory than the FAT sectors take in the file.
HRESULT Docfile::LoadFat(const std::vector<uint32_t>& list, uint32_t sectors) {
  const uint32_t per_sector = sector_size_ / 4;
  std::vector<uint32_t> entries;
  std::vector<uint8_t> bytes;
  try {
    entries.resize(static_cast<size_t>(list.size()) * per_sector);
    bytes.resize(sector_size_);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  for (size_t k = 0; k < list.size(); ++k) {
    HRESULT hr = ReadSectorBytes(SectorOffset(list[k]), bytes.data(), sector_size_);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < per_sector; ++i) entries[k * per_sector + i] = Get32(&bytes[4 * i]);
  }
  // The sector count is passed along because the last FAT sector usually has more slots than the
  // file has sectors.
  fat_.Reset(std::move(entries), sectors);
  return S_OK;
}

// Reads all entries of the directory chain, used or not, so that an index in the vector equals the
// id used by the tree links.
HRESULT Docfile::LoadDirectory(const Header& h, std::vector<DirEntry>* entries) {
  HRESULT hr =
      fat_.LoadChain(h.first_dir_sector, SectorTable::kUntilEnd, fat_.count(), &dir_chain_);
  if (FAILED(hr)) return hr;
  if (dir_chain_.empty()) return STG_E_DOCFILECORRUPT;
  const uint32_t per_sector = sector_size_ / kDirEntrySize;
  std::vector<uint8_t> bytes(sector_size_);
  try {
    entries->resize(static_cast<size_t>(dir_chain_.length()) * per_sector);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  for (uint32_t s = 0; s < dir_chain_.length(); ++s) {
    hr = ReadSectorBytes(SectorOffset(dir_chain_.SectorAt(s, nullptr)), bytes.data(), sector_size_);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < per_sector; ++i) {
      // An entry that fails to parse is no error by itself. It is refused only if it is entry 0 or
      // if BuildTree reaches it through a link, so damage in an unlinked slot does no harm.
      if (!ParseDirEntry(&bytes[i * kDirEntrySize], major_version_ == 3,
                         &(*entries)[static_cast<size_t>(s) * per_sector + i])) {
        (*entries)[static_cast<size_t>(s) * per_sector + i].type = 0xFF;  // unusable
      }
    }
  }
  if ((*entries)[0].type != kTypeRoot) return STG_E_DOCFILECORRUPT;
  return S_OK;
}

HRESULT Docfile::LoadMiniFat(const Header& h) {
  const uint32_t per_sector = sector_size_ / 4;
  uint32_t count = h.minifat_sector_count;
  if (count == 0) {
    minifat_chain_.Clear();
    minifat_.Reset({}, 0);
    return S_OK;
  }
  // The chain is loaded before the entries are allocated, so the header's count must be backed by
  // real sectors first.
  HRESULT hr = fat_.LoadChain(h.first_minifat_sector, count, fat_.count(), &minifat_chain_);
  if (FAILED(hr)) return hr;
  // The header's count must be the whole chain.
  if (fat_.Get(minifat_chain_.last()) != kEndOfChain) return STG_E_DOCFILECORRUPT;
  std::vector<uint32_t> entries;
  try {
    entries.resize(static_cast<size_t>(count) * per_sector);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  std::vector<uint8_t> bytes(sector_size_);
  for (uint32_t s = 0; s < count; ++s) {
    hr = ReadSectorBytes(SectorOffset(minifat_chain_.SectorAt(s, nullptr)), bytes.data(),
                         sector_size_);
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < per_sector; ++i) {
      entries[static_cast<size_t>(s) * per_sector + i] = Get32(&bytes[4 * i]);
    }
  }
  // The count of usable mini sectors is fixed once the root's mini stream size is known.
  minifat_.Reset(std::move(entries), UINT32_MAX);
  return S_OK;
}

// Turns the flat entries into nodes with an explicit stack. Left and right links lead to siblings
// under the same parent, a child link goes one storage deeper. Colours and order on disk are not
// checked, since each children map sorts by name itself. root_ is replaced only at the end, so a
// refused directory leaves it as it was.
HRESULT Docfile::BuildTree(const std::vector<DirEntry>& entries) {
  const DirEntry& r = entries[0];
  auto root = std::make_shared<Node>();
  root->name = r.name;
  root->type = kTypeRoot;
  root->clsid = r.clsid;
  root->state_bits = r.state_bits;
  root->ctime = r.ctime;
  root->mtime = r.mtime;
  root->start = r.start;
  root->size = root->defined_end = r.size;
  // Rounds up to whole mini sectors of 64 bytes: a mini stream of 130 bytes has (130 + 63) / 64 =
  // 3.
  uint64_t mini_sectors = (r.size + kMiniSectorSize - 1) / kMiniSectorSize;
  minifat_.set_count(static_cast<uint32_t>(std::min<uint64_t>(mini_sectors, UINT32_MAX)));

  std::vector<uint8_t> visited(entries.size(), 0);
  visited[0] = 1;
  struct Pending {
    uint32_t id;
    // A plain pointer is enough, because root and the children maps own every node for as long as
    // the stack is in use.
    Node* parent;
  };
  std::vector<Pending> stack;
  if (r.child != kNoStream) stack.push_back({r.child, root.get()});
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    // A repeated id is a cycle or a subtree shared by two parents.
    if (p.id >= entries.size() || visited[p.id]) return STG_E_DOCFILECORRUPT;
    visited[p.id] = 1;
    const DirEntry& e = entries[p.id];
    // Refuses links to unused or unparsable entries and to a second root.
    if (e.type != kTypeStorage && e.type != kTypeStream) return STG_E_DOCFILECORRUPT;
    auto node = std::make_shared<Node>();
    node->name = e.name;
    node->type = e.type;
    node->depth = p.parent->depth + 1;
    // Depth counts nested storages, not steps along sibling links, so a long one-sided sibling
    // tree is accepted.
    if (node->depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
    node->clsid = e.clsid;
    node->state_bits = e.state_bits;
    node->ctime = e.ctime;
    node->mtime = e.mtime;
    if (e.type == kTypeStream) {
      node->start = e.start;
      // All bytes of a stored stream count as defined, so Flush has no zero fill to do for it
      // until it is changed.
      node->size = node->defined_end = e.size;
    }
    // The map compares with NameLess, so two siblings that it holds equal make the file corrupt.
    if (!p.parent->children.emplace(node->name, node).second) return STG_E_DOCFILECORRUPT;
    if (e.left != kNoStream) stack.push_back({e.left, p.parent});
    if (e.right != kNoStream) stack.push_back({e.right, p.parent});
    if (e.type == kTypeStorage && e.child != kNoStream) stack.push_back({e.child, node.get()});
  }
  root_ = std::move(root);
  return S_OK;
}

}  // namespace dv::cfb
