// The exports that replace a document's content: the new content is encrypted under a new
// key by the document pipeline, then the document is saved on the server, which issues its
// new tickets. They sit in the server layer because they drive both the pipeline and the
// online document operations.
//
// A failed update leaves the handle as it was: content, key, tickets and recorded ciphers
// are put back, so that a host exporting the handle afterwards writes the document the
// server still knows rather than content under a key the server never saved.
#include <string>

#include "container/doc_medium.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container/storage_helpers.h"
#include "document/document_pipeline.h"
#include "document/document_snapshot.h"
#include "document/export_guard.h"
#include "dvsecdoc/documents.h"
#include "foundation/error_codes.h"
#include "foundation/logging.h"
#include "platform/com_ptr.h"
#include "server/online_documents.h"

namespace {

std::u16string TextOrEmpty(const char16_t* text) { return text ? text : u""; }

// The update after its argument checks; the signatures and ticket cipher of the content
// being replaced go to the server with the save.
SDKErrorCode UpdateDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                            IStream* plain, IDVDocumentPermissions* permissions) {
  if (!document->GetCore())
    return LogErrorCode("DVUpdateDocumentFromStreamEx", __LINE__, SDK_INVALID_ARGUMENT);
  // What an update changes on the handle, put back unless the server saved the document.
  dv::DocumentSnapshotScope scope;
  scope.identity = true;
  scope.extra_attributes = {kTicketCipherAttribute, kGoldenKeyCipherAttribute};
  dv::DocumentSnapshot rollback(document, scope);
  const std::u16string old_signature = TextOrEmpty(document->CipherSignature());
  const std::u16string old_ext_signature = TextOrEmpty(document->ExtraDataSign());
  const std::u16string old_ticket_cipher = document->GetExtAttribute(kTicketCipherAttribute);
  SDKErrorCode code = UpdateTicketEncryptType(connection, document);
  if (code != SDK_SUCCESS) return code;
  code = _UpdateDocument(document, plain, std::string());
  if (code != SDK_SUCCESS) return code;
  code =
      DVUpdateOnlineDoc(connection, document, Json::Value(), old_signature.c_str(),
                        old_ext_signature.c_str(), old_ticket_cipher.c_str(), permissions, nullptr);
  if (code == SDK_SUCCESS) rollback.Keep();
  return code;
}

}  // namespace

SDKErrorCode DVUpdateDocumentFromFile(void* connection, void* document, const char16_t* path) {
  FuncTracer tracer("DVUpdateDocumentFromFile", __LINE__);
  return DVUpdateDocumentFromFileEx(connection, document, path, nullptr);
}

SDKErrorCode DVUpdateDocumentFromFileEx(void* connection, void* document, const char16_t* path,
                                        IDVDocumentPermissions* permissions) {
  static const char kName[] = "DVUpdateDocumentFromFileEx";
  FuncTracer tracer(kName, __LINE__);
  if (!connection || !document || !path) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    dv::ComPtr<IStream> plain;
    const HRESULT hr = OpenStreamFromMedium(DocMedium::OfPath(path), plain.Put());
    if (FAILED(hr)) return LogErrorCode(kName, __LINE__, HResult2ErrorCode(hr));
    return DVUpdateDocumentFromStreamEx(connection, document, plain.Get(), permissions);
  });
}

SDKErrorCode DVUpdateDocumentFromStream(void* connection, void* document, IStream* plain) {
  FuncTracer tracer("DVUpdateDocumentFromStream", __LINE__);
  return DVUpdateDocumentFromStreamEx(connection, document, plain, nullptr);
}

SDKErrorCode DVUpdateDocumentFromStreamEx(void* connection, void* document, IStream* plain,
                                          IDVDocumentPermissions* permissions) {
  static const char kName[] = "DVUpdateDocumentFromStreamEx";
  FuncTracer tracer(kName, __LINE__);
  if (!connection || !document || !plain) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  return dv::GuardExport(kName, [&]() {
    return UpdateDocument(static_cast<IDVServerConnect*>(connection),
                          static_cast<DVSecurityDocument*>(document), plain, permissions);
  });
}
