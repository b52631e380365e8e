#include "foundation/conversions.h"

#include <cstdint>
#include <cstring>

#include "platform/cfb/utf8.h"

namespace {

// Decodes one UTF-8 sequence at text[*pos]; false for any malformed or overlong form, a
// surrogate code point or one above U+10FFFF.
bool DecodeUtf8(const unsigned char* text, size_t size, size_t* pos, uint32_t* code_point) {
  const unsigned char lead = text[*pos];
  int extra;
  uint32_t cp;
  uint32_t min;
  if (lead < 0x80) {
    *code_point = lead;
    ++*pos;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // `min` is the smallest code point that needs this many bytes. It exposes overlong forms
    // later: E0 80 AF decodes to 0x2F, below 0x800, and is refused.
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return false;  // continuation byte, C0/C1 or F5..FF
  }
  // The remaining size still counts the lead byte, so it must exceed `extra`: E2 with one byte
  // after it leaves 2, not more than 2, and fails before any read past the end.
  if (size - *pos <= static_cast<size_t>(extra)) return false;
  for (int i = 1; i <= extra; ++i) {
    const unsigned char c = text[*pos + i];
    if ((c & 0xC0) != 0x80) return false;
    // Six payload bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  *pos += static_cast<size_t>(extra) + 1;
  *code_point = cp;
  return true;
}

std::u16string Utf8ToWideBytes(const char* data, size_t size) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(data);
  std::u16string out;
  // Enough for any input: one to three bytes give one unit and four bytes give two.
  out.reserve(size);
  size_t pos = 0;
  while (pos < size) {
    uint32_t cp;
    if (!DecodeUtf8(text, size, &pos, &cp)) return std::u16string();
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

size_t WideLength(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::u16string Utf8ToWide(const char* text) {
  if (!text) return std::u16string();
  return Utf8ToWideBytes(text, std::strlen(text));
}

std::u16string Utf8ToWide(const std::string& text) {
  return Utf8ToWideBytes(text.data(), text.size());
}

std::string WideToUtf8(const char16_t* text) {
  if (!text) return std::string();
  return dv::cfb::Utf16ToUtf8(text, WideLength(text), dv::cfb::LoneSurrogate::kRefuse);
}

std::string WideToUtf8(const std::u16string& text) {
  return dv::cfb::Utf16ToUtf8(text.data(), text.size(), dv::cfb::LoneSurrogate::kRefuse);
}

std::string WideToAnsi(const char16_t* text) { return WideToUtf8(text); }

std::string WideToAnsi(const std::u16string& text) {
  std::string out = WideToUtf8(text);
  // Only the string form needs this cut, since the pointer form already stopped at the NUL.
  const size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return out;
}

std::u16string AnsiToWide(const char* text) { return Utf8ToWide(text); }

std::u16string AnsiToWide(const std::string& text) { return Utf8ToWide(text); }
