// The request operations of the server object: argument tests, request bodies and the
// reading of the answers. The roads they send on are in online_server.cpp.
#include "server/server_operations.h"

#include <memory>
#include <new>
#include <string>

#include "container/document_permissions.h"
#include "container/rights_json.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "server/online_server.h"
#include "server/unit_test_responder.h"

namespace {

// A string member that converts to UTF-16 (an empty one included) and holds no NUL: its
// copy is read as a C text, so a NUL would hand on a key, GUID or session cut short.
bool IsTextMember(const Json::Value* value) {
  if (!value || !value->isString()) return false;
  const std::string text = value->asString();
  if (text.find('\0') != std::string::npos) return false;
  return text.empty() || !Utf8ToWide(text).empty();
}

// Copies the string member `key` into *out: 5001 when it is missing or no text, else the
// code of the copy.
SDKErrorCode CopyRequiredText(const Json::Value& answer, const char* key, char16_t** out) {
  // On 5001 *out is not touched. `out` is not tested here, so the operations must refuse a null
  // one before they send anything.
  const Json::Value* value = dv::JsonMember(answer, key);
  if (!IsTextMember(value)) return SDK_MALFORMED_SERVER_ANSWER;
  return JsonValue2WideChar(*value, out);
}

// Copies the member when it is a text and `out` is not null; 0 otherwise.
SDKErrorCode CopyOptionalText(const Json::Value& answer, const char* key, char16_t** out) {
  // A missing member is no error and leaves *out as it was, so the caller should set its pointer
  // to null beforehand to tell the cases apart. A copy that fails is still reported.
  const Json::Value* value = dv::JsonMember(answer, key);
  if (!out || !IsTextMember(value)) return SDK_SUCCESS;
  return JsonValue2WideChar(*value, out);
}

// Stricter than ReadLooseInt64: a missing number is a malformed answer here, not 0.
SDKErrorCode ReadRequiredInt64(const Json::Value& answer, const char* key, int64_t* out) {
  return dv::JsonInt64(dv::JsonMember(answer, key), out) ? SDK_SUCCESS
                                                         : SDK_MALFORMED_SERVER_ANSWER;
}

// Callers test `text` for null first; an optional text that is null is left out of the body
// instead of being sent empty.
void SetText(Json::Value* body, const char* key, const char16_t* text) {
  (*body)[key] = WideToUtf8(text);
}

}  // namespace

// Evaluates the expression once and leaves the enclosing function with its code if it failed. The
// do/while makes it a single statement, so it can follow an `if` without braces, as in
// ReadCreateAnswer.
#define DV_RETURN_IF_FAILED(expr)                 \
  do {                                            \
    const SDKErrorCode dv_code_ = (expr);         \
    if (dv_code_ != SDK_SUCCESS) return dv_code_; \
  } while (false)

