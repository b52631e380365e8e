// UTF-8 and UTF-16 for file paths and element names. The encoder to UTF-8 is the library's
// only one: the foundation's strict conversions use it too.
#ifndef DVSECDOC_PLATFORM_CFB_UTF8_H_
#define DVSECDOC_PLATFORM_CFB_UTF8_H_

#include <cstddef>
#include <string>

namespace dv::cfb {

// What an unpaired surrogate turns the conversion into.
enum class LoneSurrogate {
  kReplace,  // the character U+FFFD
  kRefuse,   // an empty result
};

// Converts `size` UTF-16 code units to UTF-8; surrogate pairs become four-byte sequences.
std::string Utf16ToUtf8(const char16_t* text, size_t size, LoneSurrogate lone);
// Converts UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// Converts UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace dv::cfb

#endif  // DVSECDOC_PLATFORM_CFB_UTF8_H_
