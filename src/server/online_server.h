// The client of the document-security server and its account and contacts services. A
// server object keeps the three base URLs and the answer of the versions request, and
// makes every request the library sends, each on one of two roads: _HttpAccess, where the
// operation builds the URL and the JSON body, and Execute, which sends a ServerAPI
// descriptor. Both add the session cookie, the server-id header and the server-time
// verification headers. A server object has no lock: it may serve several threads only as
// long as none of them runs GetVersions.
//
// Common conventions: texts are NUL-terminated UTF-16 (null allowed where a contract says
// so); a session is the connection's session id or null; a server id is a text or null;
// returned texts are copies from DVAllocateWchar (the caller frees them with DVFreeWchar),
// the returned byte buffer one from DVAllocatechar (freed with DVFreeChar). Results are
// SDKErrorCodes; every failed exchange logs its URL (without user part, query or
// fragment), HTTP status and the answer's "code", never the answer text, and the code.
// Both roads refuse the hosts of the deployment setting "refused_hosts" with 6009.
#ifndef DVSECDOC_SERVER_ONLINE_SERVER_H_
#define DVSECDOC_SERVER_ONLINE_SERVER_H_

#include <json/value.h>

#include <cstdint>
#include <string>

#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"
#include "dvsecdoc/server.h"
#include "foundation/json_text.h"
#include "server/http_request.h"
#include "server/server_api.h"

// The request operations of a server; see DVWindowsOnlineServer for each contract.
class IDVServer {
 public:
  virtual ~IDVServer() = default;
  virtual SDKErrorCode GetSessionId(const char16_t* user_name, const char16_t* password,
                                    const char16_t* entcode, char16_t** session) = 0;
  virtual SDKErrorCode GetSessionId(const char16_t* account, const char16_t* password,
                                    char16_t** session, int64_t* user_id) = 0;
  virtual SDKErrorCode GetUserId(const char16_t* session, int64_t* user_id) = 0;
  virtual SDKErrorCode GetOfflineDocsKey(const char16_t* session, int64_t user_id, char** buffer,
                                         int64_t* size) = 0;
  virtual SDKErrorCode Create(const char16_t* session, const char16_t* docsecretkey,
                              const char16_t* docsign, const char16_t* docname,
                              int32_t doccontenttype, const char16_t* extdatasign,
                              char16_t** docencdata, char16_t** offlinedocencdata,
                              char16_t** goldenkeyencdata, char16_t** docguid, int64_t* docid) = 0;
  virtual SDKErrorCode Exchange(const char16_t* session, const char16_t* docguid,
                                const char16_t* server_id, const char16_t* docencdata,
                                const char16_t* offlinedocencdata, const char16_t* docsign,
                                char16_t** docsecretkey, int64_t* docid, int64_t* creatorid,
                                tagDVDocumentPermission* right) = 0;
  virtual SDKErrorCode FetchPermissions(const char16_t* session, int64_t docid,
                                        const char16_t* server_id,
                                        IDVDocumentPermissions** permissions) = 0;
  virtual SDKErrorCode FetchMyPermission(const char16_t* session, int64_t docid,
                                         const char16_t* server_id,
                                         tagDVDocumentPermission* right) = 0;
  virtual SDKErrorCode PushPermissions(const char16_t* session, int64_t docid,
                                       const char16_t* server_id,
                                       IDVDocumentPermissions* permissions) = 0;
  virtual SDKErrorCode Save(const char16_t* session, const char16_t* docencdata,
                            const char16_t* docguid, const char16_t* server_id,
                            const char16_t* docname, const char16_t* docnewsign,
                            const char16_t* docoldsign, const char16_t* docsecretkey,
                            const char16_t* extdatanewsign, const char16_t* extdatasign,
                            IDVDocumentPermissions* permissions, const char16_t* offlinedocencdata,
                            char16_t** docencdata_out, char16_t** offlinedocencdata_out,
                            char16_t** goldenkeyencdata_out, char16_t** docguid_out,
                            int64_t* docid) = 0;
  virtual SDKErrorCode GetDataFromAPI(const char16_t* session, const char16_t* url,
                                      tagAccessMethod method, const char16_t* body,
                                      char16_t** answer) = 0;
  virtual std::u16string SignChallenge(const char16_t* session, const char16_t* challenge) = 0;
  virtual SDKErrorCode GetCreatorInfo(const char16_t* session, const char16_t* server_id,
                                      int64_t user_id, char16_t** info) = 0;
  virtual SDKErrorCode Execute(const char16_t* session, const char16_t* server_id,
                               ServerAPI* request) = 0;
};