namespace dv {

// On success the caller owns the copy and frees it with DVFreeWchar; on any failure *out is not
// written.
SDKErrorCode CopyTextToWide(const std::string& text, char16_t** out) {
  const std::u16string wide = Utf8ToWide(text);
  // Text that is not empty but converts to nothing was not valid UTF-8, which is taken as the
  // server's mistake.
  if (wide.empty() && !text.empty()) return SDK_MALFORMED_SERVER_ANSWER;
  // The count passed below includes the terminator and must fit in int32_t, so the longest text
  // accepted has INT32_MAX - 1 units.
  if (wide.size() >= static_cast<size_t>(INT32_MAX)) return SDK_OUT_OF_MEMORY;
  char16_t* copy = DVAllocateWchar(static_cast<int32_t>(wide.size() + 1), wide.c_str());
  if (!copy) return SDK_OUT_OF_MEMORY;
  *out = copy;
  return SDK_SUCCESS;
}

SDKErrorCode ReadAccountSignInAnswer(const Json::Value& answer, char16_t** session,
                                     int64_t* user_id) {
  DV_RETURN_IF_FAILED(CopyRequiredText(answer, "nimb_sid", session));
  return dv::ReadLooseInt64(dv::JsonMember(answer, "userid"), user_id)
             ? SDK_SUCCESS
             : SDK_MALFORMED_SERVER_ANSWER;
}

// Copies member by member and stops at the first failure without undoing anything: if "docencdata"
// is missing, *docguid is already allocated. Callers should start with null pointers and free
// whatever was set, whatever the code.
SDKErrorCode ReadCreateAnswer(const Json::Value& answer, char16_t** docencdata,
                              char16_t** offlinedocencdata, char16_t** goldenkeyencdata,
                              char16_t** docguid, int64_t* docid) {
  DV_RETURN_IF_FAILED(CopyRequiredText(answer, "docguid", docguid));
  DV_RETURN_IF_FAILED(CopyRequiredText(answer, "docencdata", docencdata));
  DV_RETURN_IF_FAILED(CopyOptionalText(answer, "offlinedocencdata", offlinedocencdata));
  DV_RETURN_IF_FAILED(CopyOptionalText(answer, "goldenkeyencdata", goldenkeyencdata));
  // A caller that passes no `docid` does not need one in the answer; otherwise it is required.
  if (docid) DV_RETURN_IF_FAILED(ReadRequiredInt64(answer, "docid", docid));
  return SDK_SUCCESS;
}

// What the caller asks for decides what the answer must hold: "creatorid" and "docrights" are
// required only when their outputs are not null. The secret key is copied first and stays
// allocated if a later member turns out malformed.
SDKErrorCode ReadExchangeAnswer(const Json::Value& answer, char16_t** docsecretkey, int64_t* docid,
                                int64_t* creatorid, tagDVDocumentPermission* right) {
  DV_RETURN_IF_FAILED(CopyRequiredText(answer, "docsecretkey", docsecretkey));
  DV_RETURN_IF_FAILED(ReadRequiredInt64(answer, "docid", docid));
  if (creatorid) DV_RETURN_IF_FAILED(ReadRequiredInt64(answer, "creatorid", creatorid));
  if (right) {
    const Json::Value* rights = JsonMember(answer, "docrights");
    if (!rights || !rights->isObject()) return SDK_MALFORMED_SERVER_ANSWER;
    return _parseOneRight(*rights, right);
  }
  return SDK_SUCCESS;
}

// Differs from ReadCreateAnswer in that "docid" is always required and `docid` must not be null.
// The order differs too: with "docguid" missing, up to three texts are already allocated when this
// returns 5001.
SDKErrorCode ReadSaveAnswer(const Json::Value& answer, char16_t** docencdata,
                            char16_t** offlinedocencdata, char16_t** goldenkeyencdata,
                            char16_t** docguid, int64_t* docid) {
  DV_RETURN_IF_FAILED(CopyRequiredText(answer, "docencdata", docencdata));
  DV_RETURN_IF_FAILED(CopyOptionalText(answer, "offlinedocencdata", offlinedocencdata));
  DV_RETURN_IF_FAILED(CopyOptionalText(answer, "goldenkeyencdata", goldenkeyencdata));
  DV_RETURN_IF_FAILED(CopyRequiredText(answer, "docguid", docguid));
  return ReadRequiredInt64(answer, "docid", docid);
}

// Hands out the whole answer as JSON text and checks only that it is an object; its members are
// left to whoever reads the buffer.
SDKErrorCode ReadOfflineKeysAnswer(const Json::Value& answer, char** buffer, int64_t* size) {
  if (!answer.isObject()) return SDK_MALFORMED_SERVER_ANSWER;
  const std::string text = CompactJsonText(answer);
  // An object always has at least its braces, so an empty text can only mean that writing it
  // failed.
  if (text.empty() || text.size() >= static_cast<size_t>(INT32_MAX)) return SDK_OUT_OF_MEMORY;
  // The size reported below counts the terminator as well: a text of 2 bytes gives a size of 3.
  char* copy = DVAllocatechar(static_cast<int32_t>(text.size() + 1), text.c_str());
  if (!copy) return SDK_OUT_OF_MEMORY;
  *buffer = copy;
  *size = static_cast<int64_t>(text.size() + 1);
  return SDK_SUCCESS;
}

}  // namespace dv

