// The records of a protected container: the length-prefixed UTF-16 text of its streams,
// the "Version" and "TransformMap" streams, the ticket records, the outward records, and
// the in-memory items through which the writer, the reader and the outward operations
// hand them around. Every integer on disk is little-endian.
#ifndef DVSECDOC_CONTAINER_CONTAINER_RECORDS_H_
#define DVSECDOC_CONTAINER_CONTAINER_RECORDS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "platform/com_ptr.h"

// Names of the container's storages and streams.
inline constexpr char16_t kNimbTransformName[] = u"NimbTransform";
inline constexpr char16_t kVersionStreamName[] = u"Version";
inline constexpr char16_t kTransformMapStreamName[] = u"TransformMap";
inline constexpr char16_t kTransformInfoStorageName[] = u"TransformInfo";
inline constexpr char16_t kSecurityTicketStreamName[] = u"NimbSecurityTicket";
inline constexpr char16_t kEncryptionInfoStreamName[] = u"NimbEncryptionInfo";
inline constexpr char16_t kOutwardInfoStorageName[] = u"NimbOutwardInfo";
inline constexpr char16_t kOfflineTicketStreamName[] = u"NimbOfflineTicket";
inline constexpr char16_t kGoldenKeyTicketStreamName[] = u"NimbGoldenKeyTicket";
inline constexpr char16_t kExtDataStreamName[] = u"NimbExtData";
inline constexpr char16_t kEvidenceDataStreamName[] = u"NimbEvidenceData";
inline constexpr char16_t kOutwardDetailStreamName[] = u"NimbOutwardDetail";
inline constexpr char16_t kOutwardTicketsStorageName[] = u"NimbOutwardTickets";
inline constexpr char16_t kOutwardTicketStreamName[] = u"NimbOutwardTicket";
// The feature name of the "Version" stream, the content name of every map entry and the
// part-storage name of a transform without a map entry.
inline constexpr char16_t kTransformFeatureName[] = u"Nimb.Transform.Data";
inline constexpr char16_t kMapContentName[] = u"NimbContent";
inline constexpr char16_t kFallbackPartStorageName[] = u"PSECDOC";

// Storage modes of the container and its parts.
inline constexpr DWORD kCreateMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
inline constexpr DWORD kOpenFileMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
inline constexpr DWORD kOpenElementMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A length-prefixed UTF-16 text: u32 byte length (2 x code units, no terminator), the
// code units, and two zero bytes when the number of code units is odd.
class UnicodeLPP4 {
 public:
  // Texts longer than this are cut to it, so that every size fits its u32.
  static constexpr size_t kMaxUnits = 0x7FFFFFF0u;

  explicit UnicodeLPP4(const char16_t* text = nullptr) { SetData(text); }
  explicit UnicodeLPP4(const std::u16string& text) { SetData(text); }

  // The text becomes `text` (null: empty); the pad flag and the total size follow it.
  void SetData(const char16_t* text);
  void SetData(const std::u16string& text);

  // Reads one item at the stream's position. E_INVALIDARG for a null stream, else S_OK.
  // When the length or the text cannot be read in full (a length larger than the bytes
  // left is refused before anything is allocated, and leaves the stream at its end), the
  // item keeps its old text. The text ends at its first zero code unit; the rest of the
  // item is consumed all the same.
  HRESULT Read(IStream* stream);
  // Writes the item. E_INVALIDARG for a null stream, else S_OK even when the stream took
  // only part of it (use WriteAll to learn that).
  HRESULT Write(IStream* stream) const;
  // Writes the item; true only when every byte was taken.
  bool WriteAll(IStream* stream) const;

  const std::u16string& text() const { return text_; }
  bool padded() const { return padded_; }
  // 4 + byte length, plus 2 when padded.
  uint32_t total_size() const { return total_size_; }

 private:
  std::u16string text_;
  bool padded_ = false;
  uint32_t total_size_ = 4;
};

// Two-byte fields, little-endian, each one Read or Write that must move both bytes (the
// exact family of container/exact_io.h with ShortTransfer::kFail).
// Reads into *out; false otherwise (out kept).
bool StreamReadUInt16(IStream* stream, uint16_t* out);
// Writes *value as two little-endian bytes; true when both were taken.
bool StreamWriteUInt16(IStream* stream, const uint16_t* value);

// The "Version" stream.
struct TransformVersion {
  uint16_t major = 1;
  uint16_t minor = 0;
  UnicodeLPP4 feature_name{kTransformFeatureName};
};

