// The records of a U-key cipher stream: each a little-endian u32 length and that many bytes
// of one chunk as the middleware enciphered it, until the end of the stream. The first
// chunk's plaintext starts with a little-endian u32 n and n header bytes (the sealed package
// password). Nothing here logs; every failure is the HRESULT returned.
#ifndef DVSECDOC_DEVICES_UKEY_RECORDS_H_
#define DVSECDOC_DEVICES_UKEY_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"

// The largest record accepted: the middleware takes its input length as an int.
inline constexpr uint32_t kMaxUKeyRecordLength = 0x7FFFFFFFu;

// Reads the next record at the stream's position into *record. S_OK with a record; S_FALSE
// when the stream ends before a length byte. A length cut short by the end of the stream is
// taken from the bytes that are there. The failing Read's HRESULT; E_INVALIDARG for a length
// of 0 or above kMaxUKeyRecordLength; E_FAIL when the stream ends inside the record. The
// buffer grows as bytes arrive, so a lying length costs no more than the stream holds.
HRESULT ReadUKeyRecord(IStream* cipher, std::vector<uint8_t>* record);

// Writes one record (length, then bytes) at the stream's position; StreamWriteExact's
// E_FAIL when either write fails or `length` is 0.
HRESULT WriteUKeyRecord(IStream* cipher, const uint8_t* bytes, uint32_t length);

// Splits the header off the first decrypted chunk: true when the chunk holds more than 3
// bytes and its leading u32 n is above 0 with n + 4 bytes or more in the chunk; *header is
// then the n bytes after the u32 and *body_offset = n + 4.
bool SplitUKeyHeader(const uint8_t* chunk, size_t size, std::string* header, size_t* body_offset);

#endif  // DVSECDOC_DEVICES_UKEY_RECORDS_H_
