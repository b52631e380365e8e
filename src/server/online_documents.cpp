#include "server/online_documents.h"

#include <exception>
#include <string>

#include "container/doc_types.h"
#include "container/rights_json.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "document/export_guard.h"
#include "document/mark_data.h"
#include "document/mark_rules.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "server/online_server.h"
#include "server/server_api.h"
#include "server/server_connection.h"

namespace {

// Evaluates the expression once and returns a failure from the nearest function. Inside the
// lambdas below that is the lambda, so the code still passes through GuardExport.
#define DV_RETURN_IF_FAILED(expr)                 \
  do {                                            \
    const SDKErrorCode dv_code_ = (expr);         \
    if (dv_code_ != SDK_SUCCESS) return dv_code_; \
  } while (false)

// The UTF-16 form of a string member that holds valid UTF-8; false otherwise.
bool ReadText(const Json::Value* value, std::u16string* out) {
  if (!value || !value->isString()) return false;
  const std::string text = value->asString();
  std::u16string wide = Utf8ToWide(text);
  // An empty result from a non-empty text is taken as a failed conversion, while an empty member
  // is a valid empty text. On failure the output keeps its old value.
  if (wide.empty() && !text.empty()) return false;
  out->swap(wide);
  return true;
}

// A text without a NUL, at which the handle's texts end, so that none is kept cut short.
bool ReadTextWithoutNul(const Json::Value* value, std::u16string* out) {
  return ReadText(value, out) && out->find(u'\0') == std::u16string::npos;
}

// A text the handle keeps as it is: not empty and without a NUL, so that no key, ticket or
// GUID is stored cut short.
bool ReadStorableText(const Json::Value* value, std::u16string* out) {
  return ReadTextWithoutNul(value, out) && !out->empty();
}

SDKErrorCode ReadRequiredText(const Json::Value& answer, const char* key, std::u16string* out) {
  return ReadStorableText(dv::JsonMember(answer, key), out) ? SDK_SUCCESS
                                                            : SDK_MALFORMED_SERVER_ANSWER;
}

SDKErrorCode ReadRequiredInt64(const Json::Value& answer, const char* key, int64_t* out) {
  return dv::JsonInt64(dv::JsonMember(answer, key), out) ? SDK_SUCCESS
                                                         : SDK_MALFORMED_SERVER_ANSWER;
}

// Nothing is written to the handle unless the member is a storable text, so a bad answer cannot
// replace the ticket already there.
SDKErrorCode StoreRequiredTicket(const Json::Value& answer, const char* key, const char16_t* name,
                                 DVSecurityDocument* document) {
  std::u16string text;
  DV_RETURN_IF_FAILED(ReadRequiredText(answer, key, &text));
  return document->SetTicket(name, text.c_str());
}

// An optional ticket is stored when the handle can keep it as it is; anything else is
// skipped.
SDKErrorCode StoreOptionalTicket(const Json::Value& answer, const char* key, const char16_t* name,
                                 DVSecurityDocument* document) {
  std::u16string text;
  // Skipping leaves a ticket of that name already in the handle in place; it is not cleared. A
  // failure of SetTicket itself is still returned.
  if (!ReadStorableText(dv::JsonMember(answer, key), &text)) return SDK_SUCCESS;
  return document->SetTicket(name, text.c_str());
}

// JSON text of a handle text; null is the empty text.
std::string Utf8(const char16_t* text) { return WideToUtf8(text ? text : u""); }

// The first body of a request: a copy of the extra JSON, made an object; false for an
// extra JSON that is neither null nor an object.
bool StartBody(const Json::Value& extra, Json::Value* body) {
  // Callers add their own members after this call, so a member of the extra JSON with the same
  // name, such as "docname", is overwritten, and the others go out unchanged.
  if (!extra.isNull() && !extra.isObject()) return false;
  *body = extra.isObject() ? extra : Json::Value(Json::objectValue);
  return true;
}

// The connection with a server for a document request, with *body its first form; null
// when the connection has no server, the document is missing or has no core, or the extra
// JSON is neither null nor an object.
DVWindowsOnlineServerConnect* StartDocumentRequest(IDVServerConnect* connection,
                                                   DVSecurityDocument* document,
                                                   const Json::Value& extra, Json::Value* body) {
  DVWindowsOnlineServerConnect* connect = dv::ConnectionWithServer(connection);
  if (!connect || !document || !document->GetCore() || !StartBody(extra, body)) return nullptr;
  return connect;
}

// Sends a document request on the connection's server with its session and the
// document's server id.
SDKErrorCode SendDocumentRequest(DVWindowsOnlineServerConnect* connect,
                                 DVSecurityDocument* document, const Json::Value& body,
                                 ServerAPI* request) {
  request->SetBody(body);
  // Kept in a local so that the pointer from c_str() stays valid for the whole Execute call.
  const std::u16string server_id = GetDocServerId(document);
  return connect->GetServer()->Execute(connect->GetSessionId(), server_id.c_str(), request);
}

}  // namespace

