// Whole-count reads and writes on borrowed IStreams for the cipher code. A stream may
// deliver fewer bytes than asked in one call; these helpers keep calling until the count
// is met, the stream ends or it fails.
#ifndef DVSECDOC_CRYPTO_STREAM_IO_H_
#define DVSECDOC_CRYPTO_STREAM_IO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/exact_io.h"
#include "dvsecdoc/com.h"

// The exact family of container/exact_io.h, retrying short transfers.

// Reads up to `count` bytes into `buffer`, looping over short reads; stops early only at
// the end of the stream. Returns false when a Read fails; `*got` is the count delivered,
// including what the failing call reported.
inline bool StreamReadUpTo(IStream* stream, void* buffer, size_t count, size_t* got) {
  return StreamReadSome(stream, buffer, count, ShortTransfer::kRetry, got);
}

// True only when exactly `count` bytes were read (or written) and no call failed. A zero
// count succeeds without touching the stream.
inline bool StreamReadBytes(IStream* stream, void* buffer, size_t count) {
  return StreamReadAll(stream, buffer, count, ShortTransfer::kRetry);
}
inline bool StreamWriteBytes(IStream* stream, const void* buffer, size_t count) {
  return StreamWriteAll(stream, buffer, count, ShortTransfer::kRetry);
}
// Four bytes, little-endian.
inline bool StreamReadUInt32(IStream* stream, uint32_t* value) {
  return StreamReadLe32(stream, value, ShortTransfer::kRetry);
}
inline bool StreamWriteUInt32(IStream* stream, uint32_t value) {
  return StreamWriteLe32(stream, value, ShortTransfer::kRetry);
}

// Reads a byte field of `count` bytes. Grows `bytes` as data arrives, so a lying count
// costs no more memory than the stream really holds. False when the stream ends first.
bool StreamReadField(IStream* stream, uint32_t count, std::vector<uint8_t>* bytes);

// True when a read at the current position delivers nothing: the stream has ended.
bool StreamAtEnd(IStream* stream);
// Seeks to offset 0; false on failure or a null stream.
bool StreamSeekStart(IStream* stream);
// The size that Stat reports (without the name); false when Stat fails.
bool StreamStatSize(IStream* stream, uint64_t* size);
// Sets the stream's size to its current position, dropping any older bytes beyond it.
bool StreamTruncateHere(IStream* stream);

#endif  // DVSECDOC_CRYPTO_STREAM_IO_H_
