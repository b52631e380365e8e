#include "server/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "foundation/deployment_settings.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"

namespace {

// Server answers are JSON texts; these bound what a hostile or broken server can make us hold.
constexpr size_t kMaxAnswerBody = size_t{64} << 20;
constexpr size_t kMaxAnswerHeaders = size_t{1} << 20;
constexpr size_t kRefused = static_cast<size_t>(-1);

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kGetConnectTimeoutSeconds = 5;
constexpr long kTimeoutSeconds = 120;

struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// A CR, LF or NUL in a text that libcurl writes into the request head would let the text
// end its line and start another.
bool FitsOnOneLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

template <typename T>
bool SetOption(CURL* handle, CURLoption option, T value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

// libcurl drops a header given as "Name:" with nothing but blanks after it; "Name;" is its
// way of sending the header with an empty value.
std::string HeaderLine(const std::string& name, const std::string& value) {
  const bool blank = value.find_first_not_of(" \t\v\f") == std::string::npos;
  return blank ? name + ";" : name + ":" + value;
}

bool BuildHeaderList(const HttpRequest::Fields& headers,
                     std::unique_ptr<curl_slist, SlistFree>* out) {
  for (const auto& header : headers) {
    if (!FitsOnOneLine(header.first) || !FitsOnOneLine(header.second)) return false;
    curl_slist* grown =
        curl_slist_append(out->get(), HeaderLine(header.first, header.second).c_str());
    if (!grown) return false;
    out->release();
    out->reset(grown);
  }
  return true;
}

bool BuildForm(CURL* handle, const HttpRequest::Fields& fields,
               std::unique_ptr<curl_mime, MimeFree>* out) {
  out->reset(curl_mime_init(handle));
  if (!*out) return false;
  for (const auto& field : fields) {
    if (!FitsOnOneLine(field.first)) return false;
    curl_mimepart* part = curl_mime_addpart(out->get());
    if (!part || curl_mime_name(part, field.first.c_str()) != CURLE_OK ||
        curl_mime_data(part, field.second.data(), field.second.size()) != CURLE_OK) {
      return false;
    }
  }
  return true;
}

// The CA file of "server_ca_bundle": empty (the system's store) when the setting is missing
// or empty. A relative name is taken in the library's folder, beside the settings file, never
// in the working directory, which the host or whoever starts it may choose. False when the
// name cannot be used: a NUL in it, or a relative name while the library's folder is unknown.
bool ServerCaBundle(std::string* path) {
  path->clear();
  std::string setting;
  if (!GetDeploymentString("server_ca_bundle", &setting) || setting.empty()) return true;
  if (setting.find('\0') != std::string::npos) return false;
  if (setting[0] != '/') {
    const std::string folder = GetCurrentModuleDirUtf8();
    if (folder.empty()) return false;
    setting = folder + setting;
  }
  *path = std::move(setting);
  return true;
}

// The body of a POST, PUT or DELETE: `body` itself, or for a form post the multipart form
// built from `fields` (owned by `*form`, which must outlive the handle).
bool SetBodyOptions(CURL* handle, bool form_post, const std::string& body,
                    const HttpRequest::Fields& fields, std::unique_ptr<curl_mime, MimeFree>* form) {
  if (!form_post) {
    // The size first, so a body is sent whole even past a NUL byte.
    return SetOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
           SetOption(handle, CURLOPT_POSTFIELDS, body.c_str());
  }
  // Without post fields libcurl would read the body of an empty form from standard input.
  if (fields.empty()) return SetOption(handle, CURLOPT_POSTFIELDS, "");
  return BuildForm(handle, fields, form) && SetOption(handle, CURLOPT_MIMEPOST, form->get());
}

// Only http and https, no redirects, and the deployment's CA bundle when it names one.
bool SetPeerOptions(CURL* handle) {
  std::string ca_bundle;
  return SetOption(handle, CURLOPT_PROTOCOLS_STR, "http,https") &&
         SetOption(handle, CURLOPT_FOLLOWLOCATION, 0L) && ServerCaBundle(&ca_bundle) &&
         (ca_bundle.empty() || SetOption(handle, CURLOPT_CAINFO, ca_bundle.c_str()));
}

// Appends `size` x `count` bytes to `*text` unless that passes `limit`; the item count, or
// kRefused.
size_t AppendBounded(const char* data, size_t size, size_t count, size_t limit, std::string* text) {
  if (!data || !text) return kRefused;
  if (size != 0 && count > SIZE_MAX / size) return kRefused;
  const size_t bytes = size * count;
  if (bytes > limit - std::min(limit, text->size())) return kRefused;
  try {
    text->append(data, bytes);
  } catch (const std::bad_alloc&) {
    return kRefused;
  }
  return count;
}

}  // namespace

HttpRequest::HttpRequest() : answer_cookies_(Json::objectValue) {}

void HttpRequest::AddCookie(const std::string& name, const std::string& value) {
  cookie_text_ += name + "=" + value + ";";
}

void HttpRequest::SetCookie(const std::string& text) { cookie_text_ = text; }

void HttpRequest::AddHeader(const std::string& name, const std::string& value) {
  headers_.emplace_back(name, value);
}

void HttpRequest::AddFormField(const std::string& name, const std::string& value) {
  form_fields_.emplace_back(name, value);
}

bool HttpRequest::Post(const std::string& url, const std::string& body, std::string* answer,
                       long* status) {
  return Transfer(Kind::kPost, std::string(), url, body, answer, status);
}

bool HttpRequest::Get(const std::string& url, std::string* answer, long* status) {
  return Transfer(Kind::kGet, std::string(), url, std::string(), answer, status);
}

bool HttpRequest::CustomRequest(const std::string& method, const std::string& url,
                                const std::string& body, std::string* answer, long* status) {
  return Transfer(Kind::kCustom, method, url, body, answer, status);
}

bool HttpRequest::PostForm(const std::string& url, std::string* answer, long* status) {
  return Transfer(Kind::kForm, std::string(), url, std::string(), answer, status);
}

size_t HttpRequest::WriteBody(char* data, size_t size, size_t count, void* user) {
  if (!user) return kRefused;
  return AppendBounded(data, size, count, kMaxAnswerBody,
                       &static_cast<HttpRequest*>(user)->answer_body_);
}

size_t HttpRequest::WriteHeader(char* data, size_t size, size_t count, void* user) {
  if (!user) return kRefused;
  return AppendBounded(data, size, count, kMaxAnswerHeaders,
                       &static_cast<HttpRequest*>(user)->answer_headers_);
}

bool HttpRequest::Transfer(Kind kind, const std::string& method, const std::string& url,
                           const std::string& body, std::string* answer, long* status) {
  AddHeader("Device-Type", "4");
  AddHeader("MAC-address", kind == Kind::kPost ? GetMacAddress() : std::string("-"));
  AddHeader("Content-Type", "application/json;charset=UTF-8");
  if (!FitsOnOneLine(cookie_text_) || !FitsOnOneLine(method)) return false;
  // libcurl reads the URL up to a NUL, so the rest would be dropped and another URL asked for.
  if (url.find('\0') != std::string::npos) return false;

  // Declared before the handle, so they are freed after it is cleaned up.
  std::unique_ptr<curl_slist, SlistFree> header_list;
  std::unique_ptr<curl_mime, MimeFree> form;
  std::unique_ptr<CURL, CurlCleanup> owner(curl_easy_init());
  CURL* handle = owner.get();
  if (!handle) return false;

  if (!SetOption(handle, CURLOPT_COOKIEJAR, "") || !SetOption(handle, CURLOPT_URL, url.c_str())) {
    return false;
  }
  if (!headers_.empty()) {
    if (!BuildHeaderList(headers_, &header_list) ||
        !SetOption(handle, CURLOPT_HTTPHEADER, header_list.get())) {
      return false;
    }
  }
  if (kind == Kind::kCustom && !SetOption(handle, CURLOPT_CUSTOMREQUEST, method.c_str())) {
    return false;
  }
  const bool sends_body = kind != Kind::kGet;
  if (!SetOption(handle, CURLOPT_POST, sends_body ? 1L : 0L) ||
      !SetOption(handle, CURLOPT_NOSIGNAL, 1L) ||
      !SetOption(handle, CURLOPT_ACCEPT_ENCODING, "gzip") ||
      !SetOption(handle, CURLOPT_WRITEFUNCTION, &HttpRequest::WriteBody) ||
      !SetOption(handle, CURLOPT_WRITEDATA, this) ||
      !SetOption(handle, CURLOPT_HEADERFUNCTION, &HttpRequest::WriteHeader) ||
      !SetOption(handle, CURLOPT_HEADERDATA, this) ||
      !SetOption(handle, CURLOPT_CONNECTTIMEOUT,
                 kind == Kind::kGet ? kGetConnectTimeoutSeconds : kConnectTimeoutSeconds) ||
      !SetOption(handle, CURLOPT_TIMEOUT, kTimeoutSeconds) ||
      !SetOption(handle, CURLOPT_SSL_VERIFYPEER, 1L) ||
      !SetOption(handle, CURLOPT_SSL_VERIFYHOST, 2L)) {
    return false;
  }
  if (!cookie_text_.empty() && !SetOption(handle, CURLOPT_COOKIE, cookie_text_.c_str())) {
    return false;
  }
  if (kind != Kind::kGet &&
      !SetBodyOptions(handle, kind == Kind::kForm, body, form_fields_, &form)) {
    return false;
  }
  if (!SetPeerOptions(handle)) return false;

  const CURLcode code = curl_easy_perform(handle);
  if (answer) *answer = answer_body_.substr(0, answer_body_.find('\0'));
  bool status_read = true;
  if (status) {
    long response = 0;
    status_read = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response) == CURLE_OK;
    if (status_read) *status = response;
  }
  if (status_read) ReadAnswerCookies(handle);
  return code == CURLE_OK;
}

