// On-disk layout of compound files: special sector ids, little-endian field access, the
// header and directory-entry records, and element-name rules.
#ifndef DVSECDOC_PLATFORM_CFB_FORMAT_H_
#define DVSECDOC_PLATFORM_CFB_FORMAT_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "dvsecdoc/com.h"

namespace dv::cfb {

inline constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kHeaderDifatCount = 109;
inline constexpr uint32_t kMiniSectorSize = 64;
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr size_t kMaxNameUnits = 31;
inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Directory entry object types.
inline constexpr uint8_t kTypeUnused = 0;
inline constexpr uint8_t kTypeStorage = 1;
inline constexpr uint8_t kTypeStream = 2;
inline constexpr uint8_t kTypeRoot = 5;
inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kBlack = 1;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The fields of the 512-byte header that the engine uses.
struct Header {
  uint16_t major_version = 3;
  uint16_t sector_shift = 9;
  uint32_t dir_sector_count = 0;  // version 4 only
  uint32_t fat_sector_count = 0;
  uint32_t first_dir_sector = kEndOfChain;
  uint32_t first_minifat_sector = kEndOfChain;
  uint32_t minifat_sector_count = 0;
  uint32_t first_difat_sector = kEndOfChain;
  uint32_t difat_sector_count = 0;
  uint32_t difat[kHeaderDifatCount];
};

// Parses the first 512 bytes. Answers STG_E_FILEALREADYEXISTS without the signature,
// STG_E_INVALIDHEADER for a version, byte order or shift this engine cannot read.
HRESULT ParseHeader(const uint8_t* bytes, Header* header);
// Writes the header record into 512 bytes.
void SerializeHeader(const Header& header, uint8_t* bytes);

struct DirEntry {
  std::u16string name;
  uint8_t type = kTypeUnused;
  uint8_t color = kBlack;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  CLSID clsid = GUID_NULL;
  uint32_t state_bits = 0;
  uint64_t ctime = 0;
  uint64_t mtime = 0;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// Parses one 128-byte entry; false when its name length field is impossible.
bool ParseDirEntry(const uint8_t* bytes, bool version3, DirEntry* entry);
void SerializeDirEntry(const DirEntry& entry, uint8_t* bytes);

// Upper-cases one UTF-16 code unit the way element names are compared (simple case
// mapping of the Latin, Greek and Cyrillic blocks).
char16_t UpperCaseUnit(char16_t c);
// Orders names as the directory does: shorter first, then by upper-cased code units.
int CompareNames(const std::u16string& a, const std::u16string& b);
struct NameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    return CompareNames(a, b) < 0;
  }
};
// True for 1 to 31 code units without '/', '\\', ':' or '!'.
bool IsValidName(const std::u16string& name);
// Reads a NUL-terminated name; false (STG_E_INVALIDNAME) for null, empty, longer than 31
// code units or holding a forbidden character.
bool TakeName(const OLECHAR* text, std::u16string* name);

}  // namespace dv::cfb

#endif  // DVSECDOC_PLATFORM_CFB_FORMAT_H_
