#include "container/container_records.h"

#include <algorithm>
#include <limits>
#include <new>

#include "container/exact_io.h"
#include "foundation/logging.h"

namespace {

// Text is read in pieces of this size, so a buffer grows only as bytes actually arrive.
constexpr uint32_t kReadPiece = 1u << 20;
// The largest length accepted for a length-prefixed byte field, 2147483647.
constexpr uint32_t kMaxInt32 = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

// Every fixed field of the records is one call that must move all its bytes.
constexpr ShortTransfer kOneCall = ShortTransfer::kFail;

bool ReadUInt32(IStream* stream, uint32_t* out) { return StreamReadLe32(stream, out, kOneCall); }

bool WriteUInt32(IStream* stream, uint32_t value) {
  return StreamWriteLe32(stream, value, kOneCall);
}

bool WriteExact(IStream* stream, const void* bytes, uint32_t count) {
  return StreamWriteAll(stream, bytes, count, kOneCall);
}

// The bytes between the position and the end, when the stream can tell them.
bool BytesLeft(IStream* stream, uint64_t* left) {
  // Seeking by 0 from the current position only asks where it is and moves nothing. A position
  // beyond the end counts as 0 bytes left.
  ULARGE_INTEGER position{};
  if (FAILED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position))) return false;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  // Stat was asked for no name; if the stream supplies one anyway, it belongs to the caller and
  // has to be freed here.
  if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
  *left = stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
  return true;
}

void SeekToEnd(IStream* stream) { stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr); }

// The u32 length of a length-prefixed field whose length may not be 0 or pass an int32.
bool ReadNonEmptyLength(IStream* stream, uint32_t* length) {
  uint32_t value = 0;
  if (!ReadUInt32(stream, &value)) return false;
  if (value == 0 || value > kMaxInt32) return false;
  *length = value;
  return true;
}

// Refuses the same lengths as ReadNonEmptyLength, before anything is written, so no field is
// produced that the reader would reject.
bool WriteLengthAndBytes(IStream* stream, const void* bytes, size_t count) {
  if (count == 0 || count > kMaxInt32) return false;
  const uint32_t length = static_cast<uint32_t>(count);
  return WriteUInt32(stream, length) && WriteExact(stream, bytes, length);
}

bool ReadLengthAndBytes(IStream* stream, std::string* bytes) {
  uint32_t length = 0;
  return ReadNonEmptyLength(stream, &length) && ReadBoundedBytes(stream, length, bytes);
}

}  // namespace

