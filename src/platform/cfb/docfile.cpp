// Stream data, element changes and the life cycle of an open compound file.
#include "platform/cfb/docfile.h"

#include <time.h>

#include <algorithm>
#include <new>

namespace dv::cfb {

namespace {

// Size of the zero buffer Materialize writes from; a gap of 150 KiB takes three writes.
constexpr uint32_t kZeroBlock = 64 * 1024;
constexpr uint32_t kCopyBlock = 1024 * 1024;

// Wall-clock time as a FILETIME, in 100 ns units since 1601. The seconds are shifted from the 1970
// epoch before scaling, and 250 ns adds 2 units.
uint64_t NowFiletime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// Rounds up without forming a + b - 1, which could overflow: 513 over 512 gives 2, and 0 gives 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// The caller must check `*hr` before using the size. A name is freed should Stat return one in
// spite of STATFLAG_NONAME.
uint64_t LockBytesSize(ILockBytes* lb, HRESULT* hr) {
  STATSTG st{};
  *hr = lb->Stat(&st, STATFLAG_NONAME);
  if (st.pwcsName) CoTaskMemFree(st.pwcsName);
  return st.cbSize.QuadPart;
}

// Sizes the buffer that copies `size` bytes of lock bytes: at least one byte, at most
// kCopyBlock.
HRESULT SizeCopyBuffer(uint64_t size, std::vector<uint8_t>* buffer) {
  try {
    buffer->resize(static_cast<size_t>(std::clamp<uint64_t>(size, 1, kCopyBlock)));
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT Docfile::ReadSectorBytes(uint64_t offset, void* buffer, uint32_t cb) {
  ULONG got = 0;
  HRESULT hr = lb_->ReadAt(ULARGE_INTEGER{offset}, buffer, cb, &got);
  if (FAILED(hr)) return STG_E_READFAULT;
  // A last sector cut short by its writer reads as zeros.
  if (got < cb)
    std::fill(static_cast<uint8_t*>(buffer) + got, static_cast<uint8_t*>(buffer) + cb, 0);
  return S_OK;
}

HRESULT Docfile::WriteSectorBytes(uint64_t offset, const void* buffer, uint32_t cb) {
  ULONG written = 0;
  HRESULT hr = lb_->WriteAt(ULARGE_INTEGER{offset}, buffer, cb, &written);
  if (FAILED(hr)) return hr;
  // A short write is a failure even when WriteAt reports success; a short read, by contrast, is
  // filled with zeros above.
  return written == cb ? S_OK : STG_E_WRITEFAULT;
}

namespace {

constexpr uint32_t kMiniSectorShift = 6;
static_assert((1u << kMiniSectorShift) == kMiniSectorSize);

// Walks `cb` bytes from `pos` of a chain whose units are 1 << `shift` bytes, the first of
// them `base` bytes into where it lives, and hands each run of contiguous units to
// `piece(where the run starts, bytes done, count)`.
template <typename Piece>
HRESULT WalkChain(const Chain& chain, uint64_t pos, uint32_t cb, uint32_t shift, uint64_t base,
                  Piece piece) {
  uint32_t done = 0;
  while (done < cb) {
    const uint64_t index = pos >> shift;
    const uint32_t within = static_cast<uint32_t>(pos & ((uint64_t{1} << shift) - 1));
    if (index >= chain.length()) return STG_E_DOCFILECORRUPT;
    uint32_t run = 0;
    const uint32_t unit = chain.SectorAt(static_cast<uint32_t>(index), &run);
    const uint64_t avail = (static_cast<uint64_t>(run) << shift) - within;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(cb - done, avail));
    HRESULT hr = piece(base + (static_cast<uint64_t>(unit) << shift) + within, done, n);
    if (FAILED(hr)) return hr;
    pos += n;
    done += n;
  }
  return S_OK;
}

}  // namespace

// Sector 0 follows the header, which takes the room of one sector.
HRESULT Docfile::ReadChainBytes(const Chain& chain, uint64_t pos, uint8_t* buffer, uint32_t cb) {
  return WalkChain(chain, pos, cb, sector_shift_, SectorOffset(0),
                   [&](uint64_t at, uint32_t done, uint32_t n) {
                     return ReadSectorBytes(at, buffer + done, n);
                   });
}

HRESULT Docfile::WriteChainBytes(const Chain& chain, uint64_t pos, const uint8_t* buffer,
                                 uint32_t cb) {
  return WalkChain(chain, pos, cb, sector_shift_, SectorOffset(0),
                   [&](uint64_t at, uint32_t done, uint32_t n) {
                     return WriteSectorBytes(at, buffer + done, n);
                   });
}

// Mini sectors live inside the root entry's chain, so their bytes go through it.
HRESULT Docfile::ReadMiniBytes(const Chain& chain, uint64_t pos, uint8_t* buffer, uint32_t cb) {
  HRESULT hr = EnsureChain(root_.get());
  if (FAILED(hr)) return hr;
  return WalkChain(chain, pos, cb, kMiniSectorShift, 0,
                   [&](uint64_t at, uint32_t done, uint32_t n) {
                     return ReadChainBytes(root_->chain, at, buffer + done, n);
                   });
}

HRESULT Docfile::WriteMiniBytes(const Chain& chain, uint64_t pos, const uint8_t* buffer,
                                uint32_t cb) {
  HRESULT hr = EnsureChain(root_.get());
  if (FAILED(hr)) return hr;
  return WalkChain(chain, pos, cb, kMiniSectorShift, 0,
                   [&](uint64_t at, uint32_t done, uint32_t n) {
                     return WriteChainBytes(root_->chain, at, buffer + done, n);
                   });
}

// The node's chain must be loaded and cover the range. Which table the chain belongs to is asked
// on each call, because Resize can move a stream from one to the other. Nothing here looks at
// defined_end; that is left to the caller.
HRESULT Docfile::ReadRaw(Node* node, uint64_t pos, uint8_t* buffer, uint32_t cb) {
  if (cb == 0) return S_OK;
  return node->in_mini_stream() ? ReadMiniBytes(node->chain, pos, buffer, cb)
                                : ReadChainBytes(node->chain, pos, buffer, cb);
}

HRESULT Docfile::WriteRaw(Node* node, uint64_t pos, const uint8_t* buffer, uint32_t cb) {
  if (cb == 0) return S_OK;
  return node->in_mini_stream() ? WriteMiniBytes(node->chain, pos, buffer, cb)
                                : WriteChainBytes(node->chain, pos, buffer, cb);
}

// Loads the node's chain on first use and remembers the outcome. A chain that failed to load is
// not tried again: later calls return the same error from chain_status.
HRESULT Docfile::EnsureChain(Node* node) {
  if (node->chain_loaded) return node->chain_status;
  node->chain_loaded = true;
  HRESULT hr;
  // An empty stream owns no sectors, so its start value is not followed.
  if (node->size == 0) {
    node->chain.Clear();
    hr = S_OK;
  } else if (node->in_mini_stream()) {
    hr = EnsureChain(root_.get());
    if (SUCCEEDED(hr)) {
      // The chain length is derived from the size: 130 bytes need 3 mini sectors of 64.
      hr = minifat_.LoadChain(node->start, CeilDiv(node->size, kMiniSectorSize), minifat_.count(),
                              &node->chain);
    }
  } else {
    hr = fat_.LoadChain(node->start, CeilDiv(node->size, sector_size_), fat_.count(), &node->chain);
  }
  node->chain_status = hr;
  return hr;
}

HRESULT Docfile::Read(Node* node, uint64_t pos, void* buffer, uint32_t cb, uint32_t* done) {
  *done = 0;
  // Reading at or past the end is a success with 0 bytes done.
  if (pos >= node->size || cb == 0) return S_OK;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(cb, node->size - pos));
  HRESULT hr = EnsureChain(node);
  if (FAILED(hr)) return hr;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Bytes from defined_end up to the size were reserved but not written, so the medium may hold
  // old data there, and they are returned as zeros. With size 100 and defined_end 60, reading 80
  // bytes at 50 gives 10 stored bytes and 40 zeros.
  uint32_t defined = pos < node->defined_end
                         ? static_cast<uint32_t>(std::min<uint64_t>(n, node->defined_end - pos))
                         : 0;
  hr = ReadRaw(node, pos, out, defined);
  if (FAILED(hr)) return hr;
  std::fill(out + defined, out + n, 0);
  *done = n;
  return S_OK;
}

// Works in a fixed order: reserve sectors up to the new end, fill any gap before `pos` with zeros,
// then store the data. Writing 10 bytes at 100 into an empty stream sizes it to 110, zeroes bytes
// 0 to 99 and leaves defined_end at 110.
HRESULT Docfile::Write(Node* node, uint64_t pos, const void* buffer, uint32_t cb) {
  if (cb == 0) return S_OK;
  uint64_t end = pos + cb;
  HRESULT hr = EnsureChain(node);
  if (FAILED(hr)) return hr;
  if (end > node->size) {
    hr = Resize(node, end);
    if (FAILED(hr)) return hr;
  }
  // Without this step, raising defined_end below would expose whatever the skipped sectors held.
  if (pos > node->defined_end) {
    hr = Materialize(node, pos);
    if (FAILED(hr)) return hr;
  }
  hr = WriteRaw(node, pos, static_cast<const uint8_t*>(buffer), cb);
  if (FAILED(hr)) return hr;
  node->defined_end = std::max(node->defined_end, end);
  return S_OK;
}

// Growing a stream writes no zeros; Read supplies them until a later Write passes the gap. The
// chain is loaded first because Resize works on the chain in memory.
HRESULT Docfile::SetSize(Node* node, uint64_t size) {
  HRESULT hr = EnsureChain(node);
  if (FAILED(hr)) return hr;
  return Resize(node, size);
}

// Writes zeros from defined_end up to `end`, which the chain must already cover. defined_end
// advances after each block, so it stays true when a later block fails. The zero buffer is made
// once and kept.
HRESULT Docfile::Materialize(Node* node, uint64_t end) {
  if (zeros_.empty()) {
    try {
      zeros_.assign(kZeroBlock, 0);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
  }
  while (node->defined_end < end) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kZeroBlock, end - node->defined_end));
    HRESULT hr = WriteRaw(node, node->defined_end, zeros_.data(), n);
    if (FAILED(hr)) return hr;
    node->defined_end += n;
  }
  return S_OK;
}

