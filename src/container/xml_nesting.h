// Bounds on the element nesting and the attributes per element of an XML text, measured
// before TinyXML's recursive parser sees the text.
#ifndef DVSECDOC_CONTAINER_XML_NESTING_H_
#define DVSECDOC_CONTAINER_XML_NESTING_H_

#include <cstddef>

// Deepest element nesting the metadata reader accepts.
inline constexpr size_t kMaxXmlNesting = 256;

// True when TinyXML, parsing the `size` bytes at `text`, cannot nest elements deeper than
// `limit`. The scan follows TinyXML's own reading of tags, attribute quotes, comments,
// CDATA sections, declarations and unknown tags, and stops where TinyXML would stop with an
// error; a NUL ends the text. Text in which a UTF-8 lead byte is followed by an ASCII
// byte (which TinyXML may swallow into one character, a NUL included, and read on past
// it), or that holds a character reference "&#" (which TinyXML may stretch over markup),
// is judged by its count of "<" in all `size` bytes.
bool XmlNestingWithin(const char* text, size_t size, size_t limit);

// Most attributes of one element the metadata reader accepts. TinyXML checks each new
// attribute against all earlier ones of its element, so reading takes time in the square
// of their number.
inline constexpr size_t kMaxXmlAttributes = 4096;

// True when no element that TinyXML reads from the `size` bytes at `text` carries more
// than `limit` attributes. Read as XmlNestingWithin reads; text that it judges by its
// count of "<" is judged here by its count of "=" in all `size` bytes.
bool XmlAttributesWithin(const char* text, size_t size, size_t limit);

#endif  // DVSECDOC_CONTAINER_XML_NESTING_H_
