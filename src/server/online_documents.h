// The online document operations: registering a newly encrypted document with the
// document-security server, exchanging its online ticket for its key and the caller's own
// right, and saving a re-encrypted document, each as one descriptor request built from the
// document handle; and the helpers around them (the ticket ciphers the server announces,
// the classification-mark fields of an open request).
//
// Results are SDKErrorCodes. Server answers are outside input: a required member that is
// missing, of the wrong type, not UTF-8 text, an empty text or a number outside int64 gives
// 5001. Answer members are stored in the handle in the order each function lists them, so
// members stored before a later failure stay stored. The extra JSON of the three
// operations must be an object or null (anything else: 2); the request body starts as a
// copy of it and the operation's own members are written over it. Nothing here logs a key
// or a ticket.
#ifndef DVSECDOC_SERVER_ONLINE_DOCUMENTS_H_
#define DVSECDOC_SERVER_ONLINE_DOCUMENTS_H_

#include <json/value.h>

#include <cstdint>
#include <string>

#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"

class DVSecurityDocument;
class DVWindowsOnlineServerConnect;
class IDVServerConnect;

// Metadata attributes naming the ticket ciphers of a document.
inline constexpr char16_t kTicketCipherAttribute[] = u"doc_encdata_encrypt_method";
inline constexpr char16_t kGoldenKeyCipherAttribute[] = u"goldenkey_encrypt_method";

// Writes the ticket ciphers of the connection's server (its versions answer, defaults "aes"
// and "rsa") into the document's metadata; an outward document is left as it is. 0; 2 for
// a null document, a handle without core, a null connection or one without server; the
// mapped HRESULT of a refused metadata write.
SDKErrorCode UpdateTicketEncryptType(IDVServerConnect* connection, DVSecurityDocument* document);

// Adds "docmbguid", "docmbstatus", "docmbissued" and "docmblevel" from the document's
// classification-mark data to *target (null or an object). 0; 2 for a null argument, a
// target of another type or malformed mark data (members written before stay); the code of
// DVGetDocMBData unchanged (8 when the document has no mark data).
SDKErrorCode DVAddExtraDataToPostData(DVSecurityDocument* document, Json::Value* target);

// Registers the document ("new"), storing the answer's tickets, GUID and DocID; then the
// handle's name becomes `docname` (null: none) and its connection `connection`. 2 for a
// null handle, a connection without server, a document without core or document-type row;
// Execute's codes; 5001. `permissions` (null allowed) is only read.
SDKErrorCode DVCreateOnlineDoc(IDVServerConnect* connection, DVSecurityDocument* document,
                               const Json::Value& extra, const char16_t* docname,
                               IDVDocumentPermissions* permissions);

// Opens the document's online ticket ("open"): stores the key, DocID, creator and the own
// right (the answer's "creatorid" and "docrights" are required even when the outs are
// null), then fills the outs (null allowed) and binds the handle to the connection. 2 as
// for create (no document-type check); Execute's codes; 5001; the code of a refused right.
SDKErrorCode DVOpenOnlineDoc(IDVServerConnect* connection, DVSecurityDocument* document,
                             const Json::Value& extra, int64_t* creatorid,
                             tagDVDocumentPermission* right, const char16_t* docname);

// Saves the re-encrypted document ("save"), given its signatures and ticket cipher from
// before the update (null texts are sent empty); stores the answer's tickets, GUID and
// DocID and binds the handle to the connection; the name is not changed. Codes as for open.
SDKErrorCode DVUpdateOnlineDoc(IDVServerConnect* connection, DVSecurityDocument* document,
                               const Json::Value& extra, const char16_t* docoldsign,
                               const char16_t* extdatasign, const char16_t* decrypt_method,
                               IDVDocumentPermissions* permissions, const char16_t* docname);

// As DVExchangeEx: the mark fields go into the open request and set the core's crypt-type
// mask flag (1 unless the document has no mark data); their failure is not returned.
SDKErrorCode ExchangeDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                              int64_t* creatorid, tagDVDocumentPermission* right);

namespace dv {

// The readers of the server's answers, apart from the requests so they can be fuzzed.
// Each requires a document with a core.

// The two ticket ciphers of a versions answer: its "encrypt_method" and
// "goldenkey_encrypt_method" when they are texts without a NUL, else "aes" and "rsa".
void ReadTicketCiphers(const Json::Value& versions, std::u16string* ticket_cipher,
                       std::u16string* goldenkey_cipher);

// The mark fields of decoded mark data into *target (null or an object): 0, or 2 for
// malformed data (a "_curMBData" or "_levelItem" that is no object, a "_status" that is
// not a number, boolean or null, or is outside int32).
SDKErrorCode AddMarkFields(const Json::Value& data, Json::Value* target);

// A create or save answer: "docencdata" (required) -> "OnlineTicket", "offlinedocencdata"
// -> "OfflineTicket" and "goldenkeyencdata" -> "GoldenKeyTicket" (when texts),
// "docguid" (required) -> GUID, "docid" (required integral) -> DocID.
SDKErrorCode StoreTicketsAnswer(const Json::Value& answer, DVSecurityDocument* document);

// An open answer: "docsecretkey" -> key, "docid" -> DocID, "creatorid" -> the core's
// creator, "docrights" (object, one right entry) -> *right and the core's own right.
// Requires: right not null.
SDKErrorCode StoreOpenAnswer(const Json::Value& answer, DVSecurityDocument* document,
                             tagDVDocumentPermission* right);

}  // namespace dv

#endif  // DVSECDOC_SERVER_ONLINE_DOCUMENTS_H_
