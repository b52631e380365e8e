// Connections to the document-security server: creating server and connection handles,
// signing in, binding sessions and reading the signed-in user. A server handle (void*)
// comes from DVCreateOnlineServerConnectionEx; a connection (IDVServerConnect*, also passed
// as void*) from DVCreateOnlineServerConnection or a sign-in export. Neither object is safe
// to share between threads while one of them changes it (binding, sign-in, release), but
// sign-ins and releases of different connections may run on several threads at once: the
// connection that the last sign-in made current, which the key-distribution service uses,
// is guarded, and releasing it waits until such a use ends.
#ifndef DVSECDOC_SERVER_CLIENT_H_
#define DVSECDOC_SERVER_CLIENT_H_

#include <cstdint>

#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// A connection: a server tied to the session and user id of a signed-in user. Released by
// DVReleaseDVServerConnectHandle, never deleted by the host.
class IDVServerConnect {
 public:
  virtual ~IDVServerConnect() = default;
  // Forgets the session and sets the user id to -1; SDK_SUCCESS (0).
  virtual int32_t ClearSession() = 0;
};

// A connection that owns a new server for `url` (the document-security base URL), whose
// "/versions" request must succeed. The three texts after the URL are not used. *out
// receives the connection (release with DVReleaseDVServerConnectHandle), without a session.
// SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null URL or out; the request's failure
// code (SDK_SERVER_FAILED (6003) when nothing answered, SDK_REFUSED_HOST (6009) for a host of
// the deployment's refused hosts), leaving *out untouched.
DV_API SDKErrorCode DVCreateOnlineServerConnection(const char16_t* url, const char16_t* unused1,
                                                   const char16_t* unused2, const char16_t* unused3,
                                                   uint32_t flags, void** out);
// A server handle for the base URLs of a JSON object ("securitydoc_server",
// "account_server", "contacts_server"), whose "/versions" request must succeed. *out
// receives the handle (release with DVReleaseDVServerHandle). SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null JSON or out; the request's failure code.
DV_API SDKErrorCode DVCreateOnlineServerConnectionEx(const char16_t* json, const char16_t* unused1,
                                                     const char16_t* unused2,
                                                     const char16_t* unused3, uint32_t flags,
                                                     void** out);

// Not available: SDK_NOT_SUPPORTED (3), the arguments untouched.
DV_API SDKErrorCode DVCreateOfflineServerConnection(const char16_t* text1, const char16_t* text2,
                                                    IDVServerConnect** out);
DV_API SDKErrorCode DVCreateOutwardServerConnection(const char16_t* text, IDVServerConnect** out);
DV_API SDKErrorCode DVSigninOfflineServer(IDVServerConnect* connection, const char16_t* text1,
                                          const char16_t* text2);
DV_API SDKErrorCode DVSigninOnlineServer(IDVServerConnect* connection, uint32_t& value1,
                                         uint32_t& value2);

// Signs in at the account service; *out receives a new connection that refers to `server`
// without owning it and becomes the current connection. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null argument; the sign-in's failure code
// (SDK_SERVER_FAILED (6003) to SDK_REFUSED_HOST (6009), SDK_MALFORMED_SERVER_ANSWER (5001),
// SDK_OUT_OF_MEMORY (5002)), no connection made.
DV_API SDKErrorCode DVSigninOnlineServer(void* server, const char16_t* account,
                                         const char16_t* password, void** out);
// A connection for a session the host already holds (null: none) and its user id, as above;
// the server is not asked. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null server or
// out.
DV_API SDKErrorCode DVSigninOnlineServer(void* server, const char16_t* session, int64_t user_id,
                                         void** out);
// Signs in at the contacts service by user name ("companyCode" of the `extra` JSON object,
// when a string, is the company code), then asks the account service for the user id; *out
// receives the connection as above. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// server, user name, password or out, or a company code holding a NUL (nothing is sent);
// the first failure's code.
DV_API SDKErrorCode DVSigninOnlineServerEx(void* server, const char16_t* user_name,
                                           const char16_t* password, const char16_t* extra,
                                           void** out);

// Replaces the connection's session id. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// argument.
DV_API SDKErrorCode DVBindOnlinServerSession(void* connection, const char16_t* session);
// Binds a session record: the Base64 text of a JSON object with "nimb_sid" (string,
// required), and optional "userid" (integral), "isPersonalUser" and "auto_delete_server"
// (booleans); members of another type are ignored. "auto_delete_server" true makes
// releasing the connection destroy its server; false hands a sign-in connection's server
// back to the host's handle, while a connection of DVCreateOnlineServerConnection keeps
// destroying the server only it holds. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// connection, a record that is not such an object or lacks "nimb_sid" (the connection then
// unchanged).
DV_API SDKErrorCode DVBindOnlinServerSessionInfo(void* connection, const char* record);

// *out receives the user id (-1 when unknown). SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for
// a null argument.
DV_API SDKErrorCode DVGetUserID(void* connection, int64_t* out);
// *out receives a copy of the session id (empty when none), freed with DVFreeWchar.
// SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null argument; SDK_OUT_OF_MEMORY (5002)
// when memory runs out.
DV_API SDKErrorCode DVGetUserSessionID(void* connection, char16_t** out);

// Destroy a connection (and the server it owns) or a server handle; null is allowed.
DV_API void DVReleaseDVServerConnectHandle(void* connection);
DV_API void DVReleaseDVServerHandle(void* server);

#endif  // DVSECDOC_SERVER_CLIENT_H_
