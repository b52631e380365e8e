#include "server/online_server.h"

#include <curl/curl.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "server/request_signature.h"
#include "server/unit_test_responder.h"

namespace {

constexpr char kSessionCookie[] = "nimb_sid";

// Changes only the bytes A to Z, whatever the locale, so multi-byte UTF-8 sequences pass through
// intact.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Handles from curl_url and texts from curl_url_get have different release functions, hence two
// deleters; neither may go to delete or free.
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Null stands both for a part the URL does not have and for one that cannot be decoded, so callers
// must test the result before use.
CurlText UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return CurlText();
  return CurlText(text);
}

// Host and path as libcurl will use them: "host/path", the host lowercase and decoded,
// without a final dot. Empty when libcurl does not parse the URL (the transfer then fails).
std::string EffectiveHostAndPath(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::string();
  }
  // With the decode flag a host written "D%6Fcs.Test." comes out as "Docs.Test."; the steps below
  // make it "docs.test", and a path "/a%62" then gives "docs.test/ab".
  CurlText host = UrlPart(parsed.get(), CURLUPART_HOST, CURLU_URLDECODE);
  if (!host) return std::string();
  std::string result = LowerAscii(host.get());
  while (!result.empty() && result.back() == '.') result.pop_back();
  CurlText path = UrlPart(parsed.get(), CURLUPART_PATH, CURLU_URLDECODE);
  // A path that cannot be decoded is left out, and the host alone is still returned for matching.
  if (path) result += path.get();
  return result;
}

// A session goes into the cookie text unescaped: one holding ";" would add cookies of its
// own, and control characters cannot be sent at all.
bool IsSendableSession(const std::string& session) {
  // The bytes are read as unsigned because a signed char would make UTF-8 bytes from 0x80 up
  // negative, and they would then count as control characters.
  for (unsigned char c : session) {
    if (c == ';' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The session as UTF-8, or an empty text with false when it cannot go into a cookie.
bool SessionCookieValue(const char16_t* session, std::string* value) {
  *value = WideToUtf8(session);
  // An empty conversion of a non-empty session means it was not valid UTF-16; a session that is
  // empty to begin with is accepted.
  if ((value->empty() && WideLength(session) != 0) || !IsSendableSession(*value)) {
    LogMessage(kLogError, "DVWindowsOnlineServer", __LINE__, "Session id refused for a cookie");
    return false;
  }
  return true;
}

// The URL as a log may show it: scheme, host, port and path. A user part, a query or a
// fragment may carry credentials or session data and is left out.
std::string LoggableUrl(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return "(unparsable URL)";
  }
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                         CURLUPART_FRAGMENT}) {
    // Setting a part to null removes it from the parsed URL, so the text assembled afterwards has
    // no trace of it.
    curl_url_set(parsed.get(), part, nullptr, 0);
  }
  CurlText text = UrlPart(parsed.get(), CURLUPART_URL, 0);
  return text ? std::string(text.get()) : "(unparsable URL)";
}

// A failed exchange as one line. The answer text is not logged: an answer may hold
// document keys, tickets or session ids; its status and "code" explain the failure.
void LogAccessError(const char* name, int32_t line, const std::string& url, long status,
                    const Json::Value& answer) {
  std::string text = "Access error: " + LoggableUrl(url) + ", status " + std::to_string(status);
  int64_t code = 0;
  // The code is added only when the answer is an object with an integral "code"; without one the
  // line ends after the status.
  if (dv::JsonInt64(dv::JsonMember(answer, "code"), &code)) {
    text += ", code " + std::to_string(code);
  }
  LogMessage(kLogError, name, line, text);
}