// Contacts sign-in by user name; the session comes back as the answer cookie "nimb_sid".
SDKErrorCode DVWindowsOnlineServer::GetSessionId(const char16_t* user_name,
                                                 const char16_t* password, const char16_t* entcode,
                                                 char16_t** session) {
  static const char kName[] = "DVWindowsOnlineServer::GetSessionId";
  if (!user_name || !password || !session) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  Json::Value body(Json::objectValue);
  SetText(&body, "username", user_name);
  SetText(&body, "password", password);
  // The field is left out altogether without a company code; DVSigninOnlineServerEx passes null
  // for an empty one.
  if (entcode) SetText(&body, "entcode", entcode);
  GetUserSessionID request(dv::kPathUserSignIn, AM_POST, SERVER_CONTACTS);
  request.SetBody(body);
  // Runs without a session, since this request is what obtains one.
  DV_RETURN_IF_FAILED(Execute(nullptr, nullptr, &request));
  // The session is taken from the cookies of the answer, not from its body, so a reply without
  // that cookie is malformed even if the request itself succeeded.
  return LogErrorCode(kName, __LINE__,
                      CopyRequiredText(request.json_answer_cookies(), "nimb_sid", session));
}

// Signed account sign-in.
SDKErrorCode DVWindowsOnlineServer::GetSessionId(const char16_t* account, const char16_t* password,
                                                 char16_t** session, int64_t* user_id) {
  static const char kName[] = "DVWindowsOnlineServer::GetSessionId";
  if (!account || !password || !session || !user_id) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  Json::Value answer;
  if (GetSDKConfig().unit_test_flag) {
    SDK_UNIT_TEST::GetSessionId(&answer);
  } else {
    Json::Value body(Json::objectValue);
    SetText(&body, "account", account);
    SetText(&body, "password", password);
    const std::u16string url = account_server() + Utf8ToWide(dv::kPathAccountSignIn);
    DV_RETURN_IF_FAILED(_HttpAccess(nullptr, url.c_str(), &body, AM_POST, &answer, true, nullptr));
  }
  return LogErrorCode(kName, __LINE__, dv::ReadAccountSignInAnswer(answer, session, user_id));
}

SDKErrorCode DVWindowsOnlineServer::GetUserId(const char16_t* session, int64_t* user_id) {
  static const char kName[] = "DVWindowsOnlineServer::GetUserId";
  if (!session || !user_id) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  // The check wants the same fresh token in the body and as a cookie ahead of the session.
  const std::string token = GenerateRandomHexId();
  if (token.empty()) return LogErrorCode(kName, __LINE__, SDK_FAILED);
  Json::Value body(Json::objectValue);
  body["info"] = 1;
  body["with_comes_from"] = true;
  body["csrfmiddlewaretoken"] = token;
  GetUserID request(dv::kPathUserIdCheck, AM_POST, SERVER_ACCOUNT);
  request.SetBody(body);
  request.AddCookie("csrf", token);
  DV_RETURN_IF_FAILED(Execute(session, nullptr, &request));
  return LogErrorCode(kName, __LINE__, ReadRequiredInt64(request.json_answer(), "userid", user_id));
}

SDKErrorCode DVWindowsOnlineServer::GetOfflineDocsKey(const char16_t* session, int64_t user_id,
                                                      char** buffer, int64_t* size) {
  static const char kName[] = "DVWindowsOnlineServer::GetOfflineDocsKey";
  if (!buffer || !size) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  Json::Value answer;
  if (GetSDKConfig().unit_test_flag) {
    SDK_UNIT_TEST::GetOfflineDocsKey(&answer);
  } else {
    const std::u16string url = securitydoc_server() + Utf8ToWide(dv::PathOfflineDocs(user_id));
    DV_RETURN_IF_FAILED(
        _HttpAccess(session, url.c_str(), nullptr, AM_GET, &answer, false, nullptr));
  }
  return LogErrorCode(kName, __LINE__, dv::ReadOfflineKeysAnswer(answer, buffer, size));
}

