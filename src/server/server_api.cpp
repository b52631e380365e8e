#include "server/server_api.h"

#include "container/rights_json.h"
#include "foundation/json_text.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "server/http_request.h"

ServerAPI::ServerAPI(const std::string& path, tagAccessMethod method, ServerKind kind)
    : server_kind_(kind), path_(path), access_method_(method) {}

ServerAPI::~ServerAPI() = default;

void ServerAPI::SetBody(const Json::Value& body) {
  body_ = body;
  body_dirty_ = true;
}

const std::string& ServerAPI::GetBodyText() {
  if (!body_.isObject()) {
    body_text_.clear();
  } else if (body_dirty_) {
    body_text_ = dv::CompactJsonText(body_);
    body_dirty_ = false;
  }
  return body_text_;
}

void ServerAPI::AddCookie(const std::string& name, const std::string& value) {
  cookie_text_.append(name).append("=").append(value).append(";");
}

bool ServerAPI::IsValid() const { return !path_.empty(); }

SDKErrorCode ServerAPI::ParseResponse(bool transport_ok, long status,
                                      const std::string& answer_text) {
  if (!answer_text.empty()) {
    // A half-read answer is not kept: an unparsable text leaves a null answer.
    Json::Value parsed;
    dv::ParseJsonText(answer_text.substr(0, answer_text.find('\0')), &parsed);
    json_answer_.swap(parsed);
  }
  if (IsHttpSuccess(transport_ok, status)) return SDK_SUCCESS;
  return serverCode2ErroCode();
}

SDKErrorCode ServerAPI::serverCode2ErroCode() const { return serverCode2ErroCode(json_answer_); }

SDKErrorCode ServerAPI::serverCode2ErroCode(const Json::Value& answer) {
  SDKErrorCode result = SDK_SERVER_FAILED;
  if (answer.isObject()) {
    const Json::Value& code = answer["code"];  // null when missing
    // A string such as "410001" fails this test and stays SDK_SERVER_FAILED.
    if (code.isInt()) {                        // integral and within int32, reals included
      switch (code.asInt()) {
        case 400000:
          result = SDK_SERVER_400000;
          break;
        case 400003:
          result = SDK_SERVER_400003;
          break;
        case 410000:
          result = SDK_SERVER_410000;
          break;
        case 410001:
          result = SDK_SERVER_410001;
          break;
        case 410002:
          result = SDK_SERVER_410002;
          break;
        default:
          break;
      }
    }
  }
  return LogErrorCode("ServerAPI::serverCode2ErroCode", __LINE__, result);
}

void ServerAPI::SetResponseCookies(const Json::Value& cookies) { json_answer_cookies_ = cookies; }

namespace dv {

std::string PathOfflineDocs(int64_t user_id) {
  return "/api/sdk/offline/docs?user_id=" + Interger2Char(user_id);
}

std::string PathDocRightsList(int64_t docid) {
  return PathDocRights(docid) + "?offset=-1&limit=-1";
}

std::string PathMyDocRight(int64_t docid) { return PathDocRights(docid) + "/me"; }

std::string PathDocRights(int64_t docid) { return "/doc/" + Interger2Char(docid) + "/rights"; }

std::string PathUserInfo(int64_t user_id) {
  return "/api/v4/users/" + Interger2Char(user_id) + "/info";
}

namespace {

void SetOptional(Json::Value* body, const char* key, const std::optional<std::string>& text) {
  if (text) (*body)[key] = *text;
}

}  // namespace

DocRights ReadDocRights(IDVDocumentPermissions* permissions) {
  DocRights rights;
  if (!permissions) return rights;
  rights.given = true;
  Json::Value holder(Json::objectValue);
  rights.written = _DocPermissionToJson(permissions, holder) == SDK_SUCCESS;
  if (rights.written) rights.docrights.swap(holder["docrights"]);
  return rights;
}

void AddDocNewMembers(const DocNewMembers& members, Json::Value* body) {
  Json::Value& to = *body;
  to["docname"] = members.docname;
  to["docsign"] = members.docsign;
  to["extdatasign"] = members.extdatasign;
  to["docsecretkey"] = members.docsecretkey;
  if (members.rights.written) to["docrights"] = members.rights.docrights;
  to["doccontenttype"] = members.doccontenttype;
  SetOptional(body, "encrypt_method", members.encrypt_method);
  SetOptional(body, "goldenkey_encrypt_method", members.goldenkey_encrypt_method);
  SetOptional(body, "server_id", members.server_id);
}

void AddDocOpenMembers(const DocOpenMembers& members, Json::Value* body) {
  Json::Value& to = *body;
  to["docguid"] = members.docguid;
  to["docsign"] = members.docsign;
  SetOptional(body, "extdatasign", members.extdatasign);
  to["docencdata"] = members.docencdata;
  SetOptional(body, "offlinedocencdata", members.offlinedocencdata);
  SetOptional(body, "docname", members.docname);
  SetOptional(body, "decrypt_method", members.decrypt_method);
}

void AddDocSaveMembers(const DocSaveMembers& members, Json::Value* body) {
  Json::Value& to = *body;
  to["docoldsign"] = members.docoldsign;
  to["extdatasign"] = members.extdatasign;
  to["docnewsign"] = members.docnewsign;
  to["extdatanewsign"] = members.extdatanewsign;
  to["docsecretkey"] = members.docsecretkey;
  if (members.rights.written) to["docrights"] = members.rights.docrights;
  if (members.rights.written || (members.rights.given && members.modify_rights_of_unwritten_set)) {
    to["modifyrights"] = true;
  }
  to["docencdata"] = members.docencdata;
  SetOptional(body, "offlinedocencdata", members.offlinedocencdata);
  to["docguid"] = members.docguid;
  to["docname"] = members.docname;
  SetOptional(body, "encrypt_method", members.encrypt_method);
  SetOptional(body, "goldenkey_encrypt_method", members.goldenkey_encrypt_method);
  SetOptional(body, "decrypt_method", members.decrypt_method);
}

}  // namespace dv