// Extends the chain until it can hold `bytes`, or gives back the units it added and returns an
// error. The new units' content is not written, and a chain that is long enough already stays
// untouched.
HRESULT Docfile::ReserveChain(Chain* chain, bool mini, uint64_t bytes) {
  const uint32_t old_length = chain->length();
  HRESULT hr = S_OK;
  if (mini) {
    uint64_t needed = CeilDiv(bytes, kMiniSectorSize);
    while (SUCCEEDED(hr) && chain->length() < needed) {
      uint32_t id = minifat_.Allocate(chain);
      if (id == kFreeSect) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      // A mini sector needs backing bytes in the root's chain. Mini sector 8 ends at 576, so a
      // root of 512 bytes grows, which with 512-byte sectors means a second one. The nested call
      // asks for ordinary sectors and therefore goes no deeper.
      uint64_t stream_end = (static_cast<uint64_t>(id) + 1) * kMiniSectorSize;
      if (stream_end > root_->size) {
        hr = EnsureChain(root_.get());
        if (SUCCEEDED(hr)) hr = ReserveChain(&root_->chain, false, stream_end);
        if (FAILED(hr)) break;
        root_->size = root_->defined_end = stream_end;
        root_->start = root_->chain.first();
      }
    }
    // Gives back the mini sectors alone; a root stream that has grown meanwhile keeps its new
    // size.
    if (FAILED(hr)) minifat_.Truncate(chain, old_length);
  } else {
    uint64_t needed = CeilDiv(bytes, sector_size_);
    while (chain->length() < needed) {
      if (fat_.Allocate(chain) == kFreeSect) {
        fat_.Truncate(chain, old_length);
        return STG_E_MEDIUMFULL;
      }
    }
  }
  return hr;
}

