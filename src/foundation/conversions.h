// Conversions between the library's three text encodings: UTF-16 at the boundary and in
// the COM-style objects, UTF-8 in JSON and HTTP, and the narrow "ANSI" text of file paths,
// which on this platform is UTF-8 as well.
#ifndef DVSECDOC_FOUNDATION_CONVERSIONS_H_
#define DVSECDOC_FOUNDATION_CONVERSIONS_H_

#include <string>

// Strict conversions: a malformed sequence (bad UTF-8, a lone surrogate, an overlong form,
// a code point above U+10FFFF) makes the whole result empty. A null pointer gives an empty
// result.
std::u16string Utf8ToWide(const char* text);
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const char16_t* text);
std::string WideToUtf8(const std::u16string& text);

// The "ANSI" conversions: UTF-8 here. WideToAnsi ends its result at the first NUL.
std::string WideToAnsi(const char16_t* text);
std::string WideToAnsi(const std::u16string& text);
std::u16string AnsiToWide(const char* text);
std::u16string AnsiToWide(const std::string& text);

// Length of a NUL-terminated UTF-16 text; 0 for null.
size_t WideLength(const char16_t* text);

#endif  // DVSECDOC_FOUNDATION_CONVERSIONS_H_
