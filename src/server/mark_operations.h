// The server steps of the classification-mark workflow: opening a document with its mark
// fields, submitting mark information, and re-encrypting a document under a new mark key
// part and registering or saving it with its mark. Results are SDKErrorCodes; each step
// sets the core's crypt-type mask flag and logs the failures it finds itself.
#ifndef DVSECDOC_SERVER_MARK_OPERATIONS_H_
#define DVSECDOC_SERVER_MARK_OPERATIONS_H_

#include <json/value.h>

#include <string>

#include "dvsecdoc/result_codes.h"

class DVSecurityDocument;
class IDVServerConnect;

// Opens the document's online ticket with the mark fields of `data`. 0; 2 for a null
// connection or document, or data without an object "_curMBData" or "_levelItem"; the
// codes of DVOpenOnlineDoc. `name` may be null.
SDKErrorCode DVOpenMBDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                              const Json::Value& data, const char16_t* name);

// Sends `body` as a mark submission; the answer's members are not read. 0; 2 for a null
// connection or one without server; Execute's codes.
SDKErrorCode DVSubmitMBDocument(IDVServerConnect* connection, const Json::Value& body);

// Re-encrypts the document with a new mark key part, stores `data` with that key part as
// its mark data, then registers (`first`) or saves it on the server with the mark members
// of `info`. 0; 2 for a null argument, a handle without a core, or data or information the
// mark writer or the request would refuse, all found before anything changes; 2000 when no
// temporary stream can be made; the pipeline's, DVUpdateDocMBData's and the online
// operations' codes. When a step after the plain export fails, the handle is put back as
// it was (content, key, tickets, GUID, DocID, recorded ciphers, mark data and its copies),
// so that it still opens with the key the server holds.
SDKErrorCode DVUpdateOnlineMBDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                                      const char16_t* name, const Json::Value& info,
                                      const Json::Value& data, bool first,
                                      const std::string& previous_info_guid);

#endif  // DVSECDOC_SERVER_MARK_OPERATIONS_H_
