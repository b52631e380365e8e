// A small in-memory IStream for the cipher tests, with knobs that make it misbehave: short
// reads, a failing Stat, Seek or SetSize, and reads or writes that fail past a byte count.
#ifndef DVSECDOC_TESTS_CRYPTO_MEMORY_STREAM_H_
#define DVSECDOC_TESTS_CRYPTO_MEMORY_STREAM_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "platform/com_object.h"

namespace dvtest {

// Lives on the stack of a test: the caller's reference is never released, so the count
// never reaches 0.
class MemoryStream : public dv::ComObject<dv::SingleThreadModel,
                                          dv::Face<IStream, IID_IStream, IID_ISequentialStream>> {
 public:
  explicit MemoryStream(std::string data = std::string()) : data_(std::move(data)) {}
  ~MemoryStream() override = default;

  // Knobs.
  size_t max_read = SIZE_MAX;         // bytes one Read hands out at most
  size_t fail_read_after = SIZE_MAX;  // a Read that would pass this offset fails
  size_t fail_write_after = SIZE_MAX;
  bool fail_stat = false;
  bool fail_seek = false;
  bool fail_set_size = false;
  int64_t stat_size_delta = 0;      // added to the size that Stat reports
  std::vector<size_t> write_sizes;  // the count of every Write call
  int commits = 0;

  const std::string& data() const { return data_; }
  std::string& data() { return data_; }
  size_t position() const { return pos_; }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    size_t n = std::min<size_t>({cb, max_read, pos_ < data_.size() ? data_.size() - pos_ : 0});
    if (pcbRead) *pcbRead = 0;
    // n is already cut to max_read and to what is left, so a read at the end passes even beyond
    // the limit. A failing read copies nothing and leaves the position alone.
    if (n > 0 && pos_ + n > fail_read_after) return STG_E_READFAULT;
    std::copy_n(data_.data() + pos_, n, static_cast<char*>(pv));
    pos_ += n;
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);
    // S_FALSE marks a short count, also when max_read caused it and more data follows: a cb of 16
    // with max_read 7 gives 7 bytes and S_FALSE.
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    // Recorded before the limit check, so refused writes appear in the list too.
    write_sizes.push_back(cb);
    if (pcbWritten) *pcbWritten = 0;
    if (pos_ + cb > fail_write_after) return STG_E_MEDIUMFULL;
    // A position past the end leaves a gap of zero bytes before the new data.
    if (data_.size() < pos_ + cb) data_.resize(pos_ + cb);
    std::copy_n(static_cast<const char*>(pv), cb, &data_[pos_]);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newpos) override {
    if (fail_seek) return STG_E_SEEKERROR;
    int64_t base = origin == STREAM_SEEK_SET   ? 0
                   : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos_)
                                               : static_cast<int64_t>(data_.size());
    // A target past the end is allowed; a negative one fails and keeps the old position.
    int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<size_t>(target);
    if (newpos) newpos->QuadPart = pos_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (fail_set_size) return STG_E_MEDIUMFULL;
    // The position stays where it was, even if it is now past the end; Read then gives 0 bytes.
    data_.resize(size.QuadPart);
    return S_OK;
  }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT Commit(DWORD) override {
    ++commits;
    return S_OK;
  }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (fail_stat) return STG_E_ACCESSDENIED;
    *stat = STATSTG();
    stat->type = STGTY_STREAM;
    // The sum is signed so that a delta can make the reported size smaller than the data: 10000
    // bytes with -1 report 9999.
    stat->cbSize.QuadPart =
        static_cast<uint64_t>(static_cast<int64_t>(data_.size()) + stat_size_delta);
    return S_OK;
  }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_CRYPTO_MEMORY_STREAM_H_
