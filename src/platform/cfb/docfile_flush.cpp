// Writing the directory, the allocation tables and the header. The directory of every
// storage is written as a balanced binary tree of its children in name order, coloured so
// that it is a valid red-black tree: only the nodes of the deepest level are red.
#include <algorithm>
#include <new>

#include "platform/cfb/docfile.h"

namespace dv::cfb {

namespace {

// Writes the in-memory state of a compound file back through lb_. Flush drives the order: pending
// zero fill of streams, then the directory entries, then the chains that hold directory and
// MiniFAT, then the FAT's own sectors, and the header near the end. Space is settled before any
// table is written, because each allocation changes the FAT that WriteFat puts out. The methods
// share fat_, minifat_ and the lists of table sectors, and the first failing step ends the flush
// with dirty_ still set.
constexpr uint32_t kMaxWriteBatch = 1024 * 1024;

// Counts the bits of n, which is the height of the tree Place builds over n children: 0 gives 0, 3
// gives 2, 4 gives 3.
uint32_t Levels(size_t n) {
  uint32_t levels = 0;
  while (n) {
    ++levels;
    n >>= 1;
  }
  return levels;
}

// Leaves the tree links and the colour at their defaults; Place and BuildDirectory set them, and
// the root's start and size, afterwards.
DirEntry EntryFor(const Node& node) {
  DirEntry e;
  e.name = node.name;
  e.type = node.type;
  e.clsid = node.clsid;
  e.state_bits = node.state_bits;
  // Streams carry no times, and the root no creation time.
  if (node.type == kTypeStorage) {
    e.ctime = node.ctime;
    e.mtime = node.mtime;
    e.start = 0;
    e.size = 0;
  } else if (node.type == kTypeRoot) {
    e.mtime = node.mtime;
  } else {
    // An empty stream owns no sectors, so its start is written as the end marker whatever the node
    // still holds.
    e.start = node.size == 0 ? kEndOfChain : node.start;
    e.size = node.size;
  }
  return e;
}

// Lays out the children of one storage. It appends to the shared entries and queues each child
// storage in storages, so BuildDirectory can later fill in that storage's own child link.
struct TreeBuilder {
  std::vector<DirEntry>* entries;
  std::vector<std::pair<Node*, uint32_t>>* storages;
  const std::vector<Node*>* kids;
  uint32_t levels;

