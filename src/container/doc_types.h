// The process-wide document-type table, the template directory and template paths.
#ifndef DVSECDOC_CONTAINER_DOC_TYPES_H_
#define DVSECDOC_CONTAINER_DOC_TYPES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "dvsecdoc/doc_types.h"

// -1 none, 0 word processing, 1 spreadsheet, 2 presentation, 3 PDF, 4 "jmnimb"; others
// come from registration.
typedef int32_t DocType;

inline constexpr DocType kDocTypeNone = -1;
inline constexpr DocType kDocTypeWord = 0;
inline constexpr DocType kDocTypeExcel = 1;
inline constexpr DocType kDocTypePowerPoint = 2;
inline constexpr DocType kDocTypePdf = 3;
inline constexpr DocType kDocTypeJmNimb = 4;

// One row of the table.
struct DocTypeInfo {
  int32_t type = kDocTypeNone;
  int32_t kind = 0;  // 0 compound-document kinds, 1 PDF
  std::u16string default_suffix;
  std::u16string content_stream_name;    // the content stream of the container
  std::u16string template_name;          // file name under "templates/"
  std::vector<std::u16string> suffixes;  // without the dot, in order
};

typedef std::map<int32_t, DocTypeInfo> DocTypeTable;

// The table in ascending type id, with the five built-in rows added on first use; that
// first fill is safe from any number of threads at once. Rows are only ever added, by
// DVRegistSecurityDocumentCustom, which is not synchronised with readers. Throws
// std::bad_alloc when the first fill runs out of memory (the next call fills it).
DocTypeTable& GetDocTypeTable();

// The row of `type`, or null. The row lives until the process ends.
const DocTypeInfo* FindDocTypeInfo(int32_t type);

// The folder that holds "templates/". Null gives E_FAIL and keeps the folder; otherwise
// the folder becomes `directory`, with "/" appended unless it ends in "/" or "\"; an empty
// text stays empty (no template can then be found). S_OK; E_OUTOFMEMORY. Safe to call
// from several threads, also while others read the folder.
HRESULT SetTemplateDirectory(const char16_t* directory);
// A copy of the folder, taken under its lock. Throws std::bad_alloc.
std::u16string GetTemplateDirectory();

#endif  // DVSECDOC_CONTAINER_DOC_TYPES_H_