class DVWindowsOnlineServer : public IDVServer {
 public:
  // With `source_is_json` false, `source` (null allowed) is the document-security base URL
  // and the other two stay empty. Otherwise `source` is a JSON object whose string members
  // "securitydoc_server", "account_server" and "contacts_server" give the base URLs; a
  // text that does not parse, another root or a member of another type leaves that URL
  // empty. Never fails; a base URL that no request can be sent to is kept as given and
  // reported by HasSendableBaseUrls. `flags` is kept without effect.
  DVWindowsOnlineServer(const char16_t* source, uint32_t flags, bool source_is_json);
  ~DVWindowsOnlineServer() override;
  DVWindowsOnlineServer(const DVWindowsOnlineServer&) = delete;
  DVWindowsOnlineServer& operator=(const DVWindowsOnlineServer&) = delete;

  // The operations; each one's checks, body and answer are documented with its definition
  // (server_operations.cpp). Out values filled before a later failure stay filled.

  // Contacts sign-in by user name: the answer cookie "nimb_sid" becomes *session.
  // 2 for a null user name, password or out; 5001 without the cookie.
  SDKErrorCode GetSessionId(const char16_t* user_name, const char16_t* password,
                            const char16_t* entcode, char16_t** session) override;
  // Signed account sign-in: "nimb_sid" -> *session, "userid" -> *user_id (0 when missing).
  // 2 for a null argument; 5001 for a missing session or a "userid" that is no number.
  SDKErrorCode GetSessionId(const char16_t* account, const char16_t* password, char16_t** session,
                            int64_t* user_id) override;
  // The user id of a session ("/p/auth/check"). 2 for a null session or out.
  SDKErrorCode GetUserId(const char16_t* session, int64_t* user_id) override;
  // The offline key bundle as compact JSON text + NUL in *buffer, its size with the NUL in
  // *size. 2 for a null out; 5001 when the answer is not an object.
  SDKErrorCode GetOfflineDocsKey(const char16_t* session, int64_t user_id, char** buffer,
                                 int64_t* size) override;
  // Registers a new document. 2 for a null text or required out; 6002 without a session.
  SDKErrorCode Create(const char16_t* session, const char16_t* docsecretkey,
                      const char16_t* docsign, const char16_t* docname, int32_t doccontenttype,
                      const char16_t* extdatasign, char16_t** docencdata,
                      char16_t** offlinedocencdata, char16_t** goldenkeyencdata, char16_t** docguid,
                      int64_t* docid) override;
  // Opens a document's ticket. creatorid and right are optional outs.
  SDKErrorCode Exchange(const char16_t* session, const char16_t* docguid, const char16_t* server_id,
                        const char16_t* docencdata, const char16_t* offlinedocencdata,
                        const char16_t* docsign, char16_t** docsecretkey, int64_t* docid,
                        int64_t* creatorid, tagDVDocumentPermission* right) override;
  // A new DVDocumentPermissions in *permissions (the caller destroys it). 2 for docid -1
  // or a null out, then 6002 without a session.
  SDKErrorCode FetchPermissions(const char16_t* session, int64_t docid, const char16_t* server_id,
                                IDVDocumentPermissions** permissions) override;
  SDKErrorCode FetchMyPermission(const char16_t* session, int64_t docid, const char16_t* server_id,
                                 tagDVDocumentPermission* right) override;
  // 2 for docid -1, a null or empty set; the set is only read.
  SDKErrorCode PushPermissions(const char16_t* session, int64_t docid, const char16_t* server_id,
                               IDVDocumentPermissions* permissions) override;
  SDKErrorCode Save(const char16_t* session, const char16_t* docencdata, const char16_t* docguid,
                    const char16_t* server_id, const char16_t* docname, const char16_t* docnewsign,
                    const char16_t* docoldsign, const char16_t* docsecretkey,
                    const char16_t* extdatanewsign, const char16_t* extdatasign,
                    IDVDocumentPermissions* permissions, const char16_t* offlinedocencdata,
                    char16_t** docencdata_out, char16_t** offlinedocencdata_out,
                    char16_t** goldenkeyencdata_out, char16_t** docguid_out,
                    int64_t* docid) override;
  // A request to the caller's URL; *answer receives the compact JSON text of the answer
  // ("null" when none parsed) whatever the result. 2 for a null URL or out.
  SDKErrorCode GetDataFromAPI(const char16_t* session, const char16_t* url, tagAccessMethod method,
                              const char16_t* body, char16_t** answer) override;
  // The server's signature of a key-distribution challenge; empty on any failure and,
  // without sending anything, for a null session.
  std::u16string SignChallenge(const char16_t* session, const char16_t* challenge) override;
  // The compact JSON text of a user's information. 2 (not logged) for a null out.
  SDKErrorCode GetCreatorInfo(const char16_t* session, const char16_t* server_id, int64_t user_id,
                              char16_t** info) override;
  // Sends the descriptor and lets it parse the answer; the descriptor is borrowed for the
  // call. 2 (nothing sent, the descriptor untouched) for an invalid descriptor, an unknown
  // server kind or a session that cannot be a cookie value; 6009 (likewise) for a refused
  // host; otherwise
  // the descriptor's ParseResponse code. With unit_test_flag set the request is still sent
  // but the built-in responder's answer stands in for the server's, as a success.
  SDKErrorCode Execute(const char16_t* session, const char16_t* server_id,
                       ServerAPI* request) override;