  // Takes the middle of the sorted range [lo, hi) as subtree root and recurses into both halves.
  // With three children, child 1 is placed first at depth 1 in black, then children 0 and 2 at
  // depth 2 in red. Recursion goes no deeper than Levels(n).
  uint32_t Place(size_t lo, size_t hi, uint32_t depth) {
    if (lo >= hi) return kNoStream;
    size_t mid = lo + (hi - lo) / 2;
    // The entry is addressed by index from here on, since the recursive calls append to the vector
    // and may move its storage.
    uint32_t id = static_cast<uint32_t>(entries->size());
    Node* node = (*kids)[mid];
    entries->push_back(EntryFor(*node));
    (*entries)[id].color = depth == levels && levels > 1 ? kRed : kBlack;
    if (node->type == kTypeStorage) storages->push_back({node, id});
    uint32_t left = Place(lo, mid, depth + 1);
    uint32_t right = Place(mid + 1, hi, depth + 1);
    (*entries)[id].left = left;
    (*entries)[id].right = right;
    return id;
  }
};

}  // namespace

// The nodes are gathered first because the walk's callback cannot stop on an error, while the
// second loop ends at the first failure.
HRESULT Docfile::MaterializeAll() {
  std::vector<Node*> pending;
  ForEachDescendant(root_.get(), [&pending](Node* n) {
    if (n->type == kTypeStream && n->defined_end < n->size) pending.push_back(n);
  });
  for (Node* n : pending) {
    HRESULT hr = Materialize(n, n->size);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// An entry's id is its index in entries, with the root at 0. Storages are handled as a queue, so
// nesting costs no recursion.
HRESULT Docfile::BuildDirectory(std::vector<DirEntry>* entries) {
  entries->clear();
  DirEntry root = EntryFor(*root_);
  root.type = kTypeRoot;
  root.color = kBlack;
  // The root's chain is loaded only once a small stream is touched; until then its start
  // is the one read from the file.
  root.start = root_->size == 0 ? kEndOfChain : root_->start;
  root.size = root_->size;
  entries->push_back(root);
  std::vector<std::pair<Node*, uint32_t>> storages{{root_.get(), 0}};
  std::vector<Node*> kids;
  // Place appends to storages while this loop runs, so it goes by index and copies the node and id
  // out before the call.
  for (size_t i = 0; i < storages.size(); ++i) {
    Node* node = storages[i].first;
    uint32_t id = storages[i].second;
    kids.clear();
    for (auto& kv : node->children) kids.push_back(kv.second.get());
    TreeBuilder builder{entries, &storages, &kids, Levels(kids.size())};
    uint32_t child = builder.Place(0, kids.size(), 1);
    (*entries)[id].child = child;
  }
  return S_OK;
}

// Expects Allocate to append to the chain. When the medium is full, the sectors added so far stay
// in the chain.
HRESULT Docfile::ResizeMetaChain(Chain* chain, uint32_t sectors) {
  if (chain->length() > sectors) fat_.Truncate(chain, sectors);
  while (chain->length() < sectors) {
    if (fat_.Allocate(chain) == kFreeSect) return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

// The FAT must also describe the sectors that hold it, so every allocation can raise the need; the
// loop computes both counts afresh until they hold. With 512-byte sectors, 128 entries need one
// FAT sector and 129 need two. Lists that are already longer are kept.
HRESULT Docfile::EnsureFatSectors() {
  const uint32_t per_sector = sector_size_ / 4;
  for (;;) {
    uint64_t fat_needed =
        std::max<uint64_t>(1, (uint64_t{fat_.count()} + per_sector - 1) / per_sector);
    // One slot in each DIFAT sector is the link to the next, so 512-byte sectors carry 127 ids
    // each: 128 FAT sectors beyond the header's share need two.
    uint64_t difat_needed =
        fat_needed > kHeaderDifatCount
            ? (fat_needed - kHeaderDifatCount + per_sector - 2) / (per_sector - 1)
            : 0;
    if (fat_sectors_.size() >= fat_needed && difat_sectors_.size() >= difat_needed) break;
    bool for_fat = fat_sectors_.size() < fat_needed;
    uint32_t id = fat_.AllocateMarked(for_fat ? kFatSect : kDifSect);
    if (id == kFreeSect) return STG_E_MEDIUMFULL;
    (for_fat ? fat_sectors_ : difat_sectors_).push_back(id);
  }
  return S_OK;
}

// The image must cover the whole chain. Adjacent sectors go out in one write of at most
// kMaxWriteBatch bytes, which is 2048 sectors of 512 bytes.
HRESULT Docfile::WriteChainImage(const Chain& chain, const std::vector<uint8_t>& image) {
  for (uint32_t i = 0; i < chain.length();) {
    uint32_t run = 0;
    uint32_t sector = chain.SectorAt(i, &run);
    uint64_t offset = static_cast<uint64_t>(i) << sector_shift_;
    uint32_t n = std::min<uint32_t>(run, kMaxWriteBatch >> sector_shift_);
    HRESULT hr = WriteSectorBytes(SectorOffset(sector), image.data() + offset, n << sector_shift_);
    if (FAILED(hr)) return hr;
    i += n;
  }
  return S_OK;
}

HRESULT Docfile::WriteFat() {
  const uint32_t per_sector = sector_size_ / 4;
  const uint32_t batch = kMaxWriteBatch >> sector_shift_;
  std::vector<uint8_t> buffer;
  for (uint32_t k = 0; k < fat_sectors_.size();) {
    // A FAT sector that starts at or past the end of the table is written even when it is not
    // marked dirty.
    auto needs_write = [&](uint32_t s) {
      return fat_.IsDirty(s) || uint64_t{s} * per_sector >= fat_.size();
    };
    if (!needs_write(k)) {
      ++k;
      continue;
    }
    uint32_t n = 1;
    // A batch grows only while the FAT sectors are neighbours on disk and each needs writing, so
    // clean ones are skipped.
    while (k + n < fat_sectors_.size() && n < batch && fat_sectors_[k + n] == fat_sectors_[k] + n &&
           needs_write(k + n)) {
      ++n;
    }
    buffer.assign(static_cast<size_t>(n) << sector_shift_, 0);
    for (uint32_t i = 0; i < n * per_sector; ++i) {
      uint64_t id = uint64_t{k} * per_sector + i;
      Put32(&buffer[4 * i], id < fat_.count() ? fat_.Get(static_cast<uint32_t>(id)) : kFreeSect);
    }
    HRESULT hr = WriteSectorBytes(SectorOffset(fat_sectors_[k]), buffer.data(),
                                  static_cast<uint32_t>(buffer.size()));
    if (FAILED(hr)) return hr;
    k += n;
  }
  fat_.ClearDirty();
  return S_OK;
}

HRESULT Docfile::WriteDifatAndHeader() {
  const uint32_t per_sector = sector_size_ / 4;
  std::vector<uint8_t> buffer(sector_size_);
  // Slots past the last FAT sector are filled with the free marker, and the final slot links to
  // the next DIFAT sector or ends the chain.
  for (size_t d = 0; d < difat_sectors_.size(); ++d) {
    for (uint32_t i = 0; i + 1 < per_sector; ++i) {
      size_t k = kHeaderDifatCount + d * (per_sector - 1) + i;
      Put32(&buffer[4 * i], k < fat_sectors_.size() ? fat_sectors_[k] : kFreeSect);
    }
    Put32(&buffer[4 * (per_sector - 1)],
          d + 1 < difat_sectors_.size() ? difat_sectors_[d + 1] : kEndOfChain);
    HRESULT hr = WriteSectorBytes(SectorOffset(difat_sectors_[d]), buffer.data(), sector_size_);
    if (FAILED(hr)) return hr;
  }
  Header h;
  h.major_version = major_version_;
  h.sector_shift = static_cast<uint16_t>(sector_shift_);
  h.dir_sector_count = major_version_ == 3 ? 0 : dir_chain_.length();
  h.fat_sector_count = static_cast<uint32_t>(fat_sectors_.size());
  h.first_dir_sector = dir_chain_.first();
  h.first_minifat_sector = minifat_chain_.first();
  h.minifat_sector_count = minifat_chain_.length();
  h.first_difat_sector = difat_sectors_.empty() ? kEndOfChain : difat_sectors_[0];
  h.difat_sector_count = static_cast<uint32_t>(difat_sectors_.size());
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) {
    h.difat[i] = i < fat_sectors_.size() ? fat_sectors_[i] : kFreeSect;
  }
  uint8_t bytes[kHeaderSize];
  SerializeHeader(h, bytes);
  return WriteSectorBytes(0, bytes, kHeaderSize);
}

HRESULT Docfile::Flush() {
  if (!writable_ || closed_) return S_OK;
  // Runs before dirty_ is tested, and before the directory is built, so the entries carry the
  // start sectors that materializing may assign.
  HRESULT hr = MaterializeAll();
  if (FAILED(hr) || !dirty_) return hr;
  try {
    std::vector<DirEntry> entries;
    hr = BuildDirectory(&entries);
    const uint32_t per_dir_sector = sector_size_ / kDirEntrySize;
    uint32_t dir_sectors =
        static_cast<uint32_t>((entries.size() + per_dir_sector - 1) / per_dir_sector);
    if (SUCCEEDED(hr)) hr = ResizeMetaChain(&dir_chain_, dir_sectors);
    const uint32_t per_sector = sector_size_ / 4;
    uint32_t minis = minifat_.count();
    if (SUCCEEDED(hr)) hr = ResizeMetaChain(&minifat_chain_, (minis + per_sector - 1) / per_sector);
    if (FAILED(hr)) return hr;
    // Trimming comes after both chains have their final length and before the FAT is sized, so the
    // FAT covers no free tail.
    fat_.TrimFreeTail();
    hr = EnsureFatSectors();
    if (FAILED(hr)) return hr;

    std::vector<uint8_t> image(static_cast<size_t>(dir_sectors) << sector_shift_);
    DirEntry unused;
    // The last directory sector is padded with unused entries: five entries at four to a sector
    // fill two sectors, three slots of them unused.
    for (size_t i = 0; i < size_t{dir_sectors} * per_dir_sector; ++i) {
      SerializeDirEntry(i < entries.size() ? entries[i] : unused, &image[i * kDirEntrySize]);
    }
    hr = WriteChainImage(dir_chain_, image);
    if (FAILED(hr)) return hr;
    // Slots past the last mini sector keep all bits set, the format's free marker.
    image.assign(static_cast<size_t>(minifat_chain_.length()) << sector_shift_, 0xFF);
    for (uint32_t i = 0; i < minis; ++i) Put32(&image[4 * i], minifat_.Get(i));
    hr = WriteChainImage(minifat_chain_, image);
    if (SUCCEEDED(hr)) hr = WriteFat();
    if (SUCCEEDED(hr)) hr = WriteDifatAndHeader();
    // The offset of sector count() is the end of the last sector in use: with three sectors of 512
    // bytes the file becomes 2048 bytes, header included.
    if (SUCCEEDED(hr)) hr = lb_->SetSize(ULARGE_INTEGER{SectorOffset(fat_.count())});
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  if (SUCCEEDED(hr)) dirty_ = false;
  return hr;
}

}  // namespace dv::cfb