void Docfile::FreeChain(Node* node) {
  // Without a loaded chain it is not known which sectors belong to the node, so nothing is freed.
  if (!node->chain_loaded || FAILED(node->chain_status)) return;
  if (node->in_mini_stream()) {
    minifat_.Truncate(&node->chain, 0);
  } else {
    fat_.Truncate(&node->chain, 0);
  }
  node->start = kEndOfChain;
}

// Changes the size and the sectors behind it; the chain must be loaded. Staying on one side of the
// mini stream cutoff extends or cuts the chain in place, while crossing it builds a new chain and
// copies the data.
HRESULT Docfile::Resize(Node* node, uint64_t size) {
  if (size == node->size) return S_OK;
  // Version 3 files are held to 32-bit sizes; for others the limit is the number of regular
  // sectors times the sector size.
  uint64_t max_size = major_version_ == 3 ? UINT32_MAX : (uint64_t{kMaxRegSect} << sector_shift_);
  if (size > max_size) return STG_E_MEDIUMFULL;
  dirty_ = true;
  bool was_mini = node->in_mini_stream();
  bool will_mini = size < kMiniStreamCutoff;
  if (was_mini != will_mini) {
    // The stream moves between the mini stream and ordinary sectors. What it keeps is
    // below the cutoff, so the copy is small; the old chain goes only once the new one
    // holds the data, so a failure leaves the stream as it was.
    uint32_t keep = static_cast<uint32_t>(std::min({node->defined_end, size, node->size}));
    std::vector<uint8_t> kept(keep);
    HRESULT hr = ReadRaw(node, 0, kept.data(), keep);
    if (FAILED(hr)) return hr;
    Chain fresh;
    hr = ReserveChain(&fresh, will_mini, size);
    if (SUCCEEDED(hr) && keep > 0) {
      hr = will_mini ? WriteMiniBytes(fresh, 0, kept.data(), keep)
                     : WriteChainBytes(fresh, 0, kept.data(), keep);
    }
    if (FAILED(hr)) {
      (will_mini ? minifat_ : fat_).Truncate(&fresh, 0);
      return hr;
    }
    // Has to run before the size changes, since FreeChain picks the table by where the node lives
    // now.
    FreeChain(node);
    node->chain = std::move(fresh);
    node->start = node->chain.first();
    node->size = size;
    node->defined_end = keep;
    return S_OK;
  }
  if (size > node->size) {
    HRESULT hr = ReserveChain(&node->chain, was_mini, size);
    if (FAILED(hr)) return hr;
    node->start = node->chain.first();
  } else {
    uint64_t unit = was_mini ? kMiniSectorSize : sector_size_;
    // Rounds up so that the last, partly used unit stays: 130 bytes in the mini stream keep 3
    // units.
    uint32_t keep = static_cast<uint32_t>(CeilDiv(size, unit));
    if (was_mini) {
      minifat_.Truncate(&node->chain, keep);
    } else {
      fat_.Truncate(&node->chain, keep);
    }
    node->start = node->chain.first();
    // Lowering defined_end keeps cut data from coming back: 1000 written bytes cut to 100 and
    // grown to 200 read as zeros from 100 on.
    node->defined_end = std::min(node->defined_end, size);
  }
  node->size = size;
  return S_OK;
}

