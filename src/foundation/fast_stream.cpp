#include "foundation/fast_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/bulk_memory.h"

namespace xfc {
namespace {

constexpr uint32_t kChunk = XFastStreamSpecial::kChunkSize;
// 2 MiB: from this many chunks on, chunks come in runs of bulk memory, which huge pages can
// back; a stream that grows by writes then wastes less than one run.
constexpr size_t kRunChunks = 128;
// The most bytes CopyTo hands its target in one write.
constexpr uint32_t kCopyRun = 1u << 20;

}  // namespace

IStream* XFastStreamSpecial::CreateInstance() {
  try {
    return new (std::nothrow) XFastStreamSpecial(std::make_shared<StreamData>());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

XFastStreamSpecial::ChunkRun::~ChunkRun() {
  if (!base_) return;
  if (bulk_) {
    dv::BulkFree(base_, chunk_count_ * kChunk);
  } else {
    delete[] base_;
  }
}

bool XFastStreamSpecial::AppendRun(size_t count) {
  StreamData& data = *data_;
  auto* base = static_cast<uint8_t*>(dv::BulkAlloc(count * kChunk));
  if (!base) return false;
  ChunkRun run(base, count, true);
  try {
    if (data.runs.size() == data.runs.capacity()) data.runs.reserve(data.runs.size() * 2 + 1);
    if (data.chunks.size() + count > data.chunks.capacity()) {
      data.chunks.reserve(std::max(data.chunks.size() + count, data.chunks.capacity() * 2));
    }
  } catch (const std::exception&) {
    return false;  // `run` frees the memory
  }
  for (size_t i = 0; i < count; ++i) data.chunks.push_back(run.chunk(i));
  data.runs.push_back(std::move(run));
  return true;
}

bool XFastStreamSpecial::MakeChunks(uint32_t end) {
  StreamData& data = *data_;
  const size_t needed = (static_cast<uint64_t>(end) + kChunk - 1) / kChunk;
  const size_t old_count = data.chunks.size();
  if (needed <= old_count) return true;
  const size_t missing = needed - old_count;
  // Many chunks at once (a size reserved up front, a large write) come in one run of just
  // that many; a stream that grew large grows by whole runs.
  size_t run = 0;
  if (missing >= kRunChunks) {
    run = missing;
  } else if (old_count >= kRunChunks) {
    run = (missing + kRunChunks - 1) / kRunChunks * kRunChunks;
  }
  if (run > 0 && AppendRun(run)) return true;
  const size_t old_runs = data.runs.size();
  try {
    if (needed > data.chunks.capacity()) {
      data.chunks.reserve(std::max(needed, data.chunks.capacity() * 2));
    }
    if (old_runs + missing > data.runs.capacity()) {
      data.runs.reserve(std::max(old_runs + missing, data.runs.capacity() * 2));
    }
    while (data.chunks.size() < needed) {
      // Left uninitialised: every byte a reader can reach is written or zeroed first.
      uint8_t* chunk = new (std::nothrow) uint8_t[kChunk];
      if (!chunk) break;
      data.runs.emplace_back(chunk, 1, false);
      data.chunks.push_back(chunk);
    }
  } catch (const std::exception&) {
  }
  if (data.chunks.size() == needed) return true;
  data.chunks.resize(old_count);
  while (data.runs.size() > old_runs) data.runs.pop_back();
  return false;
}

bool XFastStreamSpecial::Grow(uint32_t new_size, uint32_t keep_from) {
  if (!MakeChunks(new_size)) return false;
  StreamData& data = *data_;
  // Bytes between the old size and the first byte to be written read as zero, including
  // what a smaller SetSize dropped earlier.
  for (uint32_t at = data.size; at < keep_from;) {
    const uint32_t offset = at % kChunk;
    const uint32_t piece = std::min(kChunk - offset, keep_from - at);
    std::memset(data.chunks[at / kChunk] + offset, 0, piece);
    at += piece;
  }
  data.size = new_size;
  return true;
}

void XFastStreamSpecial::CopyOut(uint32_t offset, uint8_t* out, uint32_t count) const {
  while (count > 0) {
    const uint32_t in_chunk = offset % kChunk;
    const uint32_t piece = std::min(kChunk - in_chunk, count);
    std::memcpy(out, data_->chunks[offset / kChunk] + in_chunk, piece);
    out += piece;
    offset += piece;
    count -= piece;
  }
}

// Returns a borrowed pointer: the reference QueryInterface took is dropped again, so the caller
// must hold its own for as long as it uses the result.
XFastStreamSpecial* XFastStreamSpecial::FromStream(IStream* stream) {
  if (!stream) return nullptr;
  void* face = nullptr;
  if (FAILED(stream->QueryInterface(IID_XFastStreamSpecialInner, &face)) || !face) return nullptr;
  // Only our own QueryInterface answers this identifier, with the stream itself; the
  // caller's reference keeps it alive.
  auto* self = static_cast<XFastStreamSpecial*>(static_cast<IStream*>(face));
  self->Release();
  return self;
}

const uint8_t* XFastStreamSpecial::ReadSpan(uint32_t* count) const {
  const uint32_t size = data_->size;
  if (position_ >= size) {
    *count = 0;
    return nullptr;
  }
  const uint32_t offset = position_ % kChunk;
  *count = std::min(kChunk - offset, size - position_);
  return data_->chunks[position_ / kChunk] + offset;
}

// Makes storage only; the size, and so what readers see, changes in CommitWrite. The sum is 64-bit
// because position plus count could wrap in 32.
bool XFastStreamSpecial::Reserve(uint32_t count) {
  const uint64_t end = static_cast<uint64_t>(position_) + count;
  return end <= kMaxSize && MakeChunks(static_cast<uint32_t>(end));
}

bool XFastStreamSpecial::TakeOver(XFastStreamSpecial* donor) {
  if (!donor || donor->data_ == data_ || data_->size != 0 || position_ != 0) return false;
  StreamData& mine = *data_;
  StreamData& theirs = *donor->data_;
  std::swap(mine.chunks, theirs.chunks);
  std::swap(mine.runs, theirs.runs);
  std::swap(mine.size, theirs.size);
  ++mine.generation;
  ++theirs.generation;
  position_ = mine.size;
  donor->position_ = 0;
  return true;
}

uint8_t* XFastStreamSpecial::WriteSpan(uint32_t* count) {
  const uint32_t offset = position_ % kChunk;
  *count = kChunk - offset;
  return data_->chunks[position_ / kChunk] + offset;
}

void XFastStreamSpecial::CommitWrite(uint32_t count) {
  const uint32_t end = position_ + count;
  // The chunks exist (Reserve made them), so growing only zeroes a gap before the span.
  if (end > data_->size) Grow(end, position_);
  if (count > 0) ++data_->generation;
  position_ = end;
}

HRESULT XFastStreamSpecial::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  const uint32_t size = data_->size;
  // A seek, or a clone's SetSize, can leave the position past the end; testing that first keeps
  // the subtraction from wrapping. Such a read, like a short one, returns S_OK, so only the count
  // shows the end.
  const uint32_t count = position_ >= size ? 0 : std::min<uint32_t>(cb, size - position_);
  CopyOut(position_, static_cast<uint8_t*>(pv), count);
  position_ += count;
  if (pcbRead) *pcbRead = count;
  return S_OK;
}

HRESULT XFastStreamSpecial::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (cb == 0) return S_OK;
  if (!pv) return STG_E_INVALIDPOINTER;
  const uint64_t end = static_cast<uint64_t>(position_) + cb;
  if (end > kMaxSize) return STG_E_MEDIUMFULL;
  if (end > data_->size && !Grow(static_cast<uint32_t>(end), position_)) return E_OUTOFMEMORY;
  const uint8_t* in = static_cast<const uint8_t*>(pv);
  uint32_t at = position_;
  uint32_t left = cb;
  while (left > 0) {
    const uint32_t offset = at % kChunk;
    const uint32_t piece = std::min(kChunk - offset, left);
    // memmove: the source may be a clone's chunk handed over by CopyTo.
    std::memmove(data_->chunks[at / kChunk] + offset, in, piece);
    in += piece;
    at += piece;
    left -= piece;
  }
  position_ = static_cast<uint32_t>(end);
  ++data_->generation;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT XFastStreamSpecial::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                 ULARGE_INTEGER* plibNewPosition) {
  uint64_t origin = position_;
  uint64_t target = 0;
  const HRESULT hr = dv::ResolveSeek(dwOrigin, dlibMove.QuadPart, position_, data_->size, kMaxSize,
                                     &target, &origin);
  // A move out of range leaves the position at the origin.
  position_ = static_cast<uint32_t>(FAILED(hr) ? origin : target);
  if (FAILED(hr)) return hr;
  if (plibNewPosition) plibNewPosition->QuadPart = position_;
  return S_OK;
}

HRESULT XFastStreamSpecial::SetSize(ULARGE_INTEGER libNewSize) {
  if (libNewSize.QuadPart > kMaxSize) return STG_E_INVALIDFUNCTION;
  const uint32_t new_size = static_cast<uint32_t>(libNewSize.QuadPart);
  if (new_size == data_->size) return S_OK;
  if (new_size > data_->size && !Grow(new_size, new_size)) return E_OUTOFMEMORY;
  data_->size = new_size;
  ++data_->generation;
  return S_OK;
}

HRESULT XFastStreamSpecial::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!pstm) return STG_E_INVALIDPOINTER;
  const uint32_t size = data_->size;
  if (position_ >= size) return S_OK;
  // Compared in 64 bits, so a huge `cb` simply means the rest of the stream. The count is fixed
  // before any write, so a target that is a clone, and shares the size, cannot lengthen the copy
  // as it grows.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(cb.QuadPart, size - position_));
  if (pstm == static_cast<IStream*>(this)) {
    // Copying a stream onto itself at its own position changes no byte.
    position_ += count;
    if (pcbRead) pcbRead->QuadPart = count;
    if (pcbWritten) pcbWritten->QuadPart = count;
    return S_OK;
  }
  uint64_t read = 0;
  uint64_t written = 0;
  HRESULT hr = CopyToTarget(pstm, count, &read, &written);
  if (pcbRead) pcbRead->QuadPart = read;
  if (pcbWritten) pcbWritten->QuadPart = written;
  return hr;
}

