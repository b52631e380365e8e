// A test stream over memory that fails on request: Seek, Stat, Read or Write at a chosen
// byte or call, short reads and writes, and a record of every write's size.
#ifndef DVSECDOC_TESTS_FAKES_FAULT_STREAM_H_
#define DVSECDOC_TESTS_FAKES_FAULT_STREAM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "platform/com_ptr.h"
#include "platform/stream_base.h"

namespace dvtest {

// What a FaultStream gets wrong. Bytes are offsets in the stream; -1 and 0 mean never.
struct FaultPlan {
  // A Read that reaches this byte delivers the bytes before it, then answers `failure`.
  int64_t read_fails_at = -1;
  // A Write that reaches this byte stores the bytes before it, then answers `failure`.
  int64_t write_fails_at = -1;
  // A Seek whose result would be at or past this byte answers `failure` (position kept).
  int64_t seek_fails_at = -1;
  // Stat answers `failure` while the position is at or past this byte (0: always).
  int64_t stat_fails_at = -1;
  // The n-th call (1-based) of Seek, Stat or SetSize answers `failure`.
  int seek_fails_on_call = 0;
  int stat_fails_on_call = 0;
  int set_size_fails_on_call = 0;
  // The n-th call (1-based) of Write stores all its bytes, reports them written, and still
  // answers `failure`.
  int write_fails_on_call = 0;
  // Each Read delivers at most this many bytes (short reads), S_OK.
  uint32_t max_read = 0;
  // Each Write stores at most this many bytes and answers S_OK (a short write).
  uint32_t max_write = 0;
  // Stat reports this size instead of the true one (a stream that lies about its size).
  int64_t reported_size = -1;
  // Answer of Commit.
  HRESULT commit_result = S_OK;
  HRESULT failure = STG_E_READFAULT;
};

// A seekable IStream over a byte string that follows a FaultPlan. CopyTo goes through
// Read and Write, so it fails as they do. Clone answers E_NOTIMPL. The count is plain.
class FaultStream final : public dv::StreamBase<dv::SingleThreadModel> {
 public:
  // A new stream holding `contents`, position 0.
  static dv::ComPtr<FaultStream> Create(std::string contents = std::string(),
                                        FaultPlan plan = FaultPlan());

  // What the stream holds now.
  const std::string& contents() const { return contents_; }
  uint64_t position() const { return position_; }
  // The `cb` of every Write call, in order, including failed and empty ones.
  const std::vector<ULONG>& write_sizes() const { return write_sizes_; }
  int read_calls() const { return read_calls_; }
  // How many bytes all Read calls delivered.
  uint64_t bytes_read() const { return bytes_read_; }
  int seek_calls() const { return seek_calls_; }
  int stat_calls() const { return stat_calls_; }
  int commit_calls() const { return commit_calls_; }
  ULONG references() const { return static_cast<ULONG>(reference_count()); }
  FaultPlan& plan() { return plan_; }
  // Moves the position without counting a Seek call.
  void set_position(uint64_t position) { position_ = position; }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override;
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

 private:
  FaultStream(std::string contents, FaultPlan plan) : contents_(std::move(contents)), plan_(plan) {}
  ~FaultStream() override = default;

  std::string contents_;
  FaultPlan plan_;
  uint64_t position_ = 0;
  std::vector<ULONG> write_sizes_;
  int read_calls_ = 0;
  uint64_t bytes_read_ = 0;
  int seek_calls_ = 0;
  int stat_calls_ = 0;
  int set_size_calls_ = 0;
  int write_calls_ = 0;
  int commit_calls_ = 0;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_FAKES_FAULT_STREAM_H_
