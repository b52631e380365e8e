// Descriptor of one request to the document-security server and its account and contacts
// services: what to send (server kind, path, HTTP operation, JSON body, cookies) and, after
// the exchange, the answer and the result code it stands for. A descriptor owns all its
// texts and values and is used by one thread at a time. Also the path of every request
// and the bodies of the document requests, which two roads send.
#ifndef DVSECDOC_SERVER_SERVER_API_H_
#define DVSECDOC_SERVER_SERVER_API_H_

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"
#include "dvsecdoc/server.h"

// Which of the three base URLs of the server object the path is appended to. The server
// object refuses any other value with 2.
enum ServerKind : int32_t {
  SERVER_ACCOUNT = 0,      // account_server
  SERVER_CONTACTS = 1,     // contacts_server
  SERVER_SECURITYDOC = 2,  // securitydoc_server
};

class ServerAPI {
 public:
  // Not signed, a null body (marked dirty), empty body and cookie texts, a null answer and
  // null answer cookies. `path` is appended unchanged to the base URL (it may hold a query).
  ServerAPI(const std::string& path, tagAccessMethod method, ServerKind kind);
  virtual ~ServerAPI();
  ServerAPI(const ServerAPI&) = delete;
  ServerAPI& operator=(const ServerAPI&) = delete;

  // Copies `body`; the next GetBodyText rebuilds the text.
  void SetBody(const Json::Value& body);
  // The compact JSON text of the body (members in ascending byte order of their keys, no
  // blanks, no final line feed); empty when the body is not a JSON object. Rebuilt only
  // after SetBody. The reference stays valid until the next SetBody or GetBodyText.
  const std::string& GetBodyText();
  // Appends name "=" value ";" to the cookie text, unescaped, in call order.
  void AddCookie(const std::string& name, const std::string& value);
  // Whether the server object signs the request with its body text; false unless set.
  bool NeedSign() const { return need_sign_; }
  void SetNeedSign(bool need_sign) { need_sign_ = need_sign; }

  // True when the path is not empty; the server object sends nothing for an invalid one.
  virtual bool IsValid() const;

  // Takes the answer of an exchange. A non-empty answer text is read as JSON (comments
  // allowed, any root, up to its first NUL byte) into the answer; a text that does not
  // parse leaves the answer null. Result: 0 when IsHttpSuccess holds (the transport's
  // rule: a completed transfer, status 200 to 300), whatever the answer says; otherwise
  // serverCode2ErroCode().
  SDKErrorCode ParseResponse(bool transport_ok, long status, const std::string& answer_text);

  // The result code of the answer's "code": see the static overload.
  virtual SDKErrorCode serverCode2ErroCode() const;
  // 6004-6008 for a "code" of 400000, 400003, 410000, 410001 or 410002 given as an integral
  // JSON number; 6003 for any other code, a missing or non-numeric one, and an answer that
  // is not a JSON object. Logs the code through LogErrorCode.
  static SDKErrorCode serverCode2ErroCode(const Json::Value& answer);

  // Copies the server's cookies (an object of cookie name to value) into the descriptor.
  void SetResponseCookies(const Json::Value& cookies);

  ServerKind server_kind() const { return server_kind_; }
  const std::string& path() const { return path_; }
  tagAccessMethod access_method() const { return access_method_; }
  const Json::Value& body() const { return body_; }
  const std::string& cookie_text() const { return cookie_text_; }
  // The parsed answer (null before an answer text parsed) and the answer cookies.
  const Json::Value& json_answer() const { return json_answer_; }
  const Json::Value& json_answer_cookies() const { return json_answer_cookies_; }

 private:
  bool body_dirty_ = true;
  bool need_sign_ = false;
  ServerKind server_kind_;
  std::string path_;
  tagAccessMethod access_method_;
  Json::Value body_;
  std::string body_text_;
  std::string cookie_text_;
  Json::Value json_answer_;
  Json::Value json_answer_cookies_;
};

// The requests the library builds; each is a ServerAPI under its own type, built with the
// path, method and kind of its request (see the dv::kPath* constants).
class GetUserSessionID : public ServerAPI {
 public:
  using ServerAPI::ServerAPI;
};
class GetUserID : public ServerAPI {
 public:
  using ServerAPI::ServerAPI;
};
class SecDocCreate : public ServerAPI {
 public:
  using ServerAPI::ServerAPI;
};
class SecDocOpen : public ServerAPI {
 public:
  using ServerAPI::ServerAPI;
};
class SecDocSave : public ServerAPI {
 public:
  using ServerAPI::ServerAPI;
};
class MBSubmit : public ServerAPI {
 public:
  using ServerAPI::ServerAPI;
};

