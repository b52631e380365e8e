// Decimal texts, trimming, splitting, file names and heap copies for the host.
#ifndef DVSECDOC_FOUNDATION_TEXT_UTILS_H_
#define DVSECDOC_FOUNDATION_TEXT_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

// Decimal text of a signed 64-bit integer ("-1", "0"; no grouping, no "+").
std::string Interger2Char(int64_t value);
std::u16string Interger2Widechar(int64_t value);

// The first decimal integer of the text (leading white space skipped, optional sign);
// 0 for null or when no integer is found; a value outside int64 clamps to its limit.
int64_t Str2Int64Base10(const char* text);

// Copy without " \n\r\t\v\f" at both ends.
std::string TrimString(const std::string& text);

// The non-empty pieces of `text` between occurrences of `separator` (must not be empty).
std::vector<std::string> SplitString(const std::string& text, const std::string& separator);

// The text after the last "\" or "/"; the whole path when it has neither or ends with one.
std::u16string generateSecDocName(const std::u16string& path);

// Heap copies for the host, freed with DVFreeWchar and DVFreeChar: `count` units (or bytes)
// copied from `source` (left uninitialised when it is null). Null when count <= 0 or memory
// runs out.
char16_t* DVAllocateWchar(int32_t count, const char16_t* source);
char* DVAllocatechar(int32_t size, const char* source);

#endif  // DVSECDOC_FOUNDATION_TEXT_UTILS_H_
