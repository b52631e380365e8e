/*
 * Turns IStream calls into whole transfers with a plain true or false answer. Two loops absorb
 * short reads and writes, and the integer, field and end-of-stream helpers build on them; the rest
 * rewind, measure and truncate a stream.
 */
#include "crypto/stream_io.h"

#include <algorithm>

namespace {

constexpr size_t kMaxCall = 1u << 30;  // one Read/Write moves at most this many bytes
constexpr size_t kFieldChunk = 64 * 1024;

}  // namespace

// Reaching the end early is no error: the answer is true with *got below count. StreamReadBytes is
// the strict form that demands the full count.
bool StreamReadUpTo(IStream* stream, void* buffer, size_t count, size_t* got) {
  *got = 0;
  if (!stream) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (*got < count) {
    const ULONG ask = static_cast<ULONG>(std::min(count - *got, kMaxCall));
    ULONG read = 0;
    const HRESULT hr = stream->Read(out + *got, ask, &read);
    if (read > ask) return false;  // a stream that claims more than it was given
    if (FAILED(hr)) {
      *got += read;  // what a failing call still delivered
      return false;
    }
    if (read == 0) break;
    *got += read;
  }
  return true;
}

bool StreamReadBytes(IStream* stream, void* buffer, size_t count) {
  size_t got = 0;
  return StreamReadUpTo(stream, buffer, count, &got) && got == count;
}

bool StreamWriteBytes(IStream* stream, const void* buffer, size_t count) {
  if (!stream) return false;
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ULONG ask = static_cast<ULONG>(std::min(count - done, kMaxCall));
    ULONG written = 0;
    const HRESULT hr = stream->Write(in + done, ask, &written);
    // A successful write of zero bytes counts as failure; otherwise the loop would never end.
    if (FAILED(hr) || written == 0 || written > ask) return false;
    done += written;
  }
  return true;
}

// Little-endian: the bytes 01 02 00 00 give 0x0201 = 513. On failure *value is left alone.
bool StreamReadUInt32(IStream* stream, uint32_t* value) {
  uint8_t bytes[4];
  if (!StreamReadBytes(stream, bytes, sizeof(bytes))) return false;
  *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

bool StreamWriteUInt32(IStream* stream, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return StreamWriteBytes(stream, bytes, sizeof(bytes));
}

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