namespace dv {

void ReadTicketCiphers(const Json::Value& versions, std::u16string* ticket_cipher,
                       std::u16string* goldenkey_cipher) {
  // A name holding a NUL counts as missing.
  if (!ReadTextWithoutNul(JsonMember(versions, "encrypt_method"), ticket_cipher)) {
    *ticket_cipher = u"aes";
  }
  if (!ReadTextWithoutNul(JsonMember(versions, "goldenkey_encrypt_method"), goldenkey_cipher)) {
    *goldenkey_cipher = u"rsa";
  }
}

SDKErrorCode AddMarkFields(const Json::Value& data, Json::Value* target) {
  if (!target || (!target->isNull() && !target->isObject())) return SDK_INVALID_ARGUMENT;
  if (!data.isObject()) return SDK_SUCCESS;
  const Json::Value* guid = JsonMember(data, "_mbguid");
  (*target)["docmbguid"] = guid ? *guid : Json::Value("");
  const Json::Value* current = JsonMember(data, "_curMBData");
  if (!current || !current->isObject()) return SDK_INVALID_ARGUMENT;
  int32_t status = 0;
  if (!ReadLooseInt32(JsonMember(*current, "_status"), &status)) return SDK_INVALID_ARGUMENT;
  (*target)["docmbstatus"] = status;
  (*target)["docmbissued"] = IsDocMBIssued(data);
  const Json::Value* level_item = JsonMember(*current, "_levelItem");
  if (!level_item || !level_item->isObject()) return SDK_INVALID_ARGUMENT;
  const Json::Value* level = JsonMember(*level_item, "_level");
  (*target)["docmblevel"] = level ? *level : Json::Value("");
  return SDK_SUCCESS;
}

// Shared by create and save. Members are stored one after another with no rollback: an answer that
// lacks only "docid" gives SDK_MALFORMED_SERVER_ANSWER after the tickets and the GUID have already
// been replaced.
SDKErrorCode StoreTicketsAnswer(const Json::Value& answer, DVSecurityDocument* document) {
  DV_RETURN_IF_FAILED(StoreRequiredTicket(answer, "docencdata", kOnlineTicketName, document));
  DV_RETURN_IF_FAILED(
      StoreOptionalTicket(answer, "offlinedocencdata", kOfflineTicketName, document));
  DV_RETURN_IF_FAILED(
      StoreOptionalTicket(answer, "goldenkeyencdata", kGoldenKeyTicketName, document));
  std::u16string guid;
  DV_RETURN_IF_FAILED(ReadRequiredText(answer, "docguid", &guid));
  DV_RETURN_IF_FAILED(document->SetGUID(guid.c_str()));
  int64_t docid = 0;
  DV_RETURN_IF_FAILED(ReadRequiredInt64(answer, "docid", &docid));
  return document->SetDocID(docid);
}

// Stores key, document id, creator and rights in that order, stopping at the first failure and
// keeping what was stored before it. The right must not be null; it is written last, so it changes
// only on full success.
SDKErrorCode StoreOpenAnswer(const Json::Value& answer, DVSecurityDocument* document,
                             tagDVDocumentPermission* right) {
  XTxSecurityDocument* core = document->GetCore();
  if (!core) return SDK_INVALID_ARGUMENT;
  std::u16string key;
  DV_RETURN_IF_FAILED(ReadRequiredText(answer, "docsecretkey", &key));
  DV_RETURN_IF_FAILED(document->SetSecretKey(key.c_str()));
  int64_t docid = 0;
  DV_RETURN_IF_FAILED(ReadRequiredInt64(answer, "docid", &docid));
  DV_RETURN_IF_FAILED(document->SetDocID(docid));
  int64_t creator = 0;
  DV_RETURN_IF_FAILED(ReadRequiredInt64(answer, "creatorid", &creator));
  DV_RETURN_IF_FAILED(HResult2ErrorCode(core->SetCreatorId(creator)));
  const Json::Value* rights = JsonMember(answer, "docrights");
  if (!rights || !rights->isObject()) return SDK_MALFORMED_SERVER_ANSWER;
  tagDVDocumentPermission record = {};
  DV_RETURN_IF_FAILED(_parseOneRight(*rights, &record));
  IXRights* own = core->GetRights();
  if (!own) return SDK_FAILED;
  // SetMyRight takes the principal as text, so the number is converted, and the local keeps that
  // text alive during the call.
  const std::u16string principal = Interger2Widechar(record.principalid);
  // The rights pass through uint32_t to keep their low 32 bits as a pattern: 0xFFFFFFFF arrives as
  // -1 with every bit still set.
  DV_RETURN_IF_FAILED(HResult2ErrorCode(
      own->SetMyRight(principal.c_str(), record.principaltype,
                      static_cast<int32_t>(static_cast<uint32_t>(record.rights)), nullptr)));
  *right = record;
  return SDK_SUCCESS;
}

}  // namespace dv

