#include "container/xml_nesting.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// As TinyXML tells blanks: by the current locale, so that a locale in which a byte above
// 127 is a blank is read the same way here.
bool IsSpace(unsigned char c) { return std::isspace(c) != 0; }
bool IsNameStart(unsigned char c) { return c >= 127 || std::isalpha(c) || c == '_'; }
bool IsNameChar(unsigned char c) {
  return c >= 127 || std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool IsByteOrderMarkLike(const unsigned char* p, size_t left) {
  return left >= 3 && p[0] == 0xEF &&
         ((p[1] == 0xBB && p[2] == 0xBF) || (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)));
}

// Whether the byte-wise scan below reads the text as TinyXML does in each of its encoding
// modes. TinyXML reads text and quoted values a UTF-8 character at a time, taking the
// length from the lead byte: when such a character would cover an ASCII byte, markup can
// hide inside it. In UTF-8 mode it also passes over three byte-order-mark-like sequences
// as blanks. Either makes the reading depend on the mode. A character reference ("&#")
// in text or a quoted value runs to the next ";" and is accepted when only digits stand
// between that ";" and the last "x" (or "#") before it, so "&#</a>#;" hides end tags and
// quotes alike. In all these cases only a count of every "<" is a safe bound.
bool ByteScanIsExact(const unsigned char* p, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (IsByteOrderMarkLike(p + i, size - i)) return false;
    if (p[i] == '&' && i + 1 < size && p[i + 1] == '#') return false;
    size_t length = p[i] >= 0xF0 ? 4 : p[i] >= 0xE0 ? 3 : p[i] >= 0xC0 ? 2 : 1;
    for (size_t k = 1; k < length && i + k < size; ++k) {
      if (p[i + k] < 0x80) return false;
    }
  }
  return true;
}

class Scanner {
 public:
  // `attribute_limit` ends the scan early once one start tag carries more attributes.
  Scanner(const unsigned char* p, size_t size, size_t attribute_limit = SIZE_MAX)
      : p_(p), size_(size), attribute_limit_(attribute_limit) {}

  // The deepest nesting TinyXML can reach; stops early once past `limit`.
  size_t MaxDepth(size_t limit) {
    size_t depth = 0, deepest = 0;
    while (pos_ < size_ && deepest <= limit && most_attributes_ <= attribute_limit_) {
      if (p_[pos_] != '<') {
        ++pos_;
      } else if (At("</")) {
        if (depth > 0) --depth;
        if (!SkipPast(">")) break;
      } else if (AtIgnoringCase("<?xml")) {
        if (!SkipDeclaration()) break;
      } else if (At("<!--")) {
        pos_ += 4;
        if (!SkipPast("-->")) break;
      } else if (At("<![CDATA[")) {
        pos_ += 9;
        if (!SkipPast("]]>")) break;
      } else if (pos_ + 1 < size_ && IsNameStart(p_[pos_ + 1])) {
        // Every start tag becomes an element one level down, also an empty one and one
        // whose attributes fail to parse (TinyXML links it before giving up).
        if (depth + 1 > deepest) deepest = depth + 1;
        int opened = SkipStartTag();
        if (opened < 0) break;
        depth += static_cast<size_t>(opened);
      } else if (!SkipPast(">")) {
        break;  // an unknown tag runs to the next ">"
      }
    }
    return deepest;
  }

  // The most attributes that one start tag seen by MaxDepth carries.
  size_t most_attributes() const { return most_attributes_; }

