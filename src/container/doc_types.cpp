/*
 * Maps numeric document types to the names a container needs: suffixes, content stream and
 * template file. The table and the template folder are process-wide state in function-local
 * statics, and one accessor fills in the built-in rows on first use. Lookups by type, by path
 * suffix and for a template path go through that accessor, so they also see rows a host has
 * registered. A template path can be built only after the folder has been set.
 */
#include "container/doc_types.h"

#include <new>

#include "container/writer.h"
#include "foundation/logging.h"

namespace {

// Set at load; the first use of the table clears it and adds the built-in rows.
bool g_builtin_rows_missing = true;

DocTypeTable& TableStorage() {
  static DocTypeTable table;
  return table;
}

std::u16string& TemplateDirectoryStorage() {
  static std::u16string directory;
  return directory;
}

void AddRow(DocTypeTable& table, int32_t type, int32_t kind, const char16_t* default_suffix,
            const char16_t* content_stream, const char16_t* template_name,
            std::initializer_list<const char16_t*> suffixes) {
  // Indexing creates the row when it is absent; each field is then assigned, so an existing row of
  // that type would be overwritten.
  DocTypeInfo& row = table[type];
  row.type = type;
  row.kind = kind;
  row.default_suffix = default_suffix;
  row.content_stream_name = content_stream;
  row.template_name = template_name;
  row.suffixes.assign(suffixes.begin(), suffixes.end());
}

void AddBuiltinRows(DocTypeTable& table) {
  AddRow(table, kDocTypeWord, 0, u"doc", u"NimbContent", u"secdoctemplate.doc",
         {u"nimb", u"nimbt", u"doc", u"dot", u"docx", u"dotx", u"docm", u"dotm"});
  AddRow(table, kDocTypePowerPoint, 0, u"ppt", u"NimbContent", u"secdoctemplate.ppt",
         {u"nimd", u"nimdt", u"ppt", u"pot", u"pps", u"pptx", u"pptm", u"potx", u"potm", u"ppsx",
          u"ppsm"});
  AddRow(table, kDocTypeExcel, 0, u"xls", u"NimbContent", u"secdoctemplate.xls",
         {u"nimc", u"nimct", u"xls", u"xlt", u"xlsx", u"xlsm", u"xltx", u"xltm"});
  AddRow(table, kDocTypePdf, 1, u"pdf", u"NimbPdfContent", u"secdoctemplate.pdf", {u"pdf"});
  AddRow(table, kDocTypeJmNimb, 0, u"jmnimb", u"JmNimbContent", u"jmnimbdoctemplate.doc",
         {u"jmnimb"});
}

}  // namespace

DocTypeTable& GetDocTypeTable() {
  DocTypeTable& table = TableStorage();
  if (g_builtin_rows_missing) {
    g_builtin_rows_missing = false;
    AddBuiltinRows(table);
  }
  return table;
}

const DocTypeInfo* FindDocTypeInfo(int32_t type) {
  const DocTypeTable& table = GetDocTypeTable();
  auto it = table.find(type);
  return it == table.end() ? nullptr : &it->second;
}

HRESULT SetTemplateDirectory(const char16_t* directory) {
  FuncTracer tracer("SetTemplateDirectory", __LINE__);
  if (!directory) return E_FAIL;
  try {
    std::u16string value(directory);
    // An empty folder stays empty, so that writing a container later fails cleanly
    // instead of looking for "/templates/" at the top of the file system.
    if (!value.empty() && value.back() != u'/' && value.back() != u'\\') value += u'/';
    // The new text is complete before the swap, so running out of memory while building it leaves
    // the old folder in place.
    TemplateDirectoryStorage().swap(value);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

const std::u16string& GetTemplateDirectory() { return TemplateDirectoryStorage(); }

std::u16string XTxSecurityDocumentWriter::_GetTemplatePath(int32_t type) {
  FuncTracer tracer("XTxSecurityDocumentWriter::_GetTemplatePath", __LINE__);
  try {
    const std::u16string& directory = GetTemplateDirectory();
    const DocTypeInfo* row = FindDocTypeInfo(type);
    if (directory.empty() || !row) return std::u16string();
    // With the folder "/opt/app/" and type 3 this gives "/opt/app/templates/secdoctemplate.pdf";
    // the stored folder already ends in a separator.
    return directory + u"templates/" + row->template_name;
  } catch (const std::bad_alloc&) {
    return std::u16string();  // the writer then fails as without a template
  }
}

int32_t DVDocTypeFromSuffix(const char16_t* path) {
  FuncTracer tracer("DVDocTypeFromSuffix", __LINE__);
  if (!path || !*path) return kDocTypeNone;
  std::u16string_view text(path);
  size_t dot = text.rfind(u'.');
  // A name without a dot, or one that ends in it such as "report.", has no suffix to look up.
  if (dot == std::u16string_view::npos || dot + 1 == text.size()) return kDocTypeNone;
  std::u16string_view suffix = text.substr(dot + 1);
  try {
    // Rows come in ascending type id, so the lowest id wins when two kinds share a suffix. The
    // match is exact: "a.docx" gives 0, while "a.DOCX" matches no built-in row.
    for (const auto& entry : GetDocTypeTable()) {
      for (const std::u16string& candidate : entry.second.suffixes) {
        if (candidate == suffix) return entry.first;
      }
    }
  } catch (const std::bad_alloc&) {
    // Filling the built-in rows ran out of memory: no kind can be told.
  }
  return kDocTypeNone;
}
