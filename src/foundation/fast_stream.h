// The library's in-memory working stream: 16 KiB chunks whose clones share the data.
#ifndef DVSECDOC_FOUNDATION_FAST_STREAM_H_
#define DVSECDOC_FOUNDATION_FAST_STREAM_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "dvsecdoc/com.h"
#include "platform/stream_base.h"

namespace xfc {

// {AC9CC371-F560-43FD-B201-91D05E4897E4}: asked by the library of a stream to learn whether
// it is an XFastStreamSpecial; no other stream answers it.
inline constexpr IID IID_XFastStreamSpecialInner = {
    0xAC9CC371, 0xF560, 0x43FD, {0xB2, 0x01, 0x91, 0xD0, 0x5E, 0x48, 0x97, 0xE4}};

// An IStream over memory made of 16,384-byte chunks, so growth never moves written bytes.
// Offsets and sizes are 32-bit: nothing may pass 4 GiB - 1. Clones share the bytes and keep
// their own position. The count is plain: not for several threads.
class XFastStreamSpecial
    : public dv::StreamBase<dv::SingleThreadModel, dv::StreamFace<IID_XFastStreamSpecialInner>> {
 public:
  static constexpr uint32_t kChunkSize = 16384;
  static constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

  // Memory holding one or more chunks back to back: one chunk from the heap, or a run from
  // bulk memory. Frees it when destroyed.
  class ChunkRun {
   public:
    ChunkRun(uint8_t* base, size_t chunk_count, bool bulk)
        : base_(base), chunk_count_(chunk_count), bulk_(bulk) {}
    ChunkRun(ChunkRun&& other) noexcept
        : base_(other.base_), chunk_count_(other.chunk_count_), bulk_(other.bulk_) {
      other.base_ = nullptr;
    }
    ChunkRun& operator=(ChunkRun&&) = delete;
    ChunkRun(const ChunkRun&) = delete;
    ChunkRun& operator=(const ChunkRun&) = delete;
    ~ChunkRun();
    uint8_t* chunk(size_t i) const { return base_ + i * kChunkSize; }

   private:
    uint8_t* base_;
    size_t chunk_count_;
    bool bulk_;
  };

  // The bytes, shared with every clone; freed with the last stream that holds them.
  struct StreamData {
    StreamData() { chunks.reserve(4); }
    uint32_t size = 0;
    // Counts every change of the bytes or the size, through any clone.
    uint64_t generation = 0;
    std::vector<uint8_t*> chunks;  // never shrinks while the data lives
    std::vector<ChunkRun> runs;    // the memory of the chunks
  };

  // A new empty stream with one reference, or null when memory runs out.
  static IStream* CreateInstance();

  // Reads from the position up to the size; S_OK (0 bytes at or past the size).
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  // Writes at the position; the size becomes max(size, position + cb) and a gap before the
  // position reads as zero. STG_E_MEDIUMFULL past 4 GiB - 1, E_OUTOFMEMORY when the chunks
  // cannot be made (the stream unchanged).
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // STG_E_INVALIDFUNCTION for an unknown origin, or for a result below 0 or past 4 GiB - 1,
  // which leaves the position at the origin.
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  // STG_E_INVALIDFUNCTION for a size of 4 GiB or more; shrinking keeps the chunks.
  HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
  // Copies from the position into pstm at its position, in writes that end at chunk
  // borders (chunks that lie back to back in one run go together, up to 1 MiB a write);
  // when a write of the target fails
  // or takes fewer bytes than it was given, the target's position and size are put back
  // and the result is STG_E_INVALIDFUNCTION.
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override;
  HRESULT Commit(DWORD grfCommitFlags) override;  // S_OK for flags below 16, else E_INVALIDARG
  // S_OK: nothing is locked.
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  // A zeroed record with cbSize set: no name, type 0.
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  // A new stream with its own count and this position, sharing the bytes.
  HRESULT Clone(IStream** ppstm) override;

  uint32_t position() const { return position_; }
  uint32_t size() const { return data_->size; }
  // Changes whenever the bytes or the size change, through this stream or any clone: a
  // value taken earlier that still compares equal vouches that the content is the same.
  uint64_t generation() const { return data_->generation; }

  // Direct access to the chunks for the library's bulk loops (the package ciphers), which
  // would otherwise copy every byte once through Read and once more through Write.

  // The stream behind `stream` when it is one of these, else null (other streams are only
  // asked QueryInterface); borrowed, valid while the caller holds `stream`.
  static XFastStreamSpecial* FromStream(IStream* stream);
  // True when both work on the same bytes (one is a clone of the other, or they are one).
  bool SharesBytesWith(const XFastStreamSpecial& other) const { return data_ == other.data_; }
  // The bytes from the position to the end of its chunk or the size, whichever is nearer;
  // `*count` is 0 at or past the size. The position stays.
  const uint8_t* ReadSpan(uint32_t* count) const;
  // Moves the position `count` bytes on, as a Read of them would.
  void Skip(uint32_t count) { position_ += count; }
  // Makes the chunks for `count` bytes from the position without changing the size, in one
  // run when there are many, so that a size known up front costs few page faults. False,
  // with nothing changed, when memory runs out or the end would pass 4 GiB - 1.
  bool Reserve(uint32_t count);
  // Takes over the bytes of `donor` instead of copying them, when this stream is empty and
  // at its start and the two do not share their bytes: this stream (and its clones) then
  // holds the donor's bytes, positioned at their end as if it had written them, and the
  // donor (and its clones) is left empty. False, with nothing changed, otherwise.
  bool TakeOver(XFastStreamSpecial* donor);
  // The room from the position to the end of its chunk (`*count` bytes), which must lie
  // inside what Reserve made; only the bytes then given to CommitWrite count as written.
  uint8_t* WriteSpan(uint32_t* count);
  // The `count` bytes at the position were written through WriteSpan: the position moves
  // past them and the size becomes at least that far, as a Write of them would leave it.
  void CommitWrite(uint32_t count);

 protected:
  explicit XFastStreamSpecial(std::shared_ptr<StreamData> data, uint32_t position = 0)
      : position_(position), data_(std::move(data)) {}
  ~XFastStreamSpecial() override = default;

 private:
  // Makes the chunks that hold the first `end` bytes; false, with the chunks as they were,
  // when memory runs out.
  bool MakeChunks(uint32_t end);
  // Appends `count` chunks from one run of bulk memory; false when it cannot be had.
  bool AppendRun(size_t count);
  // Makes the size `new_size` (larger than the size), zero-filling from the old size up to
  // `keep_from` (bytes from there on are about to be written). False when memory runs out.
  bool Grow(uint32_t new_size, uint32_t keep_from);
  // Copies `count` bytes at `offset` out of the chunks; the range lies below the size.
  void CopyOut(uint32_t offset, uint8_t* out, uint32_t count) const;
  HRESULT CopyToTarget(IStream* target, uint32_t count, uint64_t* read, uint64_t* written);

  uint32_t position_;
  std::shared_ptr<StreamData> data_;
};

}  // namespace xfc

// S_OK with a new empty XFastStreamSpecial holding one reference, which the caller
// releases; E_INVALIDARG for a null out-pointer, E_OUTOFMEMORY when it cannot be made.
HRESULT CreateFastStreamSpecial(IStream** out);

#endif  // DVSECDOC_FOUNDATION_FAST_STREAM_H_