HRESULT XFastStreamSpecial::CopyToTarget(IStream* target, uint32_t count, uint64_t* read,
                                         uint64_t* written) {
  ULARGE_INTEGER start{};
  ULARGE_INTEGER end{};
  if (FAILED(target->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &start)) ||
      FAILED(target->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, &end))) {
    return STG_E_INVALIDFUNCTION;
  }
  const LARGE_INTEGER back{static_cast<int64_t>(start.QuadPart)};
  if (FAILED(target->Seek(back, STREAM_SEEK_SET, nullptr))) return STG_E_INVALIDFUNCTION;
  const uint64_t needed = start.QuadPart + count;
  if (needed > end.QuadPart) {
    if (FAILED(target->SetSize(ULARGE_INTEGER{needed})) ||
        FAILED(target->Seek(back, STREAM_SEEK_SET, nullptr))) {
      return STG_E_INVALIDFUNCTION;
    }
  }
  uint32_t left = count;
  bool failed = false;
  while (left > 0 && !failed) {
    const uint32_t offset = position_ % kChunk;
    uint32_t piece = std::min(kChunk - offset, left);
    // Chunks that lie back to back in one run go out in one write, so that a target that
    // pays per call (a file) is called once per megabyte rather than once per chunk.
    for (size_t at = position_ / kChunk;
         piece < left && piece + kChunk <= kCopyRun && at + 1 < data_->chunks.size() &&
         data_->chunks[at + 1] == data_->chunks[at] + kChunk;
         ++at) {
      piece = std::min(piece + kChunk, left);
    }
    *read += piece;
    ULONG accepted = 0;
    HRESULT hr = target->Write(data_->chunks[position_ / kChunk] + offset, piece, &accepted);
    *written += std::min<ULONG>(accepted, piece);
    position_ += piece;
    left -= piece;
    // A write that fails after taking its whole piece still ends the copy short.
    failed = FAILED(hr) || accepted != piece;
  }
  if (!failed) return S_OK;
  // Undo the partial copy, so the target is as it was.
  target->Seek(back, STREAM_SEEK_SET, nullptr);
  target->SetSize(end);
  return STG_E_INVALIDFUNCTION;
}

// Writes take effect at once, so there is nothing to flush; only the flags are checked, and 0 to
// 15 covers every combination of the low four bits.
HRESULT XFastStreamSpecial::Commit(DWORD grfCommitFlags) {
  return grfCommitFlags < 16 ? S_OK : E_INVALIDARG;
}

HRESULT XFastStreamSpecial::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return S_OK; }

HRESULT XFastStreamSpecial::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return S_OK; }

// Only the size is reported; the remaining fields are zero, whatever the flag asks for.
HRESULT XFastStreamSpecial::Stat(STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->cbSize.QuadPart = data_->size;
  return S_OK;
}

HRESULT XFastStreamSpecial::Clone(IStream** ppstm) {
  if (!ppstm) return STG_E_INVALIDPOINTER;
  *ppstm = new (std::nothrow) XFastStreamSpecial(data_, position_);
  return *ppstm ? S_OK : E_OUTOFMEMORY;
}

}  // namespace xfc

HRESULT CreateFastStreamSpecial(IStream** out) {
  if (!out) return E_INVALIDARG;
  *out = xfc::XFastStreamSpecial::CreateInstance();
  return *out ? S_OK : E_OUTOFMEMORY;
}