 private:
  bool At(const char* s) const {
    size_t n = std::strlen(s);
    return size_ - pos_ >= n && std::memcmp(p_ + pos_, s, n) == 0;
  }
  bool AtIgnoringCase(const char* s) const {
    size_t n = std::strlen(s);
    if (size_ - pos_ < n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (std::tolower(p_[pos_ + i]) != s[i]) return false;
    }
    return true;
  }
  // Moves past the next `s`; false when it does not occur.
  bool SkipPast(const char* s) {
    size_t n = std::strlen(s);
    for (; size_ - pos_ >= n; ++pos_) {
      if (std::memcmp(p_ + pos_, s, n) == 0) {
        pos_ += n;
        return true;
      }
    }
    pos_ = size_;
    return false;
  }
  void SkipSpace() {
    while (pos_ < size_ && IsSpace(p_[pos_])) ++pos_;
  }
  bool SkipName() {
    if (pos_ >= size_ || !IsNameStart(p_[pos_])) return false;
    while (pos_ < size_ && IsNameChar(p_[pos_])) ++pos_;
    return true;
  }
  // name, blanks, "=", blanks, then a quoted or bare value; false where TinyXML fails.
  bool SkipAttribute() {
    if (!SkipName()) return false;
    SkipSpace();
    if (pos_ >= size_ || p_[pos_] != '=') return false;
    ++pos_;
    SkipSpace();
    if (pos_ >= size_) return false;
    unsigned char quote = p_[pos_];
    if (quote == '"' || quote == '\'') {
      const void* end = std::memchr(p_ + pos_ + 1, quote, size_ - pos_ - 1);
      if (!end) return false;
      pos_ = static_cast<size_t>(static_cast<const unsigned char*>(end) - p_) + 1;
      return true;
    }
    while (pos_ < size_ && !IsSpace(p_[pos_]) && p_[pos_] != '/' && p_[pos_] != '>') {
      if (p_[pos_] == '"' || p_[pos_] == '\'') return false;
      ++pos_;
    }
    return true;
  }
  // After "<name": 1 for a start tag, 0 for an empty-element tag, -1 where TinyXML fails.
  int SkipStartTag() {
    ++pos_;
    SkipName();
    for (size_t attributes = 0;; ++attributes) {
      if (attributes > most_attributes_) most_attributes_ = attributes;
      SkipSpace();
      if (pos_ >= size_) return -1;
      if (p_[pos_] == '/') {
        if (pos_ + 1 >= size_ || p_[pos_ + 1] != '>') return -1;
        pos_ += 2;
        return 0;
      }
      if (p_[pos_] == '>') {
        ++pos_;
        return 1;
      }
      if (!SkipAttribute()) return -1;
    }
  }
  // "<?xml" up to ">": version, encoding and standalone are read as attributes, anything
  // else is passed over up to a blank or ">".
  bool SkipDeclaration() {
    pos_ += 5;
    while (pos_ < size_) {
      if (p_[pos_] == '>') {
        ++pos_;
        return true;
      }
      SkipSpace();
      if (AtIgnoringCase("version") || AtIgnoringCase("encoding") || AtIgnoringCase("standalone")) {
        if (!SkipAttribute()) return false;
      } else {
        while (pos_ < size_ && p_[pos_] != '>' && !IsSpace(p_[pos_])) ++pos_;
      }
    }
    return false;
  }

  const unsigned char* p_;
  size_t size_;
  size_t attribute_limit_;
  size_t pos_ = 0;
  size_t most_attributes_ = 0;
};

// The text as TinyXML starts reading it: past a leading byte-order mark, which sets UTF-8
// and is passed over.
void SkipLeadingByteOrderMark(const unsigned char** p, size_t* size) {
  if (IsByteOrderMarkLike(*p, *size) && (*p)[1] == 0xBB) {
    *p += 3;
    *size -= 3;
  }
}

// Whether at most `limit` bytes of the `size` at `p` equal `byte`.
bool CountWithin(const unsigned char* p, size_t size, unsigned char byte, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) {
    if (p[i] == byte && ++count > limit) return false;
  }
  return true;
}

// The length up to the first NUL.
size_t UpToNul(const unsigned char* p, size_t size) {
  const void* nul = std::memchr(p, 0, size);
  return nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : size;
}

}  // namespace

bool XmlNestingWithin(const char* text, size_t size, size_t limit) {
  if (!text) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  SkipLeadingByteOrderMark(&p, &size);
  // Judged on every byte, also past a NUL: a lead byte just before a NUL makes TinyXML
  // step over it and read on. Every element starts at a "<" of its own.
  if (!ByteScanIsExact(p, size)) return CountWithin(p, size, '<', limit);
  return Scanner(p, UpToNul(p, size)).MaxDepth(limit) <= limit;
}

bool XmlAttributesWithin(const char* text, size_t size, size_t limit) {
  if (!text) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  SkipLeadingByteOrderMark(&p, &size);
  // Every attribute that TinyXML reads takes an "=" of its own.
  if (!ByteScanIsExact(p, size)) return CountWithin(p, size, '=', limit);
  Scanner scanner(p, UpToNul(p, size), limit);
  scanner.MaxDepth(SIZE_MAX);
  return scanner.most_attributes() <= limit;
}