// One entry of the "TransformMap" stream. Copies by value.
struct TransformMapEntry {
  uint32_t type = 0;
  uint16_t version_major = 0;
  uint16_t version_minor = 0;
  UnicodeLPP4 name;
  UnicodeLPP4 display_name;
  UnicodeLPP4 content_name;
  uint32_t value = 0;
  UnicodeLPP4 storage_name;

  // Bytes of the entry after its length field: 12 + the total sizes of the four texts.
  uint32_t EntryLength() const;
};

// The parts of one transform; each is a reference or none. The item owns one reference to
// each part it holds.
struct TransformItem {
  dv::ComPtr<IStream> security_ticket;
  dv::ComPtr<IStream> encryption_info;
  dv::ComPtr<IStorage> outward_info;
  dv::ComPtr<IStream> offline_ticket;
  dv::ComPtr<IStream> golden_key_ticket;
};
// Items by transform name, ordered by UTF-16 code units.
using TransformItemMap = std::map<std::u16string, TransformItem>;

// The outward information of one document.
struct OutwardDetail {
  uint16_t mode = 1;  // 0: the detail key comes from the GUID, 1: from the password
  UnicodeLPP4 ticket_name{kOutwardTicketStreamName};
  UnicodeLPP4 reserved_texts[3] = {UnicodeLPP4(u"-1"), UnicodeLPP4(u"-1"), UnicodeLPP4(u"-1")};
  UnicodeLPP4 watermark;
  std::string guid;              // the document's GUID, UTF-8
  std::string secret_key;        // the document key, UTF-8
  std::string password;          // the outward password the caller gave
  std::string cipher_signature;  // hex MD5 of the cipher stream
  std::vector<uint8_t> enciphered_detail;
  uint16_t reserved = 0;
};

// "Version": writes major and minor, then the feature name. E_FAIL when a byte of the
// record is not taken; E_INVALIDARG for a null stream.
HRESULT WriteVersionRecord(IStream* stream, uint16_t major, uint16_t minor);
// Reads a "Version" record into *version. E_FAIL when the stream is too short for the two
// numbers or the feature name is not "Nimb.Transform.Data" exactly (case included);
// E_INVALIDARG for a null argument.
HRESULT ReadVersionRecord(IStream* stream, TransformVersion* version);

// "TransformMap": u32 8, u32 count, then each entry. E_FAIL when a byte is not taken.
HRESULT WriteTransformMapRecord(IStream* stream, const std::vector<TransformMapEntry>& entries);
// Reads the entries present, in file order, into *entries (replacing what it held). A map
// that ends early ends the list: the entry being read is dropped and S_OK is the result.
// Entry lengths are read and not used. E_INVALIDARG for a null argument.
HRESULT ReadTransformMapRecord(IStream* stream, std::vector<TransformMapEntry>* entries);

// Ticket record: int32 g, g bytes of GUID text, int32 t, t ticket bytes. E_FAIL when a
// part is empty (or longer than an int32 can say) or a byte is not taken.
HRESULT WriteTicketRecord(IStream* stream, const std::string& guid, const std::string& ticket);
// Reads a ticket record at the stream's position. E_FAIL for a length that is 0, negative
// or larger than the bytes left (refused before anything is allocated), or bytes that run
// short; outputs are written only on success.
HRESULT ReadTicketRecord(IStream* stream, std::string* guid, std::string* ticket);

// "NimbOutwardDetail": mode, u32 1, ticket name, three reserved texts, u16 0, watermark.
// E_FAIL when a byte is not taken.
HRESULT WriteOutwardDetailRecord(IStream* stream, const OutwardDetail& detail);
// Reads the record into the mode and the texts of *detail (nothing else changes, and
// nothing changes on failure). E_FAIL when a fixed field runs short or the reserved u16 is
// not 0; the reserved u32 may hold anything.
HRESULT ReadOutwardDetailRecord(IStream* stream, OutwardDetail* detail);

// "NimbOutwardTicket": u32 n, the GUID's n bytes, u32 m, the enciphered detail's m bytes.
// E_FAIL when either is empty or a byte is not taken.
HRESULT WriteOutwardTicketRecord(IStream* stream, const OutwardDetail& detail);
// Reads the record into the GUID and the enciphered detail of *detail (only on success).
// E_FAIL for a length of 0 or larger than the bytes left, or bytes that run short.
HRESULT ReadOutwardTicketRecord(IStream* stream, OutwardDetail* detail);

// Reads exactly `count` bytes into *out, growing it only as bytes arrive, after checking
// `count` against the bytes left when the stream can tell them. False otherwise.
bool ReadBoundedBytes(IStream* stream, uint64_t count, std::string* out);

#endif  // DVSECDOC_CONTAINER_CONTAINER_RECORDS_H_