void HttpRequest::ReadAnswerCookies(void* handle) {
  curl_slist* raw = nullptr;
  if (curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_COOKIELIST, &raw) != CURLE_OK) {
    return;
  }
  std::unique_ptr<curl_slist, SlistFree> cookies(raw);
  // Lines of the cookie engine: domain, subdomain flag, path, secure flag, expiry, name,
  // value, separated by tabs. A cookie with an empty value gives six pieces and is skipped.
  for (const curl_slist* line = cookies.get(); line; line = line->next) {
    if (!line->data) continue;
    const std::vector<std::string> pieces = SplitString(line->data, "\t");
    if (pieces.size() == 7) answer_cookies_[pieces[5]] = Json::Value(pieces[6]);
  }
}

namespace dv {

bool SendByAccessMethod(HttpRequest* request, int method, const std::string& url,
                        const std::string& body, std::string* answer, long* status) {
  switch (method) {
    case 0:
      return request->Post(url, body, answer, status);
    case 1:
      return request->Get(url, answer, status);
    case 2:
      return request->CustomRequest("PUT", url, body, answer, status);
    case 3:
      return request->PostForm(url, answer, status);
    case 4:
      return request->CustomRequest("DELETE", url, body, answer, status);
    default:
      if (answer) answer->clear();
      if (status) *status = 0;
      return false;
  }
}

}  // namespace dv

bool IsHttpSuccess(bool transport_ok, long status) {
  return transport_ok && status >= 200 && status <= 300;
}
