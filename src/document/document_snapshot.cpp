#include "document/document_snapshot.h"

#include <openssl/crypto.h>

#include <exception>
#include <utility>

#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "document/crypt_dispatch.h"
#include "document/mark_data.h"
#include "foundation/fast_stream.h"
#include "platform/bstr.h"

namespace dv {

namespace {

constexpr const char16_t* kTicketNames[] = {kOnlineTicketName, kOfflineTicketName,
                                            kGoldenKeyTicketName};

std::u16string TextOrEmpty(const char16_t* text) { return text ? text : u""; }

// The write generation of an in-memory stream's content; 0 for any other stream.
uint64_t WriteGeneration(IStream* stream) {
  const xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(stream);
  return fast ? fast->generation() : 0;
}

}  // namespace

AttributeSnapshot::AttributeSnapshot(XTxSecurityDocument* core, std::vector<const char16_t*> names)
    : core_(core), names_(std::move(names)) {
  for (const char16_t* name : names_) saved_.push_back(Read(name));
}

void AttributeSnapshot::Restore() {
  for (size_t i = 0; i < saved_.size(); ++i) {
    const Value now = Read(names_[i]);
    if (now.present && (!saved_[i].present || now.text != saved_[i].text)) {
      core_->SetMetaAttribute(names_[i], saved_[i].text.c_str());
    }
  }
}

AttributeSnapshot::Value AttributeSnapshot::Read(const char16_t* name) const {
  ScopedBstr value;
  Value result;
  result.present = SUCCEEDED(core_->GetMetaAttribute(name, value.Put())) && value.Get();
  result.text = value.Str();
  return result;
}

std::vector<const char16_t*> CryptTypeAttributeNames() {
  return {kCryptTypeAttribute, kCryptTypeOfOutwardAttribute, kCryptModeAttribute};
}

DocumentSnapshot::DocumentSnapshot(DVSecurityDocument* document, const DocumentSnapshotScope& scope)
    : document_(document), online_(scope.online), identity_(scope.identity) {
  document->GetCipherStream(cipher_.Put(), encryption_info_.Put());
  signature_kept_ = document->KeptCipherSignature(&signature_);
  if (signature_kept_) signature_generation_ = WriteGeneration(cipher_.Get());
  key_ = TextOrEmpty(document->SecretKey());
  if (online_) {
    online_->GetEncryptionInfo(transform_info_.Put());
    online_->GetSecurityTicket(security_ticket_.Put());
    online_->GetOutwardInfo(outward_info_.Put());
    online_->GetOfflineTicket(offline_ticket_.Put());
    online_->GetGoldenKeyTicket(golden_key_ticket_.Put());
  }
  if (identity_) {
    guid_ = TextOrEmpty(document->GUID());
    doc_id_ = document->DocID();
    for (const char16_t* name : kTicketNames)
      tickets_.push_back(TextOrEmpty(document->Ticket(name)));
  }
  std::vector<const char16_t*> names = CryptTypeAttributeNames();
  names.insert(names.end(), scope.extra_attributes.begin(), scope.extra_attributes.end());
  attributes_ = AttributeSnapshot(document->GetCore(), std::move(names));
}

DocumentSnapshot::~DocumentSnapshot() {
  if (!kept_) Restore();
  OPENSSL_cleanse(key_.data(), key_.size() * sizeof(char16_t));
}

void DocumentSnapshot::Restore() noexcept {
  try {
    if (online_) RestoreTransformTickets();
    const bool unchanged =
        signature_kept_ && WriteGeneration(cipher_.Get()) == signature_generation_;
    document_->SetCipherStream(cipher_.Get(), encryption_info_.Get(),
                               unchanged ? &signature_ : nullptr);
    if (online_ && transform_info_) online_->SetEncryptionInfo(transform_info_.Get());
    document_->SetSecretKey(key_.c_str());
    if (identity_) RestoreIdentity();
    attributes_.Restore();
  } catch (const std::exception&) {
    // Memory ran out while comparing texts: the rest stays as it is.
  }
}

void DocumentSnapshot::RestoreTransformTickets() {
  // The setters keep a part when given none, so the parts are cleared first.
  online_->ClearTickets();
  if (security_ticket_) online_->SetSecurityTicket(security_ticket_.Get());
  if (outward_info_) online_->SetOutwardInfo(outward_info_.Get());
  if (offline_ticket_) online_->SetOfflineTicket(offline_ticket_.Get());
  if (golden_key_ticket_) online_->SetGoldenKeyTicket(golden_key_ticket_.Get());
}

void DocumentSnapshot::RestoreIdentity() {
  for (size_t i = 0; i < tickets_.size(); ++i) {
    const std::u16string now = TextOrEmpty(document_->Ticket(kTicketNames[i]));
    if (!tickets_[i].empty() && now != tickets_[i]) {
      document_->SetTicket(kTicketNames[i], tickets_[i].c_str());
    }
  }
  if (!guid_.empty() && guid_ != TextOrEmpty(document_->GUID())) document_->SetGUID(guid_.c_str());
  if (doc_id_ != document_->DocID()) document_->SetDocID(doc_id_);
}

}  // namespace dv
