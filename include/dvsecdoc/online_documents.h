// Protected documents on the document-security server: registering a new document,
// exchanging its ticket for its key, saving an updated document, and a raw request to the
// server. A connection (IDVServerConnect*, also passed as void*) comes from
// dvsecdoc/server_client.h; a document (void*) is a handle that a document export returned.
// Texts are NUL-terminated UTF-16. Texts handed out are copies freed with DVFreeWchar. A
// connection or document is not for several threads at once.
#ifndef DVSECDOC_ONLINE_DOCUMENTS_H_
#define DVSECDOC_ONLINE_DOCUMENTS_H_

#include <cstdint>

#include "dvsecdoc/export.h"
#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"
#include "dvsecdoc/server.h"
#include "dvsecdoc/server_client.h"

// Registers a document from its texts. The outs receive the server's GUID and tickets
// (offlinedocencdata, goldenkeyencdata and docid may be null). SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null connection, one without server, a null text or
// required out; SDK_NO_SESSION (6002) without a session; SDK_SERVER_FAILED (6003) to
// SDK_REFUSED_HOST (6009) as the server answers; SDK_MALFORMED_SERVER_ANSWER (5001) for a
// malformed answer; SDK_OUT_OF_MEMORY (5002) when memory runs out.
DV_API SDKErrorCode DVRegOnlineSecurityDocument(IDVServerConnect* connection,
                                                const char16_t* docsecretkey,
                                                const char16_t* docsign, const char16_t* docname,
                                                const char16_t* extdatasign, char16_t** docguid,
                                                char16_t** docencdata, char16_t** offlinedocencdata,
                                                char16_t** goldenkeyencdata, int64_t* docid);
// Records the server's ticket ciphers in the document, then registers it under `docname`
// (null: none); the document keeps the tickets, GUID and DocID the server issues and is
// bound to the connection. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null handle, a
// connection without server or a document without container; the server's codes as above;
// SDK_MALFORMED_SERVER_ANSWER (5001); SDK_OUT_OF_MEMORY (5002).
DV_API SDKErrorCode DVRegOnlineSecurityDocument(void* connection, void* document,
                                                const char16_t* docname);

// Exchanges a document's ticket for its key: *docsecretkey receives the key, *docid the
// DocID (server_id and offlinedocencdata may be null). Codes as DVRegOnlineSecurityDocument.
DV_API SDKErrorCode DVExchange(IDVServerConnect* connection, const char16_t* docguid,
                               const char16_t* server_id, const char16_t* docencdata,
                               const char16_t* offlinedocencdata, const char16_t* docsign,
                               char16_t** docsecretkey, int64_t* docid);
// DVExchangeEx without the two outs.
DV_API SDKErrorCode DVExchange(void* connection, void* document);
// Opens the document on line: sends its ticket (and its classification-mark fields when
// it has mark data), stores the key, DocID, creator and the caller's own right in it and
// binds it to the connection; *creatorid and *right (null allowed) receive the creator and
// the right. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null handle or a connection
// without server; the server's codes; SDK_MALFORMED_SERVER_ANSWER (5001) for a malformed
// answer (also without outs: the answer must name creator and right).
DV_API SDKErrorCode DVExchangeEx(void* connection, void* document, int64_t* creatorid,
                                 tagDVDocumentPermission* right);

// Saves an updated document from its texts; `permissions` (null: unchanged) is only read,
// and any set sends "modifyrights". offlinedocencdata may be null; every out is required.
// Codes as DVRegOnlineSecurityDocument.
DV_API SDKErrorCode DVSaveDoc(IDVServerConnect* connection, const char16_t* docencdata,
                              const char16_t* docguid, const char16_t* server_id,
                              const char16_t* docname, const char16_t* docnewsign,
                              const char16_t* docoldsign, const char16_t* docsecretkey,
                              const char16_t* extdatanewsign, const char16_t* extdatasign,
                              IDVDocumentPermissions* permissions,
                              const char16_t* offlinedocencdata, char16_t** docencdata_out,
                              char16_t** offlinedocencdata_out, char16_t** goldenkeyencdata_out,
                              char16_t** docguid_out, int64_t* docid);

// Sends `body` (JSON text, null allowed) to `url` with the connection's session; *answer
// receives the compact JSON text of the answer ("null" when none) also when the request
// failed. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null connection, URL or out, or a
// connection without server; SDK_SERVER_FAILED (6003) to SDK_REFUSED_HOST (6009) as the
// server answers; SDK_OUT_OF_MEMORY (5002) when memory runs out.
DV_API SDKErrorCode DVRequestAPI(void* connection, const char16_t* url, tagAccessMethod method,
                                 const char16_t* body, char16_t** answer);

#endif  // DVSECDOC_ONLINE_DOCUMENTS_H_
