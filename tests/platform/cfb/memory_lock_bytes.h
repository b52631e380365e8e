// Lock bytes in memory for the engine's tests, counting what is read and able to fail the
// k-th write.
#ifndef DVSECDOC_TESTS_PLATFORM_CFB_MEMORY_LOCK_BYTES_H_
#define DVSECDOC_TESTS_PLATFORM_CFB_MEMORY_LOCK_BYTES_H_

#include <algorithm>
#include <cstring>
#include <string>

#include "dvsecdoc/com.h"
#include "platform/com_object.h"

namespace dvtest {

class MemoryLockBytes final
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<ILockBytes, IID_ILockBytes>> {
 public:
  MemoryLockBytes() = default;
  explicit MemoryLockBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  MemoryLockBytes(const MemoryLockBytes&) = delete;
  MemoryLockBytes& operator=(const MemoryLockBytes&) = delete;

  HRESULT ReadAt(ULARGE_INTEGER off, void* pv, ULONG cb, ULONG* read) override {
    if (fail_reads_) {
      if (read) *read = 0;
      return E_FAIL;
    }
    ULONG n = 0;
    if (off.QuadPart < bytes_.size()) {
      n = static_cast<ULONG>(std::min<uint64_t>(cb, bytes_.size() - off.QuadPart));
      std::memcpy(pv, bytes_.data() + off.QuadPart, n);
    }
    bytes_read_ += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT WriteAt(ULARGE_INTEGER off, const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (fail_write_at_ > 0 && ++writes_ == fail_write_at_) return STG_E_MEDIUMFULL;
    if (limit_ > 0 && off.QuadPart + cb > limit_) return STG_E_MEDIUMFULL;
    if (off.QuadPart + cb > bytes_.size()) bytes_.resize(off.QuadPart + cb);
    std::memcpy(&bytes_[off.QuadPart], pv, cb);
    if (written) *written = cb;
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER cb) override {
    if (limit_ > 0 && cb.QuadPart > limit_) return STG_E_MEDIUMFULL;
    bytes_.resize(cb.QuadPart);
    return S_OK;
  }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Stat(STATSTG* st, DWORD) override {
    std::memset(st, 0, sizeof(*st));
    st->type = STGTY_LOCKBYTES;
    st->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }

  std::string& bytes() { return bytes_; }
  uint64_t bytes_read() const { return bytes_read_; }
  void ResetCounters() { bytes_read_ = 0; }
  // Every ReadAt fails from now on.
  void FailReads(bool fail) { fail_reads_ = fail; }
  // The k-th WriteAt from now fails with STG_E_MEDIUMFULL (0: never).
  void FailWriteAt(int k) {
    fail_write_at_ = k;
    writes_ = 0;
  }
  // Writes and sizes reaching past `limit` bytes fail with STG_E_MEDIUMFULL (0: no limit),
  // as on a full disk.
  void LimitSize(uint64_t limit) { limit_ = limit; }

 private:
  ~MemoryLockBytes() override = default;
  std::string bytes_;
  uint64_t bytes_read_ = 0;
  int fail_write_at_ = 0;
  uint64_t limit_ = 0;
  bool fail_reads_ = false;
  int writes_ = 0;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_PLATFORM_CFB_MEMORY_LOCK_BYTES_H_
