// Throughput of xfc::XFastStreamSpecial against a plain memcpy of the same size, both
// measured in this run: 256 MiB written and read back in 1 MiB and in 4 KiB pieces.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/fast_stream.h"
#include "platform/com_ptr.h"

namespace {

constexpr size_t kTotal = 256u << 20;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, double seconds) {
  std::printf("%-22s %8.1f ms %10.1f MiB/s\n", what, seconds * 1e3,
              (kTotal / double(1 << 20)) / seconds);
}

// Writes then reads kTotal bytes in pieces of `piece`; false when the stream fails.
bool RunPieces(size_t piece, const std::vector<uint8_t>& source, std::vector<uint8_t>* sink,
               double* write_seconds, double* read_seconds) {
  dv::ComPtr<IStream> stream;
  if (FAILED(CreateFastStreamSpecial(stream.Put()))) return false;
  auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < kTotal; at += piece) {
    ULONG written = 0;
    if (FAILED(stream->Write(source.data() + at, static_cast<ULONG>(piece), &written)) ||
        written != piece) {
      return false;
    }
  }
  *write_seconds = Seconds(start);
  if (FAILED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr))) return false;
  start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < kTotal; at += piece) {
    ULONG got = 0;
    if (FAILED(stream->Read(sink->data() + at, static_cast<ULONG>(piece), &got)) || got != piece) {
      return false;
    }
  }
  *read_seconds = Seconds(start);
  return std::memcmp(source.data(), sink->data(), kTotal) == 0;
}

}  // namespace

int main() {
  std::vector<uint8_t> source(kTotal);
  std::vector<uint8_t> sink(kTotal);
  for (size_t i = 0; i < kTotal; ++i) source[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
  std::memset(sink.data(), 0, kTotal);  // touch every page before timing

  std::printf("streambench: %zu MiB through xfc::XFastStreamSpecial\n", kTotal >> 20);
  auto start = std::chrono::steady_clock::now();
  std::memcpy(sink.data(), source.data(), kTotal);
  const double memcpy_seconds = Seconds(start);
  volatile uint8_t keep = sink[kTotal / 3];
  (void)keep;
  Report("memcpy", memcpy_seconds);
  {
    // The stream's writes land in new chunks, so they pay the first touch of every page; a
    // copy into untouched memory shows that share.
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[kTotal]);
    start = std::chrono::steady_clock::now();
    std::memcpy(fresh.get(), source.data(), kTotal);
    const double fresh_seconds = Seconds(start);
    volatile uint8_t keep_fresh = fresh[kTotal / 5];
    (void)keep_fresh;
    Report("memcpy to new pages", fresh_seconds);
  }

  for (size_t piece : {size_t{1} << 20, size_t{4} << 10}) {
    double write_seconds = 0, read_seconds = 0;
    std::memset(sink.data(), 0, kTotal);
    if (!RunPieces(piece, source, &sink, &write_seconds, &read_seconds)) {
      std::fprintf(stderr, "streambench: the stream failed with %zu-byte pieces\n", piece);
      return 1;
    }
    const bool mib = piece >= (size_t{1} << 20);
    const size_t amount = mib ? piece >> 20 : piece >> 10;
    char label[64];
    std::snprintf(label, sizeof(label), "write %zu %s pieces", amount, mib ? "MiB" : "KiB");
    Report(label, write_seconds);
    std::snprintf(label, sizeof(label), "read %zu %s pieces", amount, mib ? "MiB" : "KiB");
    Report(label, read_seconds);
  }
  return 0;
}