SDKErrorCode UpdateTicketEncryptType(IDVServerConnect* connection, DVSecurityDocument* document) {
  static const char kName[] = "UpdateTicketEncryptType";
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    DVWindowsOnlineServerConnect* connect = dv::ConnectionWithServer(connection);
    XTxSecurityDocument* core = document ? document->GetCore() : nullptr;
    if (!connect || !core) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    if (core->IsOutward()) return SDK_SUCCESS;
    std::u16string ticket_cipher;
    std::u16string goldenkey_cipher;
    dv::ReadTicketCiphers(connect->GetServer()->GetVersionsData(), &ticket_cipher,
                          &goldenkey_cipher);
    HRESULT hr = core->SetMetaAttribute(kTicketCipherAttribute, ticket_cipher.c_str());
    if (SUCCEEDED(hr)) {
      hr = core->SetMetaAttribute(kGoldenKeyCipherAttribute, goldenkey_cipher.c_str());
    }
    return LogErrorCode(kName, __LINE__, HResult2ErrorCode(hr));
  });
}

SDKErrorCode DVAddExtraDataToPostData(DVSecurityDocument* document, Json::Value* target) {
  static const char kName[] = "DVAddExtraDataToPostData";
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    if (!document || !target) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    Json::Value data;
    // The code is handed back unchanged, because ExchangeDocument has to tell SDK_NO_MB_DATA from
    // other results. AddMarkFields never returns that code.
    DV_RETURN_IF_FAILED(DVGetDocMBData(document, &data));
    return LogErrorCode(kName, __LINE__, dv::AddMarkFields(data, target));
  });
}

SDKErrorCode DVCreateOnlineDoc(IDVServerConnect* connection, DVSecurityDocument* document,
                               const Json::Value& extra, const char16_t* docname,
                               IDVDocumentPermissions* permissions) {
  static const char kName[] = "DVCreateOnlineDoc";
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    Json::Value body;
    DVWindowsOnlineServerConnect* connect =
        StartDocumentRequest(connection, document, extra, &body);
    if (!connect || !FindDocTypeInfo(document->Type())) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    dv::DocNewMembers members;
    members.docname = Utf8(docname);
    members.docsign = Utf8(document->CipherSignature());
    members.extdatasign = Utf8(document->ExtraDataSign());
    members.docsecretkey = Utf8(document->SecretKey());
    members.rights = dv::ReadDocRights(permissions);  // an empty set sends none
    members.doccontenttype = ServerContentTypeOf(document->Type());
    members.encrypt_method = WideToUtf8(document->GetExtAttribute(kTicketCipherAttribute));
    members.goldenkey_encrypt_method =
        WideToUtf8(document->GetExtAttribute(kGoldenKeyCipherAttribute));
    members.server_id = WideToUtf8(GetDocServerId(document));
    dv::AddDocNewMembers(members, &body);
    SecDocCreate request(connect->IsPersonalUser() ? dv::kPathPersonalDocNew : dv::kPathDocNew,
                         AM_POST, SERVER_SECURITYDOC);
    DV_RETURN_IF_FAILED(SendDocumentRequest(connect, document, body, &request));
    DV_RETURN_IF_FAILED(
        LogErrorCode(kName, __LINE__, dv::StoreTicketsAnswer(request.json_answer(), document)));
    document->SetDocName(docname);
    document->SetServerConnect(connection);
    return SDK_SUCCESS;
  });
}

