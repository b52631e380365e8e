/*
 * Formats GUIDs as braced text and parses them back. Formatting builds the narrow string and
 * widens it when UTF-16 is wanted; parsing checks the fixed layout first and then reads digits by
 * position.
 */
#include "platform/guid.h"

namespace dv {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Works from the highest digit down, so leading zeros are kept: 0xFF with four digits gives
// "00FF".
void AppendHex(std::string* out, uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out->push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at text[*pos]; false when one is not a digit.
bool ReadHex(const std::u16string& text, size_t* pos, int digits, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    // There is no bounds check, so the caller must have checked the text's length. The position
    // moves past a bad digit too.
    int d = HexValue(text[(*pos)++]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

std::string GuidToUtf8(const GUID& guid) {
  std::string out;
  out.reserve(38);
  out.push_back('{');
  AppendHex(&out, guid.Data1, 8);
  out.push_back('-');
  AppendHex(&out, guid.Data2, 4);
  out.push_back('-');
  AppendHex(&out, guid.Data3, 4);
  out.push_back('-');
  AppendHex(&out, guid.Data4[0], 2);
  AppendHex(&out, guid.Data4[1], 2);
  out.push_back('-');
  for (int i = 2; i < 8; ++i) AppendHex(&out, guid.Data4[i], 2);
  out.push_back('}');
  return out;
}

std::u16string GuidToString(const GUID& guid) {
  std::string narrow = GuidToUtf8(guid);
  // Widening char by char is correct because the text is pure ASCII.
  return std::u16string(narrow.begin(), narrow.end());
}

bool GuidFromString(const std::u16string& text, GUID* guid) {
  // The length is tested first so that the indexing is in range. The dashes follow from the group
  // sizes: 1 + 8 = 9, then 14, 19 and 24, leaving twelve digits up to the brace at 37.
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' ||
      text[14] != u'-' || text[19] != u'-' || text[24] != u'-') {
    return false;
  }
  // Parsed into a local so that a bad digit late in the text leaves *guid unchanged.
  GUID parsed;
  uint64_t v;
  size_t pos = 1;
  if (!ReadHex(text, &pos, 8, &v)) return false;
  parsed.Data1 = static_cast<uint32_t>(v);
  ++pos;
  if (!ReadHex(text, &pos, 4, &v)) return false;
  parsed.Data2 = static_cast<uint16_t>(v);
  ++pos;
  if (!ReadHex(text, &pos, 4, &v)) return false;
  parsed.Data3 = static_cast<uint16_t>(v);
  ++pos;
  for (int i = 0; i < 8; ++i) {
    // Steps over the dash between the second and third bytes of Data4.
    if (i == 2) ++pos;
    if (!ReadHex(text, &pos, 2, &v)) return false;
    parsed.Data4[i] = static_cast<uint8_t>(v);
  }
  *guid = parsed;
  return true;
}

}  // namespace dv