SDKErrorCode DVWindowsOnlineServer::Create(const char16_t* session, const char16_t* docsecretkey,
                                           const char16_t* docsign, const char16_t* docname,
                                           int32_t doccontenttype, const char16_t* extdatasign,
                                           char16_t** docencdata, char16_t** offlinedocencdata,
                                           char16_t** goldenkeyencdata, char16_t** docguid,
                                           int64_t* docid) {
  static const char kName[] = "DVWindowsOnlineServer::Create";
  if (!docsecretkey || !docsign || !docname || !extdatasign || !docencdata || !docguid) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  if (!session) return LogErrorCode(kName, __LINE__, SDK_NO_SESSION);
  dv::DocNewMembers members;
  members.docsign = WideToUtf8(docsign);
  members.docsecretkey = WideToUtf8(docsecretkey);
  members.docname = WideToUtf8(docname);
  members.doccontenttype = doccontenttype;
  members.extdatasign = WideToUtf8(extdatasign);
  const std::string& server_id = GetSDKConfig().server_id;
  if (!server_id.empty()) members.server_id = server_id;
  Json::Value body(Json::objectValue);
  dv::AddDocNewMembers(members, &body);
  const std::u16string url = securitydoc_server() + Utf8ToWide(dv::kPathDocNew);
  Json::Value answer;
  DV_RETURN_IF_FAILED(_HttpAccess(session, url.c_str(), &body, AM_POST, &answer, false, nullptr));
  return LogErrorCode(kName, __LINE__,
                      dv::ReadCreateAnswer(answer, docencdata, offlinedocencdata, goldenkeyencdata,
                                           docguid, docid));
}

SDKErrorCode DVWindowsOnlineServer::Exchange(const char16_t* session, const char16_t* docguid,
                                             const char16_t* server_id, const char16_t* docencdata,
                                             const char16_t* offlinedocencdata,
                                             const char16_t* docsign, char16_t** docsecretkey,
                                             int64_t* docid, int64_t* creatorid,
                                             tagDVDocumentPermission* right) {
  static const char kName[] = "DVWindowsOnlineServer::Exchange";
  if (!docguid || !docencdata || !docsign || !docsecretkey || !docid) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  if (!session) return LogErrorCode(kName, __LINE__, SDK_NO_SESSION);
  dv::DocOpenMembers members;
  members.docguid = WideToUtf8(docguid);
  members.docencdata = WideToUtf8(docencdata);
  members.docsign = WideToUtf8(docsign);
  if (offlinedocencdata) members.offlinedocencdata = WideToUtf8(offlinedocencdata);
  Json::Value body(Json::objectValue);
  dv::AddDocOpenMembers(members, &body);
  const std::u16string url = securitydoc_server() + Utf8ToWide(dv::kPathDocOpen);
  Json::Value answer;
  DV_RETURN_IF_FAILED(_HttpAccess(session, url.c_str(), &body, AM_POST, &answer, false, server_id));
  return LogErrorCode(kName, __LINE__,
                      dv::ReadExchangeAnswer(answer, docsecretkey, docid, creatorid, right));
}

