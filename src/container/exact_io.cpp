#include "container/exact_io.h"

#include <algorithm>
#include <limits>

namespace {

// A retried transfer asks at most this much of one call; a single call asks for the whole
// count, which must then fit the call's ULONG.
constexpr size_t kMaxRetriedCall = size_t{1} << 30;
constexpr size_t kMaxCall = std::numeric_limits<ULONG>::max();

size_t CallLimit(ShortTransfer mode) {
  return mode == ShortTransfer::kRetry ? kMaxRetriedCall : kMaxCall;
}

}  // namespace

bool StreamReadSome(IStream* stream, void* buffer, size_t count, ShortTransfer mode, size_t* got) {
  *got = 0;
  if (!stream) return false;
  if (mode == ShortTransfer::kFail && count > kMaxCall) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (*got < count) {
    const ULONG ask = static_cast<ULONG>(std::min(count - *got, CallLimit(mode)));
    ULONG read = 0;
    const HRESULT hr = stream->Read(out + *got, ask, &read);
    if (read > ask) return false;  // a stream that claims more than it was given
    if (FAILED(hr)) {
      *got += read;  // what a failing call still delivered
      return false;
    }
    if (read == 0) break;
    *got += read;
    if (mode == ShortTransfer::kFail) break;
  }
  return true;
}

bool StreamReadAll(IStream* stream, void* buffer, size_t count, ShortTransfer mode) {
  size_t got = 0;
  return StreamReadSome(stream, buffer, count, mode, &got) && got == count;
}

bool StreamWriteAll(IStream* stream, const void* buffer, size_t count, ShortTransfer mode) {
  if (!stream) return false;
  if (mode == ShortTransfer::kFail && count > kMaxCall) return false;
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ULONG ask = static_cast<ULONG>(std::min(count - done, CallLimit(mode)));
    ULONG written = 0;
    const HRESULT hr = stream->Write(in + done, ask, &written);
    if (FAILED(hr) || written == 0 || written > ask) return false;
    if (mode == ShortTransfer::kFail && written != ask) return false;
    done += written;
  }
  return true;
}

bool StreamReadLe16(IStream* stream, uint16_t* value, ShortTransfer mode) {
  uint8_t bytes[2];
  if (!value || !StreamReadAll(stream, bytes, sizeof(bytes), mode)) return false;
  *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool StreamWriteLe16(IStream* stream, uint16_t value, ShortTransfer mode) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  return StreamWriteAll(stream, bytes, sizeof(bytes), mode);
}

bool StreamReadLe32(IStream* stream, uint32_t* value, ShortTransfer mode) {
  uint8_t bytes[4];
  if (!value || !StreamReadAll(stream, bytes, sizeof(bytes), mode)) return false;
  *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

bool StreamWriteLe32(IStream* stream, uint32_t value, ShortTransfer mode) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return StreamWriteAll(stream, bytes, sizeof(bytes), mode);
}