namespace dv {

// The path of every request the library sends, appended to the base URL of its service.
// The document paths of a personal user are the v3 ones.
inline constexpr char kPathUserSignIn[] = "/v1/signin/password";    // POST, contacts
inline constexpr char kPathUserIdCheck[] = "/p/auth/check";         // POST, account
inline constexpr char kPathAccountSignIn[] = "/api/signin";         // POST, account, signed
inline constexpr char kPathVersions[] = "/versions";                // GET, security-doc
inline constexpr char kPathCurrentTime[] = "/api/sdk/currenttime";  // GET, security-doc
inline constexpr char kPathDocNew[] = "/api/v4/doc/sdk/new";        // POST, security-doc
inline constexpr char kPathDocOpen[] = "/api/v4/doc/sdk/open";
inline constexpr char kPathDocSave[] = "/api/v4/doc/sdk/save";
inline constexpr char kPathPersonalDocNew[] = "/api/v3/doc/new";
inline constexpr char kPathPersonalDocOpen[] = "/api/v3/doc/open";
inline constexpr char kPathPersonalDocSave[] = "/api/v3/doc/save";
inline constexpr char kPathMBSubmit[] = "/api/v4/mb/submit";              // POST, security-doc
inline constexpr char kPathSignChallenge[] = "/api/xdja/sign_challenge";  // POST, security-doc

// The paths that name a user or a document, its id in decimal; all on the security-doc
// service.
std::string PathOfflineDocs(int64_t user_id);  // GET "/api/sdk/offline/docs?user_id=<id>"
std::string PathDocRightsList(int64_t docid);  // GET "/doc/<id>/rights?offset=-1&limit=-1"
std::string PathMyDocRight(int64_t docid);     // GET "/doc/<id>/rights/me"
std::string PathDocRights(int64_t docid);      // PUT "/doc/<id>/rights"
std::string PathUserInfo(int64_t user_id);     // GET "/api/v4/users/<id>/info"

// The bodies of the document requests ("new", "open", "save"). Two roads send them: the
// online document operations, from a document handle, and the server object's own
// operations, from the host's texts; each fills the members it has and the builder names
// them and decides what is sent. Texts are UTF-8. A std::optional member is sent only when
// it holds a value; every other member is always sent. A builder writes its members over
// *body (an object, or null, which becomes one) and keeps members of other names.

// A permission set as its "docrights" array. Read apart from the builders so that the
// reading, and the error line it logs for an empty set, stays where its caller puts it.
struct DocRights {
  bool given = false;    // a set was given
  bool written = false;  // its array could be written: the set is not empty
  Json::Value docrights;
};
// The rights of `permissions` (null allowed: none given). Only reads the set.
DocRights ReadDocRights(IDVDocumentPermissions* permissions);

// A document's registration.
struct DocNewMembers {
  std::string docname;
  std::string docsign;
  std::string extdatasign;
  std::string docsecretkey;
  DocRights rights;                           // "docrights" when written
  int32_t doccontenttype = 0;                 // 1 for a PDF document
  std::optional<std::string> encrypt_method;  // the ticket ciphers
  std::optional<std::string> goldenkey_encrypt_method;
  std::optional<std::string> server_id;
};
void AddDocNewMembers(const DocNewMembers& members, Json::Value* body);

// The exchange of a document's online ticket for its key.
struct DocOpenMembers {
  std::string docguid;
  std::string docsign;
  std::optional<std::string> extdatasign;
  std::string docencdata;
  std::optional<std::string> offlinedocencdata;
  std::optional<std::string> docname;
  std::optional<std::string> decrypt_method;
};
void AddDocOpenMembers(const DocOpenMembers& members, Json::Value* body);

// A re-encrypted document's save.
struct DocSaveMembers {
  std::string docoldsign;
  std::string extdatasign;
  std::string docnewsign;
  std::string extdatanewsign;
  std::string docsecretkey;
  // "docrights" when written, then with "modifyrights": true; a set given but not written
  // sends "modifyrights" only with modify_rights_of_unwritten_set.
  DocRights rights;
  bool modify_rights_of_unwritten_set = false;
  std::string docencdata;
  std::optional<std::string> offlinedocencdata;
  std::string docguid;
  std::string docname;
  std::optional<std::string> encrypt_method;  // the ticket ciphers after the update
  std::optional<std::string> goldenkey_encrypt_method;
  std::optional<std::string> decrypt_method;  // the ticket cipher before it
};
void AddDocSaveMembers(const DocSaveMembers& members, Json::Value* body);

}  // namespace dv

#endif  // DVSECDOC_SERVER_SERVER_API_H_
