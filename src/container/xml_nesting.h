// A bound on the element nesting of an XML text, measured before TinyXML's recursive
// parser sees the text.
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
// it) is judged by its count of "<" in all `size` bytes.
bool XmlNestingWithin(const char* text, size_t size, size_t limit);

#endif  // DVSECDOC_CONTAINER_XML_NESTING_H_
