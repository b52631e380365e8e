// One HTTP exchange with the document-security server and its account and contacts
// services, over libcurl's easy interface. A request object serves one exchange and is not
// safe to share between threads; separate objects may run on separate threads.
#ifndef DVSECDOC_SERVER_HTTP_REQUEST_H_
#define DVSECDOC_SERVER_HTTP_REQUEST_H_

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class HttpRequest {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  // Empty cookie text, no form fields or headers, an empty answer-cookie object.
  HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Appends name=value; to the cookie text (name1=value1;name2=value2;).
  void AddCookie(const std::string& name, const std::string& value);
  // Replaces the cookie text.
  void SetCookie(const std::string& text);
  // Appends a request header; headers are sent in the order they were added.
  void AddHeader(const std::string& name, const std::string& value);
  // Appends a part of the multipart form that PostForm sends.
  void AddFormField(const std::string& name, const std::string& value);

  // The transports. Each appends the fixed headers (Device-Type, MAC-address, Content-Type)
  // after the caller's, sends the request once and returns true exactly when the transfer
  // completed, whatever the HTTP status. `*answer` (when not null) receives the answer body
  // up to its first NUL byte, also after a failed transfer; `*status` (when not null) the
  // HTTP status. False without sending anything when libcurl refuses an option, or when a
  // header, the cookie text, the method or a form-field name holds CR, LF or NUL, or the URL
  // a NUL. The answer body is bounded (64 MiB); a longer one aborts the transfer. Only http
  // and https are spoken and redirects are not followed; the deployment setting
  // "server_ca_bundle", when not empty, names the CA file that verifies https servers (a
  // relative name is taken in the library's folder; false when it holds a NUL or that folder
  // is unknown).
  bool Post(const std::string& url, const std::string& body, std::string* answer, long* status);
  bool Get(const std::string& url, std::string* answer, long* status);
  bool CustomRequest(const std::string& method, const std::string& url, const std::string& body,
                     std::string* answer, long* status);
  bool PostForm(const std::string& url, std::string* answer, long* status);

  // Signs the request with an access key: appends "Date" (the clock's UTC time),
  // "Content-Md5" (lowercase hex MD5 of `body`, empty for an empty body), "Content-Type"
  // "application/json" and "Authorization" "NIMB-2:" + id + ":" + the lowercase hex SHA-1 of
  // secret + Content-Md5 + "application/json" + Date. `body` must be the text sent.
  // Defined with the signing routines.
  void Sign(const std::string& access_key_id, const std::string& access_key_secret,
            const std::string& body);
  // Appends "VerifyContent" (a fresh 32-hex-digit nonce, "|", `time` in decimal) and
  // "VerifySign" (its RSA signature by the first loaded RSA key) when the signature can be
  // made; appends nothing otherwise (no key loaded). `time` is in seconds since 1970.
  // False, with nothing appended, only when the system gives no random bytes for the nonce.
  [[nodiscard]] bool AddVerifyHeaders(int64_t time);

  const std::string& cookie_text() const { return cookie_text_; }
  const Fields& headers() const { return headers_; }
  // The whole answer body as received, NUL bytes included.
  const std::string& answer_body() const { return answer_body_; }
  // The raw answer header lines as received.
  const std::string& answer_headers() const { return answer_headers_; }
  // Name -> value of each cookie with a non-empty value that the server set.
  const Json::Value& answer_cookies() const { return answer_cookies_; }

  // libcurl's write and header callbacks (`user` is the request): append the bytes and
  // answer the item count; (size_t)-1, which aborts the transfer, for no data, no request,
  // an answer past its size bound or no memory.
  static size_t WriteBody(char* data, size_t size, size_t count, void* user);
  static size_t WriteHeader(char* data, size_t size, size_t count, void* user);

 private:
  enum class Kind { kPost, kGet, kCustom, kForm };
  bool Transfer(Kind kind, const std::string& method, const std::string& url,
                const std::string& body, std::string* answer, long* status);
  void ReadAnswerCookies(void* handle);

  std::string cookie_text_;
  Fields form_fields_;
  Fields headers_;
  std::string answer_body_;
  std::string answer_headers_;
  Json::Value answer_cookies_;
};

namespace dv {

// Sends `request` with the transport of a server request's method kind: 0 Post, 1 Get,
// 2 CustomRequest "PUT", 3 PostForm, 4 CustomRequest "DELETE". Any other kind sends
// nothing, leaves `*answer` empty, sets `*status` to 0 and answers false.
// Requires: request is not null.
bool SendByAccessMethod(HttpRequest* request, int method, const std::string& url,
                        const std::string& body, std::string* answer, long* status);

}  // namespace dv

// True when the transport succeeded and 200 <= status <= 300 (300 included).
bool IsHttpSuccess(bool transport_ok, long status);

#endif  // DVSECDOC_SERVER_HTTP_REQUEST_H_
