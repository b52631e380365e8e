// Exact reads and writes on borrowed IStreams: the one family behind the media helpers,
// the container records and the cipher code. They differ only in what a call that moves
// fewer bytes than asked means, which the caller chooses. Nothing here logs.
#ifndef DVSECDOC_CONTAINER_EXACT_IO_H_
#define DVSECDOC_CONTAINER_EXACT_IO_H_

#include <cstddef>
#include <cstdint>

#include "dvsecdoc/com.h"

enum class ShortTransfer {
  // One call, which must move the whole count: a short transfer is a failure.
  kFail,
  // Further calls move the rest, until the count is met, a read delivers nothing (the end of
  // the stream), a write takes nothing, or a call fails.
  kRetry,
};

// Reads up to `count` bytes into `buffer`; *got is the count delivered, including what a
// failing call still reported. False for a null stream, a failing Read, or a Read that
// claims more bytes than it was asked for; an early end of the stream is not a failure.
// With kFail a count above what one Read can ask for fails without a call.
bool StreamReadSome(IStream* stream, void* buffer, size_t count, ShortTransfer mode, size_t* got);

// True only when exactly `count` bytes were read (or written) and no call failed; false for
// a null stream. A zero count succeeds without a call. The buffer goes to the stream as it
// is: a caller that must refuse a null buffer checks it first.
bool StreamReadAll(IStream* stream, void* buffer, size_t count, ShortTransfer mode);
bool StreamWriteAll(IStream* stream, const void* buffer, size_t count, ShortTransfer mode);

// Two and four bytes, little-endian. A read writes *value only on success and fails for a
// null `value` without touching the stream.
bool StreamReadLe16(IStream* stream, uint16_t* value, ShortTransfer mode);
bool StreamWriteLe16(IStream* stream, uint16_t value, ShortTransfer mode);
bool StreamReadLe32(IStream* stream, uint32_t* value, ShortTransfer mode);
bool StreamWriteLe32(IStream* stream, uint32_t value, ShortTransfer mode);

#endif  // DVSECDOC_CONTAINER_EXACT_IO_H_
