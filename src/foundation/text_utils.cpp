/*
 * Turns numbers into text and back, cuts strings apart, and hands out heap blocks for the host.
 * The string helpers keep no state and return new strings. The block functions pair malloc with
 * free inside the library, so a block is given back to the heap it came from.
 */
#include "foundation/text_utils.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "dvsecdoc/memory.h"
#include "foundation/conversions.h"
#include "foundation/logging.h"

std::string Interger2Char(int64_t value) { return std::to_string(value); }

std::u16string Interger2Widechar(int64_t value) { return AnsiToWide(Interger2Char(value)); }

int64_t Str2Int64Base10(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p < '0' || *p > '9') return 0;
  // Accumulate as a negative number, whose range is one larger than the positive one.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // For "42" the value goes 0, -4, -42 and is negated at the end.
  int64_t value = 0;
  bool clamped = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    if (clamped) continue;
    // True when value * 10 - digit would fall below kMin. With value -922337203685477580 the digit
    // 8 still fits and gives kMin, while 9 clamps.
    if (value < (kMin + digit) / 10) {
      clamped = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (clamped) return negative ? kMin : std::numeric_limits<int64_t>::max();
  // kMin has no positive counterpart, so "9223372036854775808" gives the int64 maximum; negating
  // it would overflow.
  if (!negative) return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
  return value;
}

std::string TrimString(const std::string& text) {
  static const char kBlanks[] = " \n\r\t\v\f";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitString(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  // An empty separator would match at `start` without moving it on, so the whole text becomes the
  // one piece.
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  while (start <= text.size()) {
    const size_t hit = text.find(separator, start);
    const size_t end = hit == std::string::npos ? text.size() : hit;
    // Drops empty pieces: "a,,b," split at "," gives "a" and "b".
    if (end > start) pieces.push_back(text.substr(start, end - start));
    if (hit == std::string::npos) break;
    start = hit + separator.size();
  }
  return pieces;
}

std::u16string generateSecDocName(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos || slash + 1 == path.size()) return path;
  return path.substr(slash + 1);
}

// Copies exactly `count` units and adds no NUL, so `source` must hold that many and the caller
// counts the terminator in.
char16_t* DVAllocateWchar(int32_t count, const char16_t* source) {
  if (count <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(count) * sizeof(char16_t);
  char16_t* block = static_cast<char16_t*>(std::malloc(bytes));
  if (block && source) std::memcpy(block, source, bytes);
  return block;
}

char* DVAllocatechar(int32_t size, const char* source) {
  if (size <= 0) return nullptr;
  char* block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (block && source) std::memcpy(block, source, static_cast<size_t>(size));
  return block;
}

void DVFreeChar(char* buffer) {
  FuncTracer tracer("DVFreeChar", __LINE__);
  std::free(buffer);
}

void DVFreeWchar(char16_t* buffer) {
  FuncTracer tracer("DVFreeWchar", __LINE__);
  std::free(buffer);
}