// `name` must not be in use under `parent`, because emplace leaves an existing entry in place. The
// depth limit is tested before anything is created.
HRESULT Docfile::AddChild(Node* parent, const std::u16string& name, uint8_t type,
                          std::shared_ptr<Node>* out) {
  if (parent->depth + 1 > kMaxDepth) return STG_E_ACCESSDENIED;
  auto node = std::make_shared<Node>();
  node->name = name;
  node->type = type;
  node->depth = parent->depth + 1;
  // A new node has no sectors, so there is nothing to load from the tables.
  node->chain_loaded = true;
  if (type == kTypeStorage) node->ctime = node->mtime = NowFiletime();
  parent->children.emplace(name, node);
  dirty_ = true;
  *out = std::move(node);
  return S_OK;
}

// Takes the element and everything below it out of the tree, frees the streams' sectors and marks
// each node reverted, which tells holders of a node that it is gone. An unknown name does nothing.
void Docfile::RemoveChild(Node* parent, const std::u16string& name) {
  auto it = parent->children.find(name);
  if (it == parent->children.end()) return;
  // This reference keeps the node alive once the map entry is erased.
  std::shared_ptr<Node> node = it->second;
  parent->children.erase(it);
  auto drop = [this](Node* n) {
    // The chain has to be loaded to know which sectors to free; if it cannot be, they stay
    // allocated.
    if (n->type == kTypeStream && SUCCEEDED(EnsureChain(n))) FreeChain(n);
    n->reverted = true;
  };
  ForEachDescendant(node.get(), drop);
  drop(node.get());
  dirty_ = true;
}

