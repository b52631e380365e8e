#include "platform/hglobal_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/global_memory.h"
#include "platform/stream_base.h"

namespace dv {
namespace {

constexpr uint64_t kMaxSize = 0xFFFFFFFFu;
constexpr uint32_t kBlockFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr size_t kCopyPiece = 64 * 1024;

// {7D5C3B1A-2E4F-4A60-9B8C-1D2E3F405162}: asks a stream whether it is ours.
constexpr IID kIidHGlobalStream = {
    0x7D5C3B1A, 0x2E4F, 0x4A60, {0x9B, 0x8C, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};

// The block with the stream's size, shared by a stream and its clones. Bytes of the block
// past the size are always zero, so growing the size exposes only zeros.
struct SharedBlock {
  // An existing block counts as fully used: the stream's size starts at the block's size.
  SharedBlock(HGLOBAL b, bool free_it)
      : block(b), size(GlobalSize(b)), delete_on_release(free_it) {}
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;
  // Runs when the last stream sharing the record goes away.
  ~SharedBlock() {
    if (delete_on_release) GlobalFree(block);
  }
  HGLOBAL block;
  uint64_t size;
  bool delete_on_release;
};

class HGlobalStream final : public StreamBase<MultiThreadModel, StreamFace<kIidHGlobalStream>> {
 public:
  HGlobalStream(std::shared_ptr<SharedBlock> shared, uint64_t position)
      : shared_(std::move(shared)), position_(position) {}
  HGlobalStream(const HGlobalStream&) = delete;
  HGlobalStream& operator=(const HGlobalStream&) = delete;

  HGLOBAL block() const { return shared_->block; }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    // A read at or past the end is a success with 0 bytes, not an error.
    const ULONG count = static_cast<ULONG>(std::min<uint64_t>(cb, Left()));
    if (count > 0) {
      // The address is fetched for each copy and never stored, because a resize by any stream
      // sharing the block may move the bytes.
      const auto* bytes = static_cast<const uint8_t*>(GlobalLock(shared_->block));
      std::memcpy(pv, bytes + position_, count);
      GlobalUnlock(shared_->block);
    }
    position_ += count;
    if (pcbRead) *pcbRead = count;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    // An empty write succeeds even with a null pointer, and does not extend the stream when the
    // position is past the end.
    if (cb == 0) return S_OK;
    if (!pv) return STG_E_INVALIDPOINTER;
    // The sum is 64-bit and the position never exceeds kMaxSize, so it cannot wrap before the
    // limit is tested.
    const uint64_t end = position_ + cb;
    if (end > kMaxSize) return STG_E_MEDIUMFULL;
    // Writing past the end leaves a gap of zeros: with size 10 and position 20, five bytes make
    // the size 25 and bytes 10 to 19 read as zero.
    if (end > shared_->size) {
      HRESULT hr = Resize(end, /*exact=*/false);
      if (FAILED(hr)) return hr;
    }
    auto* bytes = static_cast<uint8_t*>(GlobalLock(shared_->block));
    std::memmove(bytes + position_, pv, cb);
    GlobalUnlock(shared_->block);
    position_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* out) override {
    HRESULT hr = ResolveSeek(origin, move.QuadPart, position_, shared_->size, kMaxSize, &position_);
    if (FAILED(hr)) return hr;
    if (out) out->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    // The position stays put, here and in all clones, even if the stream now ends before it.
    return Resize(size.QuadPart, /*exact=*/true);
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    // Through a buffer of our own: a target sharing the block may move it while writing.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyPiece]);
    if (!buffer) return E_OUTOFMEMORY;
    uint64_t left = std::min<uint64_t>(cb.QuadPart, Left());
    uint64_t read = 0;
    uint64_t written = 0;
    HRESULT hr = S_OK;
    while (left > 0) {
      ULONG got = 0;
      // The result can be ignored because Read fails only for a null buffer, which was ruled out
      // above.
      Read(buffer.get(), static_cast<ULONG>(std::min<uint64_t>(left, kCopyPiece)), &got);
      // Nothing left to read: a target that is this stream moves the position on to the end.
      if (got == 0) break;
      read += got;
      left -= got;
      ULONG put = 0;
      hr = target->Write(buffer.get(), got, &put);
      // Capped at got so that a target reporting too large a count cannot inflate the total.
      written += std::min(put, got);
      // A short write that reports success ends the copy with S_OK, so the caller has to compare
      // the two counts to notice it.
      if (FAILED(hr) || put < got) break;
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    return FillStreamStat(shared_->size, STGM_READWRITE, stat);
  }
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = new (std::nothrow) HGlobalStream(shared_, position_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~HGlobalStream() override = default;

  uint64_t Left() const { return position_ < shared_->size ? shared_->size - position_ : 0; }

  // Makes the stream's size `size`. Growth past the block's size grows the block, by half
  // again when not `exact`, so that appending writes are amortised; shrinking cuts the
  // block, which drops the bytes past the size.
  HRESULT Resize(uint64_t size, bool exact) {
    SharedBlock& shared = *shared_;
    if (!shared.block) return E_OUTOFMEMORY;
    const uint64_t capacity = GlobalSize(shared.block);
    // Growth within the block's capacity needs no reallocation, since the bytes there are already
    // zero. An exact shrink does reallocate, to drop old bytes that would otherwise reappear when
    // the stream grows again.
    if (size > capacity || (exact && size < shared.size)) {
      uint64_t wanted = size;
      if (!exact && size > capacity)
        wanted = std::min(kMaxSize, std::max(size, capacity + capacity / 2));
      // With capacity 100, a write needing 120 asks for 150 and one needing 400 asks for 400. If
      // the generous request fails, the bare size is tried before giving up.
      if (!GlobalReAlloc(shared.block, static_cast<size_t>(wanted), kBlockFlags) &&
          (wanted == size ||
           !GlobalReAlloc(shared.block, static_cast<size_t>(size), kBlockFlags))) {
        return E_OUTOFMEMORY;
      }
    }
    // Set only after the block is large enough, so a failure leaves the size as it was.
    shared.size = size;
    return S_OK;
  }

  std::shared_ptr<SharedBlock> shared_;
  uint64_t position_;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, bool delete_on_release, IStream** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Owns a block allocated here until the stream exists, so each early return frees it; a block
  // passed in is never put in this guard.
  ScopedGlobal made(block ? nullptr : GlobalAlloc(kBlockFlags, 0));
  if (!block && !made.Get()) return E_OUTOFMEMORY;
  HGLOBAL used = block ? block : made.Get();
  std::shared_ptr<SharedBlock> shared;
  try {
    // Created with freeing off, so that if the stream cannot be allocated, destroying the record
    // does not free the caller's block or free the new one twice.
    shared = std::make_shared<SharedBlock>(used, false);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto* stream = new (std::nothrow) HGlobalStream(shared, 0);
  if (!stream) return E_OUTOFMEMORY;
  // Ownership moves only now that nothing can fail. If delete_on_release is false for a block made
  // here, it outlives the stream, and the caller has to fetch it with GetHGlobalFromStream to free
  // it.
  made.Release();
  shared->delete_on_release = delete_on_release;
  *out = stream;
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (!stream || !block) return E_INVALIDARG;
  void* ours = nullptr;
  if (FAILED(stream->QueryInterface(kIidHGlobalStream, &ours)) || !ours) return E_INVALIDARG;
  // QueryInterface stored an IStream pointer in the void*, so the cast goes back through IStream
  // before going down to the class.
  auto* hglobal_stream = static_cast<HGlobalStream*>(static_cast<IStream*>(ours));
  *block = hglobal_stream->block();
  // Returns the reference QueryInterface took; the block is still held by the stream.
  hglobal_stream->Release();
  return S_OK;
}

}  // namespace dv
