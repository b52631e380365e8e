#include "crypto/stream_io.h"

#include <algorithm>

namespace {

constexpr size_t kFieldChunk = 64 * 1024;

}  // namespace

// Grows the buffer in 64 KiB steps as data arrives, so a huge count on a short stream fails before
// much is allocated. For 150000 bytes the steps are 65536, 65536 and 18928. *bytes changes only on
// success.
bool StreamReadField(IStream* stream, uint32_t count, std::vector<uint8_t>* bytes) {
  std::vector<uint8_t> field;
  size_t have = 0;
  try {
    while (have < count) {
      const size_t step = std::min<size_t>(count - have, kFieldChunk);
      field.resize(have + step);
      if (!StreamReadBytes(stream, field.data() + have, step)) return false;
      have += step;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  bytes->swap(field);
  return true;
}

// Consumes a byte when one is left, and a failed read answers false as well.
bool StreamAtEnd(IStream* stream) {
  uint8_t probe;
  size_t got = 0;
  return StreamReadUpTo(stream, &probe, 1, &got) && got == 0;
}

bool StreamSeekStart(IStream* stream) {
  if (!stream) return false;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
}

bool StreamStatSize(IStream* stream, uint64_t* size) {
  if (!stream) return false;
  STATSTG stat = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  // A stream may fill in the name despite STATFLAG_NONAME, and the caller then has to free it.
  if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
  *size = stat.cbSize.QuadPart;
  return true;
}

bool StreamTruncateHere(IStream* stream) {
  if (!stream) return false;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ULARGE_INTEGER position;
  position.QuadPart = 0;
  // Moving by zero only reports the current position, which becomes the new size.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position))) return false;
  return SUCCEEDED(stream->SetSize(position));
}
