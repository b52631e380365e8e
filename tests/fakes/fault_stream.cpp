#include "fakes/fault_stream.h"

#include <algorithm>
#include <cstring>

namespace dvtest {
namespace {

// How many of `count` bytes at `position` lie before byte `limit` (-1: all of them).
uint64_t BytesBefore(int64_t limit, uint64_t position, uint64_t count) {
  if (limit < 0) return count;
  const uint64_t at = static_cast<uint64_t>(limit);
  // With limit 10, position 8 and count 5 this gives 2; from position 10 on it gives 0.
  return position >= at ? 0 : std::min(count, at - position);
}

}  // namespace

dv::ComPtr<FaultStream> FaultStream::Create(std::string contents, FaultPlan plan) {
  // The object starts with a count of 1, so no AddRef is needed here.
  return dv::ComPtr<FaultStream>::Attach(new FaultStream(std::move(contents), plan));
}

HRESULT FaultStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  ++read_calls_;
  if (pcbRead) *pcbRead = 0;
  const uint64_t available = position_ < contents_.size() ? contents_.size() - position_ : 0;
  uint64_t count = std::min<uint64_t>(cb, available);
  if (plan_.max_read > 0) count = std::min<uint64_t>(count, plan_.max_read);
  const uint64_t before = BytesBefore(plan_.read_fails_at, position_, count);
  const bool fails = before < count || (plan_.read_fails_at >= 0 && cb > 0 && count == 0 &&
                                        position_ >= static_cast<uint64_t>(plan_.read_fails_at));
  if (before > 0) std::memcpy(pv, contents_.data() + position_, before);
  position_ += before;
  bytes_read_ += before;
  if (pcbRead) *pcbRead = static_cast<ULONG>(before);
  return fails ? plan_.failure : S_OK;
}

HRESULT FaultStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  write_sizes_.push_back(cb);
  if (pcbWritten) *pcbWritten = 0;
  uint64_t count = cb;
  if (plan_.max_write > 0) count = std::min<uint64_t>(count, plan_.max_write);
  const uint64_t before = BytesBefore(plan_.write_fails_at, position_, count);
  if (before > 0) {
    // Writing past the end fills the gap with zero bytes; writing inside the contents overwrites
    // them and keeps the length.
    if (contents_.size() < position_ + before) contents_.resize(position_ + before, '\0');
    std::memcpy(&contents_[position_], pv, before);
  }
  position_ += before;
  if (pcbWritten) *pcbWritten = static_cast<ULONG>(before);
  ++write_calls_;
  // Checked after the bytes are stored and reported, so the caller sees a failure although the
  // data arrived.
  if (write_calls_ == plan_.write_fails_on_call) return plan_.failure;
  // `count` is already capped by max_write, so a short write alone still answers S_OK.
  return before < count ? plan_.failure : S_OK;
}

HRESULT FaultStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  ++seek_calls_;
  if (seek_calls_ == plan_.seek_fails_on_call) return plan_.failure;
  uint64_t target = 0;
  const HRESULT hr =
      dv::ResolveSeek(dwOrigin, dlibMove.QuadPart, position_, contents_.size(), INT64_MAX, &target);
  if (FAILED(hr)) return hr;
  if (plan_.seek_fails_at >= 0 && target >= static_cast<uint64_t>(plan_.seek_fails_at)) {
    return plan_.failure;
  }
  position_ = target;
  if (plibNewPosition) plibNewPosition->QuadPart = position_;
  return S_OK;
}

HRESULT FaultStream::SetSize(ULARGE_INTEGER libNewSize) {
  ++set_size_calls_;
  if (set_size_calls_ == plan_.set_size_fails_on_call) return plan_.failure;
  // Growth is filled with zero bytes, and the position stays where it was, even past a new,
  // smaller end.
  contents_.resize(static_cast<size_t>(libNewSize.QuadPart), '\0');
  return S_OK;
}

HRESULT FaultStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                            ULARGE_INTEGER* pcbWritten) {
  uint64_t read = 0;
  uint64_t written = 0;
  HRESULT hr = S_OK;
  char buffer[4096];
  while (read < cb.QuadPart) {
    ULONG got = 0;
    // Each chunk is a separate Read and Write for the counters: 10000 bytes without short reads
    // take 4096, 4096 and 1808.
    hr = Read(buffer, static_cast<ULONG>(std::min<uint64_t>(sizeof(buffer), cb.QuadPart - read)),
              &got);
    // Added before the result is checked, because a failing Read may have delivered bytes. Those
    // bytes are not written on.
    read += got;
    if (FAILED(hr) || got == 0) break;
    ULONG put = 0;
    hr = pstm->Write(buffer, got, &put);
    written += put;
    // A short write ends the copy without an error, so the caller has to compare the two totals.
    if (FAILED(hr) || put < got) break;
  }
  if (pcbRead) pcbRead->QuadPart = read;
  if (pcbWritten) pcbWritten->QuadPart = written;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT FaultStream::Commit(DWORD) {
  ++commit_calls_;
  return plan_.commit_result;
}

HRESULT FaultStream::Stat(STATSTG* pstatstg, DWORD) {
  ++stat_calls_;
  if (stat_calls_ == plan_.stat_fails_on_call) return plan_.failure;
  if (plan_.stat_fails_at >= 0 && position_ >= static_cast<uint64_t>(plan_.stat_fails_at)) {
    return plan_.failure;
  }
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->type = STGTY_STREAM;
  // The false size shows only here; Seek from the end still uses the true one.
  pstatstg->cbSize.QuadPart =
      plan_.reported_size >= 0 ? static_cast<uint64_t>(plan_.reported_size) : contents_.size();
  return S_OK;
}

HRESULT FaultStream::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace dvtest