bool ReadBoundedBytes(IStream* stream, uint64_t count, std::string* out) {
  if (!stream || !out) return false;
  uint64_t left = 0;
  if (BytesLeft(stream, &left) && count > left) return false;
  std::string bytes;
  try {
    while (bytes.size() < count) {
      const uint32_t piece =
          static_cast<uint32_t>(std::min<uint64_t>(kReadPiece, count - bytes.size()));
      const size_t at = bytes.size();
      bytes.resize(at + piece);
      if (!StreamReadAll(stream, &bytes[at], piece, kOneCall)) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  out->swap(bytes);
  return true;
}

// ---------------------------------------------------------------------------------------
// UnicodeLPP4

void UnicodeLPP4::SetData(const char16_t* text) {
  SetData(text ? std::u16string(text) : std::u16string());
}

// Text beyond kMaxUnits is cut off. An odd number of units gets two bytes of padding, which keeps
// the whole field a multiple of 4: "abc" takes 4 + 6 + 2 = 12 bytes and "ab" takes 4 + 4 = 8.
void UnicodeLPP4::SetData(const std::u16string& text) {
  text_ = text.substr(0, kMaxUnits);
  padded_ = (text_.size() % 2) == 1;
  total_size_ = static_cast<uint32_t>(4 + 2 * text_.size() + (padded_ ? 2 : 0));
}

// Only a null stream is an error. When the length or the units cannot be read, S_OK is returned
// and the former text stays, so a caller that must tell a missing text from a present one has to
// set a known value first.
HRESULT UnicodeLPP4::Read(IStream* stream) {
  FuncTracer tracer("UnicodeLPP4::Read", __LINE__);
  if (!stream) return E_INVALIDARG;
  uint32_t cb = 0;
  if (!ReadUInt32(stream, &cb)) return S_OK;
  const uint32_t units = cb / 2;
  uint64_t left = 0;
  if (BytesLeft(stream, &left) && uint64_t{units} * 2 > left) {
    // A length that the stream cannot hold: refused as a short read would be.
    SeekToEnd(stream);
    return S_OK;
  }
  std::string bytes;
  if (units > 0 && !ReadBoundedBytes(stream, uint64_t{units} * 2, &bytes)) return S_OK;
  std::u16string text;
  try {
    text.reserve(units);
    for (uint32_t i = 0; i < units; ++i) {
      const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                  (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
      // The text ends at the first zero unit, while the size fields below still follow the stored
      // length.
      if (unit == 0) break;
      text.push_back(unit);
    }
  } catch (const std::bad_alloc&) {
    return S_OK;
  }
  text_.swap(text);
  // A remainder of 2 means an odd number of units, so padding follows: 6 stored bytes make a field
  // of 6 + 6 = 12, and 8 stored bytes make 8 + 4 = 12.
  if (cb % 4 == 2) {
    uint16_t pad = 0;
    if (!StreamReadUInt16(stream, &pad)) return S_OK;
    padded_ = true;
    total_size_ = cb + 6;
  } else {
    padded_ = false;
    total_size_ = cb + 4;
  }
  return S_OK;
}

bool UnicodeLPP4::WriteAll(IStream* stream) const {
  FuncTracer tracer("UnicodeLPP4::Write", __LINE__);
  if (!stream) return false;
  // The byte length is worked back from the total size, not from the text, because a text that was
  // read may be shorter than its field. A field of 8 bytes holding "ab" and two zero units has a
  // total size of 12 and is written with 8 bytes again.
  const uint32_t cb = total_size_ - 4 - (padded_ ? 2 : 0);
  if (!WriteUInt32(stream, cb)) return false;
  if (cb > 0) {
    std::string bytes;
    try {
      bytes.assign(cb, '\0');
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Units past the end of the text keep the zeros the buffer was filled with.
    const size_t units = std::min<size_t>(text_.size(), cb / 2);
    for (size_t i = 0; i < units; ++i) {
      bytes[2 * i] = static_cast<char>(text_[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(text_[i] >> 8);
    }
    if (!WriteExact(stream, bytes.data(), cb)) return false;
  }
  if (padded_) {
    const uint16_t zero = 0;
    if (!StreamWriteUInt16(stream, &zero)) return false;
  }
  return true;
}

// Reports a null stream only. The record writers call WriteAll, whose result tells whether the
// bytes were written.
HRESULT UnicodeLPP4::Write(IStream* stream) const {
  if (!stream) return E_INVALIDARG;
  WriteAll(stream);
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Fixed fields

bool StreamReadUInt16(IStream* stream, uint16_t* out) {
  return StreamReadLe16(stream, out, kOneCall);
}

bool StreamWriteUInt16(IStream* stream, const uint16_t* value) {
  return value && StreamWriteLe16(stream, *value, kOneCall);
}

uint32_t TransformMapEntry::EntryLength() const {
  // Counts what follows the entry's length field: 12 bytes for the type (4), the two version
  // numbers (2 + 2) and the value (4), plus the four texts. With four texts of 4 bytes each the
  // result is 28, and the entry takes 32 bytes in the stream.
  return 12 + name.total_size() + display_name.total_size() + content_name.total_size() +
         storage_name.total_size();
}

// ---------------------------------------------------------------------------------------
// "Version" and "TransformMap"

HRESULT WriteVersionRecord(IStream* stream, uint16_t major, uint16_t minor) {
  if (!stream) return E_INVALIDARG;
  const UnicodeLPP4 feature(kTransformFeatureName);
  if (!StreamWriteUInt16(stream, &major) || !StreamWriteUInt16(stream, &minor) ||
      !feature.WriteAll(stream)) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT ReadVersionRecord(IStream* stream, TransformVersion* version) {
  if (!stream || !version) return E_INVALIDARG;
  TransformVersion read;
  // Read keeps the former text when the field is missing, so the name is emptied first; a stream
  // that ends after the two numbers then fails the comparison below.
  read.feature_name.SetData(nullptr);
  if (!StreamReadUInt16(stream, &read.major) || !StreamReadUInt16(stream, &read.minor)) {
    return E_FAIL;
  }
  read.feature_name.Read(stream);
  if (read.feature_name.text() != kTransformFeatureName) return E_FAIL;
  *version = read;
  return S_OK;
}

HRESULT WriteTransformMapRecord(IStream* stream, const std::vector<TransformMapEntry>& entries) {
  if (!stream) return E_INVALIDARG;
  // The count is stored in 32 bits; a longer list would be cut by the cast and no longer match the
  // entries written.
  if (entries.size() > std::numeric_limits<uint32_t>::max()) return E_FAIL;
  if (!WriteUInt32(stream, 8) || !WriteUInt32(stream, static_cast<uint32_t>(entries.size()))) {
    return E_FAIL;
  }
  for (const TransformMapEntry& entry : entries) {
    const bool written =
        WriteUInt32(stream, entry.EntryLength()) && WriteUInt32(stream, entry.type) &&
        StreamWriteUInt16(stream, &entry.version_major) &&
        StreamWriteUInt16(stream, &entry.version_minor) && entry.name.WriteAll(stream) &&
        entry.display_name.WriteAll(stream) && entry.content_name.WriteAll(stream) &&
        WriteUInt32(stream, entry.value) && entry.storage_name.WriteAll(stream);
    if (!written) return E_FAIL;
  }
  return S_OK;
}

// The first number and each entry's length are read only to get past them: entries are found by
// reading field after field, so the order must match WriteTransformMapRecord. With a count of 5
// and bytes for two entries, the third entry's length fails to read and the two are returned with
// S_OK.
HRESULT ReadTransformMapRecord(IStream* stream, std::vector<TransformMapEntry>* entries) {
  if (!stream || !entries) return E_INVALIDARG;
  entries->clear();
  uint32_t header = 0;
  uint32_t count = 0;
  if (!ReadUInt32(stream, &header) || !ReadUInt32(stream, &count)) return S_OK;
  // Each entry takes at least one byte of the stream, so the list stays within its size
  // whatever the count says.
  for (uint32_t i = 0; i < count; ++i) {
    TransformMapEntry entry;
    uint32_t entry_length = 0;
    if (!ReadUInt32(stream, &entry_length) || !ReadUInt32(stream, &entry.type) ||
        !StreamReadUInt16(stream, &entry.version_major) ||
        !StreamReadUInt16(stream, &entry.version_minor)) {
      break;
    }
    entry.name.Read(stream);
    entry.display_name.Read(stream);
    entry.content_name.Read(stream);
    // The three texts before it do not report a short stream, so this read is what drops an entry
    // that was cut off inside them.
    if (!ReadUInt32(stream, &entry.value)) break;
    entry.storage_name.Read(stream);
    try {
      entries->push_back(entry);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Tickets

HRESULT WriteTicketRecord(IStream* stream, const std::string& guid, const std::string& ticket) {
  if (!stream) return E_INVALIDARG;
  if (!WriteLengthAndBytes(stream, guid.data(), guid.size()) ||
      !WriteLengthAndBytes(stream, ticket.data(), ticket.size())) {
    return E_FAIL;
  }
  return S_OK;
}

// Both fields are read into local strings and swapped in together, so a missing ticket does not
// leave the caller with a new GUID beside an old ticket.
HRESULT ReadTicketRecord(IStream* stream, std::string* guid, std::string* ticket) {
  if (!stream || !guid || !ticket) return E_INVALIDARG;
  std::string guid_bytes;
  std::string ticket_bytes;
  if (!ReadLengthAndBytes(stream, &guid_bytes) || !ReadLengthAndBytes(stream, &ticket_bytes)) {
    return E_FAIL;
  }
  guid->swap(guid_bytes);
  ticket->swap(ticket_bytes);
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Outward information

HRESULT WriteOutwardDetailRecord(IStream* stream, const OutwardDetail& detail) {
  if (!stream) return E_INVALIDARG;
  const uint16_t reserved = 0;
  // The `&&` chain stops at the first failed write; what was written before it stays in the
  // stream.
  const bool written =
      StreamWriteUInt16(stream, &detail.mode) && WriteUInt32(stream, 1) &&
      detail.ticket_name.WriteAll(stream) && detail.reserved_texts[0].WriteAll(stream) &&
      detail.reserved_texts[1].WriteAll(stream) && detail.reserved_texts[2].WriteAll(stream) &&
      StreamWriteUInt16(stream, &reserved) && detail.watermark.WriteAll(stream);
  return written ? S_OK : E_FAIL;
}

HRESULT ReadOutwardDetailRecord(IStream* stream, OutwardDetail* detail) {
  if (!stream || !detail) return E_INVALIDARG;
  // Starting from the caller's record keeps the fields that are not stored here, and working on a
  // copy leaves the caller's record unchanged on failure.
  OutwardDetail read = *detail;
  uint32_t reserved_u32 = 0;
  // The 32-bit number after the mode is read to get past it; its value is not checked.
  if (!StreamReadUInt16(stream, &read.mode) || !ReadUInt32(stream, &reserved_u32)) {
    return E_FAIL;
  }
  read.ticket_name.Read(stream);
  for (UnicodeLPP4& text : read.reserved_texts) text.Read(stream);
  uint16_t reserved_u16 = 0;
  // Besides requiring the stored 0, this read catches a record that ended within the texts before
  // it. The watermark comes last, so when it is missing the record is still accepted and the
  // caller's watermark stays.
  if (!StreamReadUInt16(stream, &reserved_u16) || reserved_u16 != 0) return E_FAIL;
  read.watermark.Read(stream);
  *detail = read;
  return S_OK;
}

HRESULT WriteOutwardTicketRecord(IStream* stream, const OutwardDetail& detail) {
  if (!stream) return E_INVALIDARG;
  // An empty GUID or empty enciphered detail is refused, since a stored length may not be 0.
  if (!WriteLengthAndBytes(stream, detail.guid.data(), detail.guid.size()) ||
      !WriteLengthAndBytes(stream, detail.enciphered_detail.data(),
                           detail.enciphered_detail.size())) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT ReadOutwardTicketRecord(IStream* stream, OutwardDetail* detail) {
  if (!stream || !detail) return E_INVALIDARG;
  std::string guid;
  std::string enciphered;
  if (!ReadLengthAndBytes(stream, &guid) || !ReadLengthAndBytes(stream, &enciphered)) {
    return E_FAIL;
  }
  try {
    // The conversion is the last step that can run out of memory. It comes before either field
    // changes, and the swaps after it cannot fail, so the GUID and the enciphered detail are
    // replaced together or not at all.
    std::vector<uint8_t> bytes(enciphered.begin(), enciphered.end());
    detail->enciphered_detail.swap(bytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  detail->guid.swap(guid);
  return S_OK;
}
