// Document kinds: the kind of a file name, and custom kinds that a host registers beside
// the five built-in ones (0 word processing, 1 spreadsheet, 2 presentation, 3 PDF, 4 the
// "jmnimb" kind). The kind table is process-wide: its built-in kinds are safe to look up
// from several threads, also on first use, but register kinds before other threads use
// the library.
#ifndef DVSECDOC_DOC_TYPES_H_
#define DVSECDOC_DOC_TYPES_H_

#include <cstdint>

#include "dvsecdoc/export.h"

// The description of a custom document kind, made by DVCreateSecurityDocumentCustom and
// freed with DVReleasePointer. Every setter returns SDK_SUCCESS (0); a null text counts as the
// empty text.
class IDVSecurityDocumentCustom {
 public:
  virtual ~IDVSecurityDocumentCustom() = default;
  virtual int32_t SetType(int32_t type) = 0;              // the type id; -1 is "none"
  virtual int32_t SetKind(int32_t kind) = 0;              // 0 compound document, 1 PDF
  virtual int32_t AddSuffix(const char16_t* suffix) = 0;  // appended, without the dot
  virtual int32_t SetDefaultSuffix(const char16_t* suffix) = 0;
  virtual int32_t SetContentStreamName(const char16_t* name) = 0;
  virtual int32_t SetTemplateName(const char16_t* name) = 0;  // file under "templates/"
};

// The kind of a path or file name by the text after its last ".": the first kind, in
// ascending type id, that lists that suffix exactly (case matters). -1 for a null or empty
// text, no ".", nothing after the last ".", or no match. Safe from several threads.
DV_API int32_t DVDocTypeFromSuffix(const char16_t* path);

// Makes a description (type -1, kind 0, default suffix "doc", content stream "UserContent",
// template "secdoctemplate.doc", no suffixes) into *out, which the caller frees with
// DVReleasePointer. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null out;
// SDK_OUT_OF_MEMORY (5002) when memory runs out.
DV_API int32_t DVCreateSecurityDocumentCustom(IDVSecurityDocumentCustom** out);

// Adds a copy of the description as a kind of the table; the description stays the
// caller's. SDK_SUCCESS (0) added; SDK_INVALID_ARGUMENT (2) when it is null, not made by
// DVCreateSecurityDocumentCustom, or incomplete (type -1, a kind other than 0 or 1, no
// suffix, an empty default suffix, content stream name or template name);
// SDK_CUSTOM_KIND_REGISTERED (10) when the type id is already in the table;
// SDK_OUT_OF_MEMORY (5002) when the table cannot grow.
DV_API int32_t DVRegistSecurityDocumentCustom(IDVSecurityDocumentCustom* custom);

// Frees a description; null is ignored.
DV_API void DVReleasePointer(IDVSecurityDocumentCustom* custom);

#endif  // DVSECDOC_DOC_TYPES_H_
