// UTF-16 to UTF-8 for file paths and element names (the platform layer has no other).
#ifndef DVSECDOC_PLATFORM_CFB_UTF8_H_
#define DVSECDOC_PLATFORM_CFB_UTF8_H_

#include <string>

namespace dv::cfb {

// Converts UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// Converts UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace dv::cfb

#endif  // DVSECDOC_PLATFORM_CFB_UTF8_H_
