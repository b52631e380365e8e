// The exports that replace a document's content: the new content is encrypted under a new
// key by the document pipeline, then the document is saved on the server, which issues its
// new tickets. They sit in the server layer because they drive both the pipeline and the
// online document operations.
//
// A failed update leaves the handle as it was: content, key, tickets and recorded ciphers
// are put back, so that a host exporting the handle afterwards writes the document the
// server still knows rather than content under a key the server never saved.
#include <openssl/crypto.h>

#include <exception>
#include <string>
#include <vector>

#include "container/doc_medium.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container/storage_helpers.h"
#include "document/crypt_dispatch.h"
#include "document/document_pipeline.h"
#include "document/export_guard.h"
#include "document/mark_data.h"
#include "dvsecdoc/documents.h"
#include "foundation/error_codes.h"
#include "foundation/logging.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "server/online_documents.h"

namespace {

std::u16string TextOrEmpty(const char16_t* text) { return text ? text : u""; }

// What an update changes on the handle, as it stood before. Unless Keep() is called, the
// destructor puts it back. A ticket or GUID the handle did not have before cannot be
// removed and stays.
class UpdateRollback {
 public:
  // May throw std::bad_alloc, before anything has changed.
  explicit UpdateRollback(DVSecurityDocument* document) : document_(document) {
    document->GetCipherStream(cipher_.Put(), encryption_info_.Put());
    key_ = TextOrEmpty(document->SecretKey());
    guid_ = document->GUID();
    doc_id_ = document->DocID();
    for (const char16_t* name : kTicketNames)
      tickets_.push_back(TextOrEmpty(document->Ticket(name)));
    for (const char16_t* name : kAttributeNames) attributes_.push_back(ReadAttribute(name));
  }
  ~UpdateRollback() {
    if (!kept_) Restore();
    OPENSSL_cleanse(key_.data(), key_.size() * sizeof(char16_t));
  }
  UpdateRollback(const UpdateRollback&) = delete;
  UpdateRollback& operator=(const UpdateRollback&) = delete;

  void Keep() { kept_ = true; }

 private:
  struct Attribute {
    bool present = false;
    std::u16string text;
  };
  static constexpr const char16_t* kTicketNames[] = {kOnlineTicketName, kOfflineTicketName,
                                                     kGoldenKeyTicketName};
  static constexpr const char16_t* kAttributeNames[] = {
      kCryptTypeAttribute, kCryptTypeOfOutwardAttribute, kCryptModeAttribute,
      kTicketCipherAttribute, kGoldenKeyCipherAttribute};

  Attribute ReadAttribute(const char16_t* name) {
    dv::ScopedBstr value;
    Attribute attribute;
    attribute.present =
        SUCCEEDED(document_->GetCore()->GetMetaAttribute(name, value.Put())) && value.Get();
    attribute.text = value.Str();
    return attribute;
  }

  void Restore() noexcept {
    try {
      document_->SetCipherStream(cipher_.Get(), encryption_info_.Get());
      document_->SetSecretKey(key_.c_str());
      for (size_t i = 0; i < tickets_.size(); ++i) {
        const std::u16string now = TextOrEmpty(document_->Ticket(kTicketNames[i]));
        if (!tickets_[i].empty() && now != tickets_[i]) {
          document_->SetTicket(kTicketNames[i], tickets_[i].c_str());
        }
      }
      if (!guid_.empty() && guid_ != document_->GUID()) document_->SetGUID(guid_.c_str());
      if (doc_id_ != document_->DocID()) document_->SetDocID(doc_id_);
      for (size_t i = 0; i < attributes_.size(); ++i) RestoreAttribute(i);
    } catch (const std::exception&) {
      // Memory ran out while comparing texts: the rest stays as it is.
    }
  }

  void RestoreAttribute(size_t i) {
    const Attribute now = ReadAttribute(kAttributeNames[i]);
    const Attribute& before = attributes_[i];
    // An attribute cannot be removed; an empty one reads like an absent one.
    if (now.present && (!before.present || now.text != before.text)) {
      document_->GetCore()->SetMetaAttribute(kAttributeNames[i], before.text.c_str());
    }
  }

  DVSecurityDocument* document_;
  bool kept_ = false;
  dv::ComPtr<IStream> cipher_;
  dv::ComPtr<IStream> encryption_info_;
  std::u16string key_;
  std::u16string guid_;
  int64_t doc_id_ = 0;
  std::vector<std::u16string> tickets_;
  std::vector<Attribute> attributes_;
};

// The update after its argument checks; the signatures and ticket cipher of the content
// being replaced go to the server with the save.
SDKErrorCode UpdateDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                            IStream* plain, IDVDocumentPermissions* permissions) {
  if (!document->GetCore())
    return LogErrorCode("DVUpdateDocumentFromStreamEx", __LINE__, SDK_INVALID_ARGUMENT);
  UpdateRollback rollback(document);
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
