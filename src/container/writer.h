// The container writer: turns a container core and its encrypted content into a protected
// compound file.
#ifndef DVSECDOC_CONTAINER_WRITER_H_
#define DVSECDOC_CONTAINER_WRITER_H_

#include <cstdint>
#include <string>

#include "dvsecdoc/com.h"

class XTxSecurityDocument;
struct DocMedium;

// Holds the core it writes, without a reference: the caller keeps the core alive while the
// writer works.
class XTxSecurityDocumentWriter {
 public:
  explicit XTxSecurityDocumentWriter(XTxSecurityDocument* core) : core_(core) {}
  XTxSecurityDocumentWriter(const XTxSecurityDocumentWriter&) = delete;
  XTxSecurityDocumentWriter& operator=(const XTxSecurityDocumentWriter&) = delete;

  // The template file of `type`: template directory + "templates/" + the row's template
  // name; the empty text when the directory is empty or the type has no row.
  std::u16string _GetTemplatePath(int32_t type);

  // Writes the core and the encrypted content of `source` (a stream medium) as a protected
  // container of `type` into `destination` (a file path or a storage); see
  // container_writer.h. E_INVALIDARG for an unknown type or a bad medium, E_FAIL or the
  // failing step's HRESULT otherwise; a file destination is replaced only on success.
  HRESULT Export(const DocMedium& source, const DocMedium& destination, int32_t type);

  XTxSecurityDocument* core() const { return core_; }

 private:
  XTxSecurityDocument* core_;
};

#endif  // DVSECDOC_CONTAINER_WRITER_H_