// Null or missing 0, booleans 0 or 1, numbers cut to their integer part; false for texts,
// arrays, objects and numbers outside T.
template <typename T>
bool ReadLooseInteger(const Json::Value* value, T* out) {
  // -2^31 or -2^63: exact as a double, and so is the first value past the top, its negation.
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  if (!value || value->isNull()) {
    *out = 0;
  } else if (value->isBool()) {
    *out = value->asBool() ? 1 : 0;
  } else if (value->isInt64()) {
    const int64_t whole = value->asInt64();
    if constexpr (sizeof(T) < sizeof(int64_t)) {
      if (whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max()) {
        return false;
      }
    }
    *out = static_cast<T>(whole);
  } else if (value->isDouble()) {
    const double whole = std::trunc(value->asDouble());
    if (!(whole >= low && whole < -low)) return false;
    *out = static_cast<T>(whole);
  } else {
    return false;  // text, array or object
  }
  return true;
}

}  // namespace

namespace dv {

bool ReadLooseInt32(const Json::Value* value, int32_t* out) { return ReadLooseInteger(value, out); }

bool ReadLooseInt64(const Json::Value* value, int64_t* out) { return ReadLooseInteger(value, out); }

// Looks for each entry first in the URL as written, then in its decoded form. With the entry
// "bad.test", a host written "b%61d.test" is missed by the first search and found by the second.
// Entries match as substrings, so this one also refuses "files.bad.test".
bool IsRefusedUrl(const std::string& url) {
  std::vector<std::string> entries;
  if (!GetDeploymentStringList("refused_hosts", &entries)) return true;
  const std::string lower_url = LowerAscii(url);
  std::string effective;  // computed only when there is an entry to match
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    const std::string lower_entry = LowerAscii(entry);
    if (lower_url.find(lower_entry) != std::string::npos) return true;
    if (effective.empty()) effective = EffectiveHostAndPath(url);
    // A URL that libcurl cannot parse leaves this text empty, and only the search in the written
    // URL decides.
    if (!effective.empty() && effective.find(lower_entry) != std::string::npos) return true;
  }
  return false;
}

// The type check comes first because jsoncpp's find raises an error on values such as arrays or
// texts. The result points into the given value and is valid only while that value lives
// unchanged.
const Json::Value* JsonMember(const Json::Value& value, const char* key) {
  if (!value.isObject()) return nullptr;
  return value.find(key, key + std::strlen(key));
}

// 12 and 12.0 are accepted, 12.5 and the text "12" are not; on false, *out keeps its old value.
bool JsonInt64(const Json::Value* value, int64_t* out) {
  // isInt64 holds for integers and for reals without a fraction inside int64's range.
  if (!value || !value->isInt64()) return false;
  *out = value->asInt64();
  return true;
}

}  // namespace dv

void AddServerIdHeader(HttpRequest* request, const char16_t* server_id) {
  const SDKConfig& config = GetSDKConfig();
  if (!config.support_multi_server) return;
  if (server_id && *server_id) {
    request->AddHeader("X-NIMB-Server-ID", WideToUtf8(server_id));
  } else if (!config.server_id.empty()) {
    request->AddHeader("X-NIMB-Server-ID", config.server_id);
  }
}

SDKErrorCode JsonValue2WideChar(const Json::Value& value, char16_t** out) {
  if (!out || !value.isString()) return SDK_INVALID_ARGUMENT;
  const std::string utf8 = value.asString();
  // The copy is read as a C text: a NUL inside would cut it short unnoticed.
  if (utf8.find('\0') != std::string::npos) return SDK_INVALID_ARGUMENT;
  const std::u16string text = Utf8ToWide(utf8);
  if (text.empty() && !utf8.empty()) return SDK_INVALID_ARGUMENT;  // not UTF-8
  if (text.size() >= static_cast<size_t>(INT32_MAX)) return SDK_OUT_OF_MEMORY;
  char16_t* copy = DVAllocateWchar(static_cast<int32_t>(text.size() + 1), text.c_str());
  if (!copy) return SDK_OUT_OF_MEMORY;
  *out = copy;
  return SDK_SUCCESS;
}

