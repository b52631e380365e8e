// IStream over one stream of a compound file.
#include <algorithm>
#include <vector>

#include "platform/cfb/objects.h"
#include "platform/stream_base.h"

namespace dv::cfb {

namespace {

constexpr uint32_t kCopyChunk = 1024 * 1024;

class StreamObject final : public StreamBase<MultiThreadModel> {
 public:
  // The new object starts with a count of 1, which belongs to whoever created it. It shares
  // ownership of the docfile and the node, so both outlive it, while the position is its own:
  // clones see the same bytes but seek independently.
  StreamObject(std::shared_ptr<Docfile> doc, std::shared_ptr<Node> node, DWORD mode, uint64_t pos)
      : doc_(std::move(doc)), node_(std::move(node)), mode_(mode), pos_(pos) {}
  StreamObject(const StreamObject&) = delete;
  StreamObject& operator=(const StreamObject&) = delete;

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    return Guarded([&] {
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (!pv && cb) return STG_E_INVALIDPOINTER;
      // The low two bits of the mode hold the access: STGM_READ is 0, STGM_WRITE 1 and
      // STGM_READWRITE 2. For example STGM_READWRITE | STGM_SHARE_EXCLUSIVE is 0x12, which masks
      // to 2, so reading is allowed.
      if ((mode_ & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
      uint32_t done = 0;
      hr = doc_->Read(node_.get(), pos_, pv, cb, &done);
      // The position moves by the bytes actually delivered, even when hr is a failure, so it
      // agrees with the count reported in *pcbRead.
      pos_ += done;
      if (pcbRead) *pcbRead = done;
      return hr;
    });
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return Guarded([&] {
      HRESULT hr = CheckWrite();
      if (FAILED(hr)) return hr;
      if (!pv && cb) return STG_E_INVALIDPOINTER;
      hr = doc_->Write(node_.get(), pos_, pv, cb);
      // A failed write leaves the position where it was and *pcbWritten at 0; the position moves
      // only by a whole cb.
      if (FAILED(hr)) return hr;
      pos_ += cb;
      if (pcbWritten) *pcbWritten = cb;
      return S_OK;
    });
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_pos) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    hr = ResolveSeek(origin, move.QuadPart, pos_, node_->size, INT64_MAX, &pos_);
    if (FAILED(hr)) return hr;
    if (new_pos) new_pos->QuadPart = pos_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    return Guarded([&] {
      HRESULT hr = CheckWrite();
      if (FAILED(hr)) return hr;
      // The position is not touched, so after a shrink it may lie past the new end.
      return doc_->SetSize(node_.get(), size.QuadPart);
    });
  }

  HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override {
    // The totals live outside the lambda so that a copy that fails part way still reports what was
    // read and written.
    uint64_t read_total = 0;
    uint64_t written_total = 0;
    HRESULT hr = Guarded([&] {
      HRESULT r = Check();
      if (FAILED(r)) return r;
      if (!dest) return STG_E_INVALIDPOINTER;
      if ((mode_ & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
      // The comparison comes first because the unsigned subtraction would wrap for a position past
      // the end. With position 100, size 250 and cb 1000, 150 bytes are left to copy.
      uint64_t left = pos_ < node_->size ? std::min(cb.QuadPart, node_->size - pos_) : 0;
      std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(left, kCopyChunk)));
      while (left > 0) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, kCopyChunk));
        uint32_t got = 0;
        r = doc_->Read(node_.get(), pos_, buffer.data(), n, &got);
        if (FAILED(r)) return r;
        // Without this exit a read that succeeds with no bytes would loop forever, as left would
        // not shrink.
        if (got == 0) break;
        // The position advances before the destination is written, so when that write fails the
        // source stays past the bytes it read and the read total exceeds the written one.
        pos_ += got;
        read_total += got;
        ULONG put = 0;
        r = dest->Write(buffer.data(), got, &put);
        written_total += put;
        if (FAILED(r)) return r;
        // A destination that reports success but takes fewer bytes is turned into an error, so
        // S_OK is never returned after a short write.
        if (put != got) return STG_E_MEDIUMFULL;
        left -= got;
        r = Check();  // the destination may be an element of the same, now closed, file
        if (FAILED(r)) return r;
      }
      return S_OK;
    });
    if (pcbRead) pcbRead->QuadPart = read_total;
    if (pcbWritten) pcbWritten->QuadPart = written_total;
    return hr;
  }

  HRESULT Commit(DWORD flags) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    return flags > 0xF ? STG_E_INVALIDFLAG : S_OK;
  }
  HRESULT Revert() override { return Check(); }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    return Guarded([&] {
      HRESULT hr = Check();
      if (FAILED(hr)) return hr;
      if (!stat) return STG_E_INVALIDPOINTER;
      return FillStat(*node_, mode_, flags, stat);
    });
  }

  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    return MakeStream(doc_, node_, mode_, pos_, out);
  }

 private:
  ~StreamObject() override = default;

  // The single test for a dead stream: once the docfile is closed or the node reverted, the object
  // itself lives on, but calls that use the stream give STG_E_REVERTED.
  HRESULT Check() const { return doc_->closed() || node_->reverted ? STG_E_REVERTED : S_OK; }
  // Writing needs both a writable docfile and a stream mode that asks for it. A dead stream is
  // reported as STG_E_REVERTED before access is considered.
  HRESULT CheckWrite() const {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    return doc_->writable() && WantsWrite(mode_) ? S_OK : STG_E_ACCESSDENIED;
  }

  std::shared_ptr<Docfile> doc_;
  std::shared_ptr<Node> node_;
  DWORD mode_;
  uint64_t pos_;
};

}  // namespace

HRESULT MakeStream(std::shared_ptr<Docfile> doc, std::shared_ptr<Node> node, DWORD mode,
                   uint64_t pos, IStream** out) {
  // The nothrow form turns a failed allocation into an error code; *out is written only on success
  // and then carries the creator's reference.
  auto* s = new (std::nothrow) StreamObject(std::move(doc), std::move(node), mode, pos);
  if (!s) return STG_E_INSUFFICIENTMEMORY;
  *out = s;
  return S_OK;
}

}  // namespace dv::cfb