HRESULT Docfile::CopyLockBytes(ILockBytes* from, ILockBytes* to) {
  HRESULT hr;
  uint64_t size = LockBytesSize(from, &hr);
  if (FAILED(hr)) return STG_E_READFAULT;
  std::vector<uint8_t> buffer;
  hr = SizeCopyBuffer(size, &buffer);
  if (FAILED(hr)) return hr;
  hr = CopyRange(from, to, 0, size, &buffer);
  if (FAILED(hr)) return hr;
  return to->SetSize(ULARGE_INTEGER{size});
}

// Copies [begin, end) to the same offsets. The buffer must not be empty, or the loop would not
// advance. A short read is an error here, since the range lies within the size Stat reported.
HRESULT Docfile::CopyRange(ILockBytes* from, ILockBytes* to, uint64_t begin, uint64_t end,
                           std::vector<uint8_t>* buffer) {
  for (uint64_t pos = begin; pos < end;) {
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buffer->size(), end - pos));
    ULONG got = 0;
    HRESULT hr = from->ReadAt(ULARGE_INTEGER{pos}, buffer->data(), n, &got);
    if (FAILED(hr) || got != n) return STG_E_READFAULT;
    ULONG written = 0;
    hr = to->WriteAt(ULARGE_INTEGER{pos}, buffer->data(), n, &written);
    if (FAILED(hr)) return hr;
    if (written != n) return STG_E_WRITEFAULT;
    pos += n;
  }
  return S_OK;
}

HRESULT Docfile::Publish() {
  HRESULT hr;
  uint64_t size = LockBytesSize(lb_.Get(), &hr);
  if (FAILED(hr)) return STG_E_READFAULT;
  uint64_t old_size = LockBytesSize(base_.Get(), &hr);
  if (FAILED(hr)) return STG_E_READFAULT;
  std::vector<uint8_t> buffer;
  hr = SizeCopyBuffer(size, &buffer);
  if (FAILED(hr)) return hr;
  // The growth goes first: the committed file does not reach past its old end, so a full
  // medium is met while that file is still whole, and its old length is then restored.
  if (size > old_size) {
    hr = CopyRange(lb_.Get(), base_.Get(), old_size, size, &buffer);
    if (FAILED(hr)) {
      base_->SetSize(ULARGE_INTEGER{old_size});
      return hr;
    }
  }
  hr = CopyRange(lb_.Get(), base_.Get(), 0, std::min(size, old_size), &buffer);
  if (SUCCEEDED(hr) && size < old_size) hr = base_->SetSize(ULARGE_INTEGER{size});
  return hr;
}

HRESULT Docfile::Commit(bool sync) {
  if (!writable_ || closed_) return S_OK;
  // Must come before Publish, which copies lb_ as it stands at that moment.
  HRESULT hr = Flush();
  if (FAILED(hr)) return hr;
  if (base_) {
    hr = Publish();
    if (SUCCEEDED(hr) && sync) hr = base_->Flush();
    return hr;
  }
  return sync ? lb_->Flush() : S_OK;
}

// Throws away changes since the last commit by copying base_ back and loading it again. Without a
// base_ there is nothing to return to, and the call succeeds without effect.
HRESULT Docfile::Revert() {
  if (!base_ || closed_) return S_OK;
  // The existing nodes are marked before Load runs, so that holders of them can tell they no
  // longer belong to the tree.
  ForEachDescendant(root_.get(), [](Node* n) { n->reverted = true; });
  root_->reverted = true;
  HRESULT hr = CopyLockBytes(base_.Get(), lb_.Get());
  if (SUCCEEDED(hr)) hr = Load();
  // A failed copy or load may leave lb_ half restored, so the file is closed rather than used
  // further.
  if (FAILED(hr)) Close();
  return hr;
}

// Safe to repeat; the second call returns at once. With a base_ nothing is flushed, so uncommitted
// changes end with lb_. Afterwards Commit and Revert return S_OK without doing anything.
void Docfile::Close() {
  if (closed_) return;
  if (writable_ && !base_) {
    try {
      Flush();  // a final release has no one to report a failure to
    } catch (...) {
    }
  }
  closed_ = true;
  lb_.Reset();
  base_.Reset();
  if (root_) root_->children.clear();
}

}  // namespace dv::cfb