DVWindowsOnlineServer::DVWindowsOnlineServer(const char16_t* source, uint32_t flags,
                                             bool source_is_json)
    : flags_(flags) {
  if (!source_is_json) {
    if (source) securitydoc_server_ = source;
    sendable_base_urls_ = WideLength(source) == 0 || !WideToUtf8(source).empty();
    return;
  }
  Json::Value root;
  if (!dv::ParseJsonText(WideToUtf8(source), &root)) return;
  const struct {
    const char* key;
    std::u16string* url;
  } members[] = {{"account_server", &account_server_},
                 {"securitydoc_server", &securitydoc_server_},
                 {"contacts_server", &contacts_server_}};
  for (const auto& member : members) {
    const Json::Value* value = dv::JsonMember(root, member.key);
    if (!value || !value->isString()) continue;
    const std::string text = value->asString();
    *member.url = Utf8ToWide(text);
    // Every reader of a URL as a C text ends it at a NUL, libcurl included.
    const bool converted = text.empty() || !member.url->empty();
    if (!converted || text.find('\0') != std::string::npos) sendable_base_urls_ = false;
  }
}

DVWindowsOnlineServer::~DVWindowsOnlineServer() = default;

std::u16string DVWindowsOnlineServer::TimeUrl() const {
  return securitydoc_server_ + Utf8ToWide(dv::kPathCurrentTime);
}

bool DVWindowsOnlineServer::AddTimeHeaders(HttpRequest* request, const char16_t* session,
                                           const std::string& url) {
  // The time request is known by its URL; were it taken for another request, asking the
  // time would ask it again without end. `url` is UTF-8 as sent and is compared with the
  // whole time URL in UTF-8: _getCurrentTime sends that URL only whole (it refuses one
  // holding a NUL, which its road would cut), and one that is no text converts to nothing
  // and is refused by _HttpAccess before it gets here.
  const std::string time_url = WideToUtf8(TimeUrl());
  if (!time_url.empty() && url == time_url) return true;
  int64_t time = static_cast<int64_t>(std::time(nullptr));
  int64_t server_time = 0;
  if (_getCurrentTime(session, &server_time) == SDK_SUCCESS) time = server_time;
  return request->AddVerifyHeaders(time);
}

SDKErrorCode DVWindowsOnlineServer::_getCurrentTime(const char16_t* session, int64_t* time) {
  const std::u16string url = TimeUrl();
  // _HttpAccess reads its URL up to a NUL, so it would ask another URL than this one.
  if (url.find(u'\0') != std::u16string::npos) {
    return LogErrorCode("DVWindowsOnlineServer::_getCurrentTime", __LINE__, SDK_INVALID_ARGUMENT);
  }
  Json::Value answer;
  SDKErrorCode code = _HttpAccess(session, url.c_str(), nullptr, AM_GET, &answer, false, nullptr);
  if (code != SDK_SUCCESS) return code;
  if (!dv::JsonInt64(dv::JsonMember(answer, "currtime"), time)) {
    return LogErrorCode("DVWindowsOnlineServer::_getCurrentTime", __LINE__,
                        SDK_MALFORMED_SERVER_ANSWER);
  }
  return SDK_SUCCESS;
}

