#include "container/doc_types.h"

#include <mutex>
#include <new>

#include "container/writer.h"
#include "foundation/logging.h"

namespace {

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

// Filled on first use. A function-local static is initialised once, and callers that
// arrive meanwhile wait for it, so no thread ever sees the table half filled. Running out
// of memory while filling leaves it to be filled by the next call.
DocTypeTable& TableStorage() {
  static DocTypeTable table = [] {
    DocTypeTable rows;
    AddBuiltinRows(rows);
    return rows;
  }();
  return table;
}

// The template folder, with its own lock: hosts may replace it while other threads build
// documents.
struct TemplateDirectory {
  std::mutex lock;
  std::u16string text;
};

TemplateDirectory& TemplateDirectoryStorage() {
  static TemplateDirectory directory;
  return directory;
}

}  // namespace

DocTypeTable& GetDocTypeTable() { return TableStorage(); }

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
    TemplateDirectory& directory_storage = TemplateDirectoryStorage();
    std::lock_guard<std::mutex> hold(directory_storage.lock);
    directory_storage.text.swap(value);  // the old text is freed after the lock is let go
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

std::u16string GetTemplateDirectory() {
  TemplateDirectory& directory = TemplateDirectoryStorage();
  std::lock_guard<std::mutex> hold(directory.lock);
  return directory.text;
}

std::u16string XTxSecurityDocumentWriter::_GetTemplatePath(int32_t type) {
  FuncTracer tracer("XTxSecurityDocumentWriter::_GetTemplatePath", __LINE__);
  try {
    const std::u16string directory = GetTemplateDirectory();
    const DocTypeInfo* row = FindDocTypeInfo(type);
    if (directory.empty() || !row) return std::u16string();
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