SDKErrorCode DVWindowsOnlineServer::FetchPermissions(const char16_t* session, int64_t docid,
                                                     const char16_t* server_id,
                                                     IDVDocumentPermissions** permissions) {
  static const char kName[] = "DVWindowsOnlineServer::FetchPermissions";
  if (docid == -1 || !permissions) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  if (!session) return LogErrorCode(kName, __LINE__, SDK_NO_SESSION);
  Json::Value answer;
  if (GetSDKConfig().unit_test_flag) {
    ServerConnection::constructRightsData(&answer);
  } else {
    const std::u16string url = securitydoc_server() + Utf8ToWide(dv::PathDocRightsList(docid));
    DV_RETURN_IF_FAILED(
        _HttpAccess(session, url.c_str(), nullptr, AM_GET, &answer, false, server_id));
  }
  std::unique_ptr<DVDocumentPermissions> fetched(new (std::nothrow) DVDocumentPermissions());
  if (!fetched) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  DV_RETURN_IF_FAILED(
      LogErrorCode(kName, __LINE__, _ConstructDocPermission(answer, fetched.get())));
  *permissions = fetched.release();
  return SDK_SUCCESS;
}

SDKErrorCode DVWindowsOnlineServer::FetchMyPermission(const char16_t* session, int64_t docid,
                                                      const char16_t* server_id,
                                                      tagDVDocumentPermission* right) {
  static const char kName[] = "DVWindowsOnlineServer::FetchMyPermission";
  if (docid == -1 || !right) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  if (!session) return LogErrorCode(kName, __LINE__, SDK_NO_SESSION);
  const std::u16string url = securitydoc_server() + Utf8ToWide(dv::PathMyDocRight(docid));
  Json::Value answer;
  DV_RETURN_IF_FAILED(
      _HttpAccess(session, url.c_str(), nullptr, AM_GET, &answer, false, server_id));
  return LogErrorCode(kName, __LINE__, _parseOneRight(answer, right));
}

SDKErrorCode DVWindowsOnlineServer::PushPermissions(const char16_t* session, int64_t docid,
                                                    const char16_t* server_id,
                                                    IDVDocumentPermissions* permissions) {
  static const char kName[] = "DVWindowsOnlineServer::PushPermissions";
  if (docid == -1 || !permissions) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  if (!session) return LogErrorCode(kName, __LINE__, SDK_NO_SESSION);
  Json::Value body(Json::objectValue);
  DV_RETURN_IF_FAILED(LogErrorCode(kName, __LINE__, _DocPermissionToJson(permissions, body)));
  if (GetSDKConfig().unit_test_flag) return SDK_SUCCESS;
  const std::u16string url = securitydoc_server() + Utf8ToWide(dv::PathDocRights(docid));
  return _HttpAccess(session, url.c_str(), &body, AM_PUT, nullptr, false, server_id);
}