SDKErrorCode DVWindowsOnlineServer::_HttpAccess(const char16_t* session, const char16_t* url,
                                                const Json::Value* request, tagAccessMethod method,
                                                Json::Value* answer, bool sign,
                                                const char16_t* server_id) {
  static const char kName[] = "DVWindowsOnlineServer::_HttpAccess";
  if (!url) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  const std::string url_text = WideToUtf8(url);
  if (url_text.empty() && *url) {  // not UTF-16 text (a lone surrogate)
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  if (dv::IsRefusedUrl(url_text)) {
    LogMessage(kLogError, kName, __LINE__, "Refused host: " + LoggableUrl(url_text));
    return LogErrorCode(kName, __LINE__, SDK_REFUSED_HOST);
  }
  HttpRequest http;
  if (session) {
    std::string cookie;
    if (!SessionCookieValue(session, &cookie)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    http.AddCookie(kSessionCookie, cookie);
  }
  AddServerIdHeader(&http, server_id);
  const std::string body = dv::CompactJsonText(request ? *request : Json::Value());
  if (sign) dv::SignWithDeploymentKey(&http, body);
  if (!AddTimeHeaders(&http, session, url_text)) return LogErrorCode(kName, __LINE__, SDK_FAILED);

  std::string answer_text;
  long status = 0;
  const bool sent = dv::SendByAccessMethod(&http, method, url_text, body, &answer_text, &status);
  if (!answer_text.empty() && answer) dv::ParseJsonText(answer_text, answer);
  if (IsHttpSuccess(sent, status)) return SDK_SUCCESS;
  Json::Value parsed;
  if (!answer) dv::ParseJsonText(answer_text, &parsed);
  const Json::Value& failure = answer ? *answer : parsed;
  LogAccessError(kName, __LINE__, url_text, status, failure);
  return LogErrorCode(kName, __LINE__, ServerAPI::serverCode2ErroCode(failure));
}

SDKErrorCode DVWindowsOnlineServer::Execute(const char16_t* session, const char16_t* server_id,
                                            ServerAPI* request) {
  static const char kName[] = "DVWindowsOnlineServer::Execute";
  if (!request || !request->IsValid()) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  const std::u16string* base = nullptr;
  switch (request->server_kind()) {
    case SERVER_ACCOUNT:
      base = &account_server_;
      break;
    case SERVER_CONTACTS:
      base = &contacts_server_;
      break;
    case SERVER_SECURITYDOC:
      base = &securitydoc_server_;
      break;
    default:
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  // Refused hosts hold for this road too: it carries passwords and sessions as well.
  const std::string url = WideToUtf8(*base) + request->path();
  if (dv::IsRefusedUrl(url)) {
    LogMessage(kLogError, kName, __LINE__, "Refused host: " + LoggableUrl(url));
    return LogErrorCode(kName, __LINE__, SDK_REFUSED_HOST);
  }
  std::string cookie;
  if (session && !SessionCookieValue(session, &cookie)) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  if (session) request->AddCookie(kSessionCookie, cookie);
  HttpRequest http;
  http.SetCookie(request->cookie_text());
  AddServerIdHeader(&http, server_id);
  const std::string body = request->GetBodyText();
  if (request->NeedSign()) dv::SignWithDeploymentKey(&http, body);
  if (!AddTimeHeaders(&http, session, url)) return LogErrorCode(kName, __LINE__, SDK_FAILED);

  std::string answer_text;
  long status = 0;
  bool sent =
      dv::SendByAccessMethod(&http, request->access_method(), url, body, &answer_text, &status);
  const bool unit_test = GetSDKConfig().unit_test_flag;
  if (unit_test) {
    answer_text = SDK_UNIT_TEST::Execute(request, body);
    sent = true;
    status = 200;
  }
  const SDKErrorCode code = request->ParseResponse(sent, status, answer_text);
  if (code != SDK_SUCCESS) LogAccessError(kName, __LINE__, url, status, request->json_answer());
  if (!unit_test) request->SetResponseCookies(http.answer_cookies());
  return LogErrorCode(kName, __LINE__, code);
}

SDKErrorCode DVWindowsOnlineServer::GetVersions() {
  ServerAPI request(dv::kPathVersions, AM_GET, SERVER_SECURITYDOC);
  // Needs no sign-in: the null session sends no session cookie, neither here nor in the time
  // request made along the way.
  const SDKErrorCode code = Execute(nullptr, nullptr, &request);
  // A failed request keeps the answer of an earlier successful one.
  if (code == SDK_SUCCESS) versions_ = request.json_answer();
  return code;
}
