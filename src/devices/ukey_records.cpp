#include "devices/ukey_records.h"

#include <algorithm>
#include <exception>

#include "container/exact_io.h"
#include "container/storage_helpers.h"

namespace {

// Records are read a step at a time, so memory follows the bytes the stream really holds.
constexpr size_t kReadStep = 1 << 20;

uint32_t LoadLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Reads up to `count` bytes (count <= kReadStep), looping over short reads until the stream
// ends; *got is what arrived. The failing Read's HRESULT, else S_OK.
HRESULT ReadUpTo(IStream* stream, uint8_t* buffer, size_t count, size_t* got) {
  *got = 0;
  while (*got < count) {
    const ULONG ask = static_cast<ULONG>(count - *got);
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer + *got, ask, &read);
    if (FAILED(hr)) return hr;
    if (read == 0) break;
    *got += std::min<ULONG>(read, ask);
  }
  return S_OK;
}

}  // namespace

HRESULT ReadUKeyRecord(IStream* cipher, std::vector<uint8_t>* record) {
  if (!cipher || !record) return E_INVALIDARG;
  // The zeroes replace length bytes the stream no longer has: a stream holding just the byte 05
  // gives length 5, and the read of the body then meets the end and answers E_FAIL.
  uint8_t prefix[4] = {0, 0, 0, 0};
  size_t got = 0;
  HRESULT hr = ReadUpTo(cipher, prefix, sizeof(prefix), &got);
  if (FAILED(hr)) return hr;
  if (got == 0) return S_FALSE;
  const uint32_t length = LoadLe32(prefix);
  if (length == 0 || length > kMaxUKeyRecordLength) return E_INVALIDARG;
  try {
    record->clear();
    size_t have = 0;
    while (have < length) {
      const size_t step = std::min<size_t>(length - have, kReadStep);
      // Grown by 1 MiB at most before each read: 2.5 MiB arrive in steps of 1, 1 and 0.5 MiB.
      // After a failure the record holds partial data, so use it only on S_OK.
      record->resize(have + step);
      hr = ReadUpTo(cipher, record->data() + have, step, &got);
      if (FAILED(hr)) return hr;
      have += got;
      if (got < step) return E_FAIL;
    }
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT WriteUKeyRecord(IStream* cipher, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return E_FAIL;
  if (!StreamWriteLe32(cipher, length, ShortTransfer::kFail)) return E_FAIL;
  return StreamWriteExact(cipher, bytes, length);
}

bool SplitUKeyHeader(const uint8_t* chunk, size_t size, std::string* header, size_t* body_offset) {
  if (!chunk || size <= 3) return false;
  // Held in 64 bits so that n + 4 cannot wrap: for n = 0xFFFFFFFF a 32-bit sum would be 3 and pass
  // the test below.
  const uint64_t n = LoadLe32(chunk);
  if (n == 0 || n + 4 > size) return false;
  header->assign(reinterpret_cast<const char*>(chunk) + 4, static_cast<size_t>(n));
  *body_offset = static_cast<size_t>(n + 4);
  return true;
}