SDKErrorCode DVWindowsOnlineServer::Save(
    const char16_t* session, const char16_t* docencdata, const char16_t* docguid,
    const char16_t* server_id, const char16_t* docname, const char16_t* docnewsign,
    const char16_t* docoldsign, const char16_t* docsecretkey, const char16_t* extdatanewsign,
    const char16_t* extdatasign, IDVDocumentPermissions* permissions,
    const char16_t* offlinedocencdata, char16_t** docencdata_out, char16_t** offlinedocencdata_out,
    char16_t** goldenkeyencdata_out, char16_t** docguid_out, int64_t* docid) {
  static const char kName[] = "DVWindowsOnlineServer::Save";
  for (const char16_t* text : {docencdata, docguid, docname, docnewsign, docoldsign, docsecretkey,
                               extdatanewsign, extdatasign}) {
    if (!text) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  if (!docencdata_out || !offlinedocencdata_out || !goldenkeyencdata_out || !docguid_out ||
      !docid) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  if (!session) return LogErrorCode(kName, __LINE__, SDK_NO_SESSION);
  dv::DocSaveMembers members;
  members.docencdata = WideToUtf8(docencdata);
  members.docguid = WideToUtf8(docguid);
  members.docname = WideToUtf8(docname);
  members.docnewsign = WideToUtf8(docnewsign);
  members.docoldsign = WideToUtf8(docoldsign);
  members.docsecretkey = WideToUtf8(docsecretkey);
  members.extdatanewsign = WideToUtf8(extdatanewsign);
  members.extdatasign = WideToUtf8(extdatasign);
  if (offlinedocencdata) members.offlinedocencdata = WideToUtf8(offlinedocencdata);
  // The host's set is announced as a change of rights even when it is empty and so sends
  // no "docrights".
  members.rights = dv::ReadDocRights(permissions);
  members.modify_rights_of_unwritten_set = true;
  Json::Value body(Json::objectValue);
  dv::AddDocSaveMembers(members, &body);
  const std::u16string url = securitydoc_server() + Utf8ToWide(dv::kPathDocSave);
  Json::Value answer;
  DV_RETURN_IF_FAILED(_HttpAccess(session, url.c_str(), &body, AM_POST, &answer, false, server_id));
  return LogErrorCode(kName, __LINE__,
                      dv::ReadSaveAnswer(answer, docencdata_out, offlinedocencdata_out,
                                         goldenkeyencdata_out, docguid_out, docid));
}

// Sends a request to a complete address supplied by the caller; no server base is put in front of
// it. A null session is passed on, and only `url` and `answer` are required.
SDKErrorCode DVWindowsOnlineServer::GetDataFromAPI(const char16_t* session, const char16_t* url,
                                                   tagAccessMethod method, const char16_t* body,
                                                   char16_t** answer) {
  static const char kName[] = "DVWindowsOnlineServer::GetDataFromAPI";
  if (!url || !answer) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  Json::Value request;  // stays null for an empty or unparsable text: sent as "null"
  // GET and DELETE ignore the caller's body text, so even a malformed one makes no difference
  // there.
  if (method != AM_GET && method != AM_DELETE && body) {
    dv::ParseJsonText(WideToUtf8(body), &request);
  }
  Json::Value reply;
  const SDKErrorCode code = _HttpAccess(session, url, &request, method, &reply, false, nullptr);
  // The caller gets the answer also when the exchange failed: it may explain the failure.
  const SDKErrorCode copied = dv::CopyTextToWide(dv::CompactJsonText(reply), answer);
  // A failed copy outranks the code of the exchange, because *answer is then not set. Otherwise
  // the exchange's own code is returned, and the caller has a text to free even when that code is
  // an error.
  return copied != SDK_SUCCESS ? LogErrorCode(kName, __LINE__, copied) : code;
}

std::u16string DVWindowsOnlineServer::SignChallenge(const char16_t* session,
                                                    const char16_t* challenge) {
  if (!session || !challenge) return std::u16string();
  Json::Value body(Json::objectValue);
  SetText(&body, "challenge", challenge);
  const std::u16string url = securitydoc_server() + Utf8ToWide(dv::kPathSignChallenge);
  Json::Value answer;
  if (_HttpAccess(session, url.c_str(), &body, AM_POST, &answer, false, nullptr) != SDK_SUCCESS) {
    return std::u16string();
  }
  const Json::Value* data = dv::JsonMember(answer, "data");
  const Json::Value* signed_challenge = data ? dv::JsonMember(*data, "signed_challenge") : nullptr;
  if (!IsTextMember(signed_challenge)) return std::u16string();
  return Utf8ToWide(signed_challenge->asString());
}

SDKErrorCode DVWindowsOnlineServer::GetCreatorInfo(const char16_t* session,
                                                   const char16_t* server_id, int64_t user_id,
                                                   char16_t** info) {
  static const char kName[] = "DVWindowsOnlineServer::GetCreatorInfo";
  if (!info) return SDK_INVALID_ARGUMENT;
  const std::u16string url = securitydoc_server() + Utf8ToWide(dv::PathUserInfo(user_id));
  Json::Value answer;
  DV_RETURN_IF_FAILED(
      _HttpAccess(session, url.c_str(), nullptr, AM_GET, &answer, false, server_id));
  return LogErrorCode(kName, __LINE__, dv::CopyTextToWide(dv::CompactJsonText(answer), info));
}