  // False when the source gave a base URL that holds a NUL or is no valid text (UTF-16, or
  // UTF-8 inside the JSON): a request would go to another URL than the one given, or to
  // none. The creating exports refuse such a server with 2 before sending anything.
  bool HasSendableBaseUrls() const { return sendable_base_urls_; }

  // The "/versions" request; on success its answer is kept (GetVersionsData).
  SDKErrorCode GetVersions();
  // The kept versions answer: null until GetVersions succeeds.
  const Json::Value& GetVersionsData() const { return versions_; }

  // Road 1: sends `request` (null sends "null") to `url` with `method`; a non-empty answer
  // text parses into *answer (when not null; parse errors ignored). 0 on an HTTP success;
  // 2, nothing sent, for a null URL, one that is no UTF-16 text, or a session that cannot
  // be a cookie value (";", control characters); 6009, nothing sent, for a refused host;
  // else the answer's code (6003-6008). `sign` signs the body with the deployment's access
  // key.
  SDKErrorCode _HttpAccess(const char16_t* session, const char16_t* url, const Json::Value* request,
                           tagAccessMethod method, Json::Value* answer, bool sign,
                           const char16_t* server_id);
  // The server's clock in seconds since 1970 ("currtime"). 2, nothing sent, when the
  // document-security base URL holds a NUL; else the road's code, or 5001 when the member
  // is missing or not an integral number within int64.
  SDKErrorCode _getCurrentTime(const char16_t* session, int64_t* time);

  const std::u16string& securitydoc_server() const { return securitydoc_server_; }
  const std::u16string& account_server() const { return account_server_; }
  const std::u16string& contacts_server() const { return contacts_server_; }
  uint32_t flags() const { return flags_; }

 private:
  // The time and verification headers of a request to `url`: none for the time request
  // itself; otherwise the server's time (the local clock when that request fails). False
  // when the verification nonce cannot be made (the system gives no random bytes).
  [[nodiscard]] bool AddTimeHeaders(HttpRequest* request, const char16_t* session,
                                    const std::string& url);
  // The time request's URL: the document-security base URL and its path, whole.
  std::u16string TimeUrl() const;

  Json::Value versions_;
  uint32_t flags_;
  bool sendable_base_urls_ = true;
  std::u16string securitydoc_server_;
  std::u16string account_server_;
  std::u16string contacts_server_;
};

// Adds "X-NIMB-Server-ID" when support_multi_server is set: the given id when it is not
// null or empty, else the configured server_id when that is not empty. Requires: request
// is not null.
void AddServerIdHeader(HttpRequest* request, const char16_t* server_id);

// *out receives an allocated UTF-16 copy of a JSON string: 0; 5002 when the copy cannot be
// allocated; 2 for a null out or a value that is not a string of valid UTF-8 without a NUL
// (out untouched).
SDKErrorCode JsonValue2WideChar(const Json::Value& value, char16_t** out);

namespace dv {

// Whether `url` names a host of the deployment setting "refused_hosts": an entry found in
// the URL, ignoring ASCII case, or in the host and path as libcurl will use them (percent
// escapes of the host decoded, no user part). Empty entries are skipped. True as well when
// the setting is malformed (not a list of texts), so that it refuses rather than allows; a
// missing setting refuses nothing.
bool IsRefusedUrl(const std::string& url);

// The JSON member `key` of `value` when `value` is an object holding it; null otherwise.
const Json::Value* JsonMember(const Json::Value& value, const char* key);

// True, with *out set, for a JSON number that is integral and within int64.
bool JsonInt64(const Json::Value* value, int64_t* out);

// A loosely typed integer (the mark "_status", the sign-in's "userid"), read as the server's
// own client reads it: null or missing 0, booleans 0 or 1, numbers cut to their integer
// part. False, *out untouched, for texts, arrays, objects and numbers outside the type.
bool ReadLooseInt32(const Json::Value* value, int32_t* out);
bool ReadLooseInt64(const Json::Value* value, int64_t* out);

}  // namespace dv

#endif  // DVSECDOC_SERVER_ONLINE_SERVER_H_
