/*
 * Reads streams into memory and converts the small pieces of data that the key-distribution client
 * exchanges with its service.
 */
#include "devices/kdc_helpers.h"

#include <algorithm>
#include <climits>

namespace {

// Reading in steps keeps a stream whose Stat overstates its size from costing memory it
// does not hold.
constexpr size_t kReadStep = 1 << 20;

}  // namespace

std::vector<uint8_t> ReadWholeStream(IStream* stream) {
  std::vector<uint8_t> bytes;
  if (!stream) return bytes;
  STATSTG stat = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return bytes;
  const uint64_t size = stat.cbSize.QuadPart;
  // The upper limit matches the SDK's int lengths and keeps the later cast to size_t lossless.
  if (size == 0 || size > static_cast<uint64_t>(INT_MAX)) return bytes;
  LARGE_INTEGER start = {};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return bytes;
  size_t filled = 0;
  while (filled < size) {
    const size_t step = std::min<size_t>(kReadStep, static_cast<size_t>(size) - filled);
    bytes.resize(filled + step);
    ULONG got = 0;
    const HRESULT hr = stream->Read(bytes.data() + filled, static_cast<ULONG>(step), &got);
    // A read of zero bytes would otherwise loop forever, and partial content is dropped rather
    // than returned as if it were whole.
    if (FAILED(hr) || got == 0 || got > step) return std::vector<uint8_t>();
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

bool SplitServicePlaintext(const uint8_t* data, size_t total, size_t* header_length) {
  if (!data || total < 4) return false;
  const uint32_t n = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  // The earlier total check keeps total - 4 from wrapping. With bytes 05 00 00 00 and total 12, n
  // is 5 against a limit of 8, so the payload is the last 3 bytes.
  if (n == 0 || n > total - 4) return false;
  *header_length = n;
  return true;
}

std::string JsonValueAsString(const Json::Value& value) {
  return value.isString() ? value.asString() : std::string();
}

std::string BytesToString(const uint8_t* data, size_t length) {
  if (!data) return std::string();
  return std::string(reinterpret_cast<const char*>(data), length);
}

std::string Int64ToString(int64_t value) { return std::to_string(value); }