SDKErrorCode DVOpenOnlineDoc(IDVServerConnect* connection, DVSecurityDocument* document,
                             const Json::Value& extra, int64_t* creatorid,
                             tagDVDocumentPermission* right, const char16_t* docname) {
  static const char kName[] = "DVOpenOnlineDoc";
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    Json::Value body;
    DVWindowsOnlineServerConnect* connect =
        StartDocumentRequest(connection, document, extra, &body);
    if (!connect) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    dv::DocOpenMembers members;
    members.docguid = Utf8(document->GUID());
    members.docsign = Utf8(document->CipherSignature());
    members.extdatasign = Utf8(document->ExtraDataSign());
    members.docencdata = Utf8(document->Ticket(kOnlineTicketName));
    const char16_t* offline = document->Ticket(kOfflineTicketName);
    if (offline) members.offlinedocencdata = Utf8(offline);
    members.docname = Utf8(docname ? docname : document->DocName());
    members.decrypt_method = WideToUtf8(document->GetExtAttribute(kTicketCipherAttribute));
    dv::AddDocOpenMembers(members, &body);
    SecDocOpen request(connect->IsPersonalUser() ? dv::kPathPersonalDocOpen : dv::kPathDocOpen,
                       AM_POST, SERVER_SECURITYDOC);
    DV_RETURN_IF_FAILED(SendDocumentRequest(connect, document, body, &request));
    tagDVDocumentPermission record = {};
    DV_RETURN_IF_FAILED(LogErrorCode(
        kName, __LINE__, dv::StoreOpenAnswer(request.json_answer(), document, &record)));
    if (creatorid) *creatorid = document->GetCore()->GetCreatorId();
    if (right) *right = record;
    document->SetServerConnect(connection);
    return SDK_SUCCESS;
  });
}

SDKErrorCode DVUpdateOnlineDoc(IDVServerConnect* connection, DVSecurityDocument* document,
                               const Json::Value& extra, const char16_t* docoldsign,
                               const char16_t* extdatasign, const char16_t* decrypt_method,
                               IDVDocumentPermissions* permissions, const char16_t* docname) {
  static const char kName[] = "DVUpdateOnlineDoc";
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    Json::Value body;
    DVWindowsOnlineServerConnect* connect =
        StartDocumentRequest(connection, document, extra, &body);
    if (!connect) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    dv::DocSaveMembers members;
    members.docoldsign = Utf8(docoldsign);
    members.extdatasign = Utf8(extdatasign);
    members.docnewsign = Utf8(document->CipherSignature());
    members.extdatanewsign = Utf8(document->ExtraDataSign());
    members.docsecretkey = Utf8(document->SecretKey());
    members.rights = dv::ReadDocRights(permissions);  // an empty set changes no rights
    members.docencdata = Utf8(document->Ticket(kOnlineTicketName));
    const char16_t* offline = document->Ticket(kOfflineTicketName);
    if (offline) members.offlinedocencdata = Utf8(offline);
    members.docguid = Utf8(document->GUID());
    members.docname = Utf8(docname ? docname : document->DocName());
    members.encrypt_method = WideToUtf8(document->GetExtAttribute(kTicketCipherAttribute));
    members.goldenkey_encrypt_method =
        WideToUtf8(document->GetExtAttribute(kGoldenKeyCipherAttribute));
    members.decrypt_method = Utf8(decrypt_method);
    dv::AddDocSaveMembers(members, &body);
    SecDocSave request(connect->IsPersonalUser() ? dv::kPathPersonalDocSave : dv::kPathDocSave,
                       AM_POST, SERVER_SECURITYDOC);
    DV_RETURN_IF_FAILED(SendDocumentRequest(connect, document, body, &request));
    DV_RETURN_IF_FAILED(
        LogErrorCode(kName, __LINE__, dv::StoreTicketsAnswer(request.json_answer(), document)));
    document->SetServerConnect(connection);
    return SDK_SUCCESS;
  });
}

// Does the work of both DVExchange and DVExchangeEx: collects the mark members, sets the core's
// mask flag, then opens the document with those members as extra JSON. The name sent is the
// handle's own.
SDKErrorCode ExchangeDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                              int64_t* creatorid, tagDVDocumentPermission* right) {
  static const char kName[] = "DVExchangeEx";
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    if (!connection || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    Json::Value extra;
    // The result is kept only to choose the flag and is not returned. A document without mark data
    // is still opened, with the extra JSON left null.
    const SDKErrorCode marks = DVAddExtraDataToPostData(document, &extra);
    XTxSecurityDocument* core = document->GetCore();
    // Only SDK_NO_MB_DATA gives 0; every other result, success included, gives 1. A null core is
    // skipped here and refused by DVOpenOnlineDoc.
    if (core) core->SetCryptTypeMaskFlag(marks == SDK_NO_MB_DATA ? 0 : 1);
    return DVOpenOnlineDoc(connection, document, extra, creatorid, right, nullptr);
  });
}
