/*
 * Converts compound-file headers and directory entries between raw bytes and structures, and
 * defines how element names are checked and ordered. Parsing and serializing use the same offsets
 * and the little-endian accessors, so the result does not depend on the host's byte order. Names
 * are compared by length and then by upper-cased units, with the C library's Unicode tables
 * preferred and a built-in table as the fallback. The only state kept between calls is the locale
 * object, created on first use.
 */
#include "platform/cfb/format.h"

#include <locale.h>
#include <wctype.h>

namespace dv::cfb {

namespace {

// Header field offsets.
constexpr size_t kOffMinor = 0x18;
constexpr size_t kOffMajor = 0x1A;
constexpr size_t kOffByteOrder = 0x1C;
constexpr size_t kOffSectorShift = 0x1E;
constexpr size_t kOffMiniShift = 0x20;
constexpr size_t kOffDirCount = 0x28;
constexpr size_t kOffFatCount = 0x2C;
constexpr size_t kOffFirstDir = 0x30;
constexpr size_t kOffCutoff = 0x38;
constexpr size_t kOffFirstMiniFat = 0x3C;
constexpr size_t kOffMiniFatCount = 0x40;
constexpr size_t kOffFirstDifat = 0x44;
constexpr size_t kOffDifatCount = 0x48;
// The table fills the rest of the header exactly: 0x4C + 109 * 4 = 512.
constexpr size_t kOffDifat = 0x4C;

// The first three fields are stored little-endian and the last eight bytes in plain order, so a
// single memcpy of the whole GUID would depend on the host.
void GetGuid(const uint8_t* p, GUID* g) {
  g->Data1 = Get32(p);
  g->Data2 = Get16(p + 4);
  g->Data3 = Get16(p + 6);
  std::memcpy(g->Data4, p + 8, 8);
}

void PutGuid(uint8_t* p, const GUID& g) {
  Put32(p, g.Data1);
  Put16(p + 4, g.Data2);
  Put16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}

}  // namespace

// The caller must supply at least kHeaderSize bytes. Fields are stored as checking proceeds, so
// the header is complete only when S_OK is returned.
HRESULT ParseHeader(const uint8_t* b, Header* h) {
  if (std::memcmp(b, kSignature, sizeof(kSignature)) != 0) return STG_E_FILEALREADYEXISTS;
  h->major_version = Get16(b + kOffMajor);
  h->sector_shift = Get16(b + kOffSectorShift);
  if (h->major_version != 3 && h->major_version != 4) return STG_E_INVALIDHEADER;
  if (Get16(b + kOffByteOrder) != 0xFFFE) return STG_E_INVALIDHEADER;
  // The shift is a power of two: 9 means 512-byte sectors and 12 means 4096-byte sectors.
  if (h->sector_shift != 9 && h->sector_shift != 12) return STG_E_INVALIDHEADER;
  // 1 << 6 is 64, matching kMiniSectorSize; other mini sector sizes are refused because that
  // constant is fixed.
  if (Get16(b + kOffMiniShift) != 6) return STG_E_INVALIDHEADER;
  if (Get32(b + kOffCutoff) != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  h->dir_sector_count = Get32(b + kOffDirCount);
  h->fat_sector_count = Get32(b + kOffFatCount);
  h->first_dir_sector = Get32(b + kOffFirstDir);
  h->first_minifat_sector = Get32(b + kOffFirstMiniFat);
  h->minifat_sector_count = Get32(b + kOffMiniFatCount);
  h->first_difat_sector = Get32(b + kOffFirstDifat);
  h->difat_sector_count = Get32(b + kOffDifatCount);
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) h->difat[i] = Get32(b + kOffDifat + 4 * i);
  return S_OK;
}

void SerializeHeader(const Header& h, uint8_t* b) {
  // Clearing first leaves zero in the header bytes that no Put call below covers.
  std::memset(b, 0, kHeaderSize);
  std::memcpy(b, kSignature, sizeof(kSignature));
  Put16(b + kOffMinor, 0x3E);
  Put16(b + kOffMajor, h.major_version);
  Put16(b + kOffByteOrder, 0xFFFE);
  Put16(b + kOffSectorShift, h.sector_shift);
  Put16(b + kOffMiniShift, 6);
  Put32(b + kOffDirCount, h.dir_sector_count);
  Put32(b + kOffFatCount, h.fat_sector_count);
  Put32(b + kOffFirstDir, h.first_dir_sector);
  Put32(b + kOffCutoff, kMiniStreamCutoff);
  Put32(b + kOffFirstMiniFat, h.first_minifat_sector);
  Put32(b + kOffMiniFatCount, h.minifat_sector_count);
  Put32(b + kOffFirstDifat, h.first_difat_sector);
  Put32(b + kOffDifatCount, h.difat_sector_count);
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) Put32(b + kOffDifat + 4 * i, h.difat[i]);
}

// For an unused entry only the type is set and the other fields keep their earlier values, so
// callers must look at the type first.
bool ParseDirEntry(const uint8_t* b, bool version3, DirEntry* e) {
  e->type = b[0x42];
  if (e->type == kTypeUnused) return true;
  uint16_t name_bytes = Get16(b + 0x40);
  if (name_bytes > 64 || name_bytes % 2 != 0) return false;
  e->name.clear();
  // The length counts the terminating NUL; a name stops early at a NUL all the same.
  for (uint16_t i = 0; i + 2 < name_bytes; i += 2) {
    char16_t c = static_cast<char16_t>(Get16(b + i));
    if (c == 0) break;
    e->name.push_back(c);
  }
  e->color = b[0x43];
  e->left = Get32(b + 0x44);
  e->right = Get32(b + 0x48);
  e->child = Get32(b + 0x4C);
  GetGuid(b + 0x50, &e->clsid);
  e->state_bits = Get32(b + 0x60);
  e->ctime = Get64(b + 0x64);
  e->mtime = Get64(b + 0x6C);
  e->start = Get32(b + 0x74);
  // Version 3 writers may leave garbage in the high half of the size.
  e->size = version3 ? Get32(b + 0x78) : Get64(b + 0x78);
  return true;
}

void SerializeDirEntry(const DirEntry& e, uint8_t* b) {
  std::memset(b, 0, kDirEntrySize);
  // Set before the type test because an unused entry must also carry kNoStream links; zero would
  // be a valid entry number.
  Put32(b + 0x44, kNoStream);
  Put32(b + 0x48, kNoStream);
  Put32(b + 0x4C, kNoStream);
  if (e.type == kTypeUnused) return;
  // Longer names are cut to 31 units, so the name and its terminator fit the 64 bytes before the
  // length field at 0x40.
  size_t units = e.name.size() < kMaxNameUnits ? e.name.size() : kMaxNameUnits;
  for (size_t i = 0; i < units; ++i) Put16(b + 2 * i, e.name[i]);
  Put16(b + 0x40, static_cast<uint16_t>((units + 1) * 2));
  b[0x42] = e.type;
  b[0x43] = e.color;
  Put32(b + 0x44, e.left);
  Put32(b + 0x48, e.right);
  Put32(b + 0x4C, e.child);
  PutGuid(b + 0x50, e.clsid);
  Put32(b + 0x60, e.state_bits);
  Put64(b + 0x64, e.ctime);
  Put64(b + 0x6C, e.mtime);
  Put32(b + 0x74, e.start);
  Put64(b + 0x78, e.size);
}

namespace {

// The letters most names use, for a system without the C.UTF-8 character tables.
char16_t TableUpperCaseUnit(char16_t c) {
  auto in = [c](unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  if (c < 0x80) return in('a', 'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c == 0xB5) return 0x39C;
  if (c == 0xFF) return 0x178;
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign at
  // 0xD7.
  if (in(0xE0, 0xFE) && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0x131) return u'I';
  if (c == 0x17F) return u'S';
  // Latin Extended-A pairs: upper at even positions, except the runs that start odd.
  if (in(0x100, 0x137) || in(0x14A, 0x177)) return static_cast<char16_t>(c & ~1u);
  // Here the capitals are odd: 0x13A becomes 0x139, while 0x139 stays.
  if (in(0x139, 0x148) || in(0x179, 0x17E)) return (c & 1u) ? c : static_cast<char16_t>(c - 1);
  if (in(0x3B1, 0x3C1) || in(0x3C3, 0x3CB)) return static_cast<char16_t>(c - 0x20);
  // Final sigma gets the same capital as ordinary sigma, whose 0x3C3 - 0x20 is also 0x3A3.
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  // The accented Greek letters lie at other distances from their capitals: 0x3AD - 0x25 is 0x388,
  // and below, 0x3CD - 0x3F is 0x38E.
  if (in(0x3AD, 0x3AF)) return static_cast<char16_t>(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (in(0x3CD, 0x3CE)) return static_cast<char16_t>(c - 0x3F);
  if (in(0x430, 0x44F)) return static_cast<char16_t>(c - 0x20);
  if (in(0x450, 0x45F)) return static_cast<char16_t>(c - 0x50);
  if (in(0x460, 0x481) || in(0x48A, 0x4BF)) return static_cast<char16_t>(c & ~1u);
  if (in(0xFF41, 0xFF5A)) return static_cast<char16_t>(c - 0x20);
  return c;
}

// Unicode's simple upper-case mapping from the C library's C.UTF-8 tables, held in a
// locale object of our own so that the host's global locale plays no part.
locale_t UnicodeLocale() {
  // Initialized once, even with several threads, and kept for the life of the process. A failure
  // is remembered too, so the choice between library and table does not change midway and upset
  // the name order.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

char16_t UpperCaseUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;  // surrogate halves compare as they are
  const locale_t locale = UnicodeLocale();
  if (locale == static_cast<locale_t>(0)) return TableUpperCaseUnit(c);
  const wint_t upper = towupper_l(static_cast<wint_t>(c), locale);
  // A mapping that does not fit one UTF-16 unit is dropped and the character kept.
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

// Length decides first, so "Z" sorts before "AA". A result of 0 means equal apart from case, which
// makes such names the same key under NameLess.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperCaseUnit(a[i]);
    char16_t y = UpperCaseUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsValidName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  }
  return true;
}

// On failure *name is left untouched.
bool TakeName(const OLECHAR* text, std::u16string* name) {
  if (!text) return false;
  std::u16string result;
  for (size_t i = 0; text[i] != 0; ++i) {
    // Stops at the 32nd unit if it is not the terminator, so an overlong string is not read to its
    // end.
    if (i >= kMaxNameUnits) return false;
    result.push_back(text[i]);
  }
  if (!IsValidName(result)) return false;
  *name = std::move(result);
  return true;
}

}  // namespace dv::cfb
