// Protected documents: creating one from plain content, opening a container, checking a
// file, writing the container, exporting the plain content, reading a few properties, the
// USB key, the template folder and the machine's MAC address.
// A document (void*) is a handle made by a creating or opening export; it belongs to the
// host and is destroyed only by DVCloseDocument. A connection (void*) is an
// IDVServerConnect* of dvsecdoc/server_client.h. Texts are NUL-terminated UTF-16; a text
// handed out is a copy freed with DVFreeWchar (dvsecdoc/memory.h). Streams and storages
// are borrowed for the call. Results are SDKErrorCodes, SDK_SUCCESS (0) on success: null
// pointers give SDK_INVALID_ARGUMENT (2) before anything is touched, and the codes of the
// container reader, the pipeline and the device layers are passed on unchanged. A handle
// is not for several threads at once, and the template folder, the key lists and the
// USB-key callback are process-wide.
#ifndef DVSECDOC_DOCUMENTS_H_
#define DVSECDOC_DOCUMENTS_H_

#include <cstdint>

#include "dvsecdoc/com.h"
#include "dvsecdoc/export.h"
#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"

// The host's function for USB-key events: its context and the key's new status (0 not
// queried, 1 no key, 2 one key, 3 several keys, 4 one key whose PIN has no tries left, 5
// logged in). Called on the thread of the middleware's event.
typedef void (*UKeyStatusCallback)(void* context, int status);

// DVCreateDocumentOfFileEx with the type of the path's suffix.
DV_API SDKErrorCode DVCreateDocumentOfFile(const char16_t* path, void** document);
// Encrypts the plain file `path` as a new protected document of `type` (-1: the type of
// the path's suffix) into *document. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// path or out, or an unknown type; the file's open failure mapped (usually SDK_FAILED (1));
// the codes of DVCreateDocumentOfStream. The new document has its content and key but no
// GUID, DocID or tickets until it is registered.
DV_API SDKErrorCode DVCreateDocumentOfFileEx(const char16_t* path, int32_t type, void** document);
// As above from a stream of plain content; `name` (may be null with a type given) gives
// the document's source name and, for type -1, its type. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null stream or out, or an unknown type;
// SDK_ALREADY_PROTECTED (4) when the stream already holds a protected container; the
// pipeline's codes. *document is written only on success.
DV_API SDKErrorCode DVCreateDocumentOfStream(IStream* plain, const char16_t* name, int32_t type,
                                             void** document);

// Opens the protected container `path` into *document. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null argument; SDK_NOT_PROTECTED_DOCUMENT (1004) when it
// is no protected container, SDK_UNRECOGNISED_DOCUMENT (9) when its office main stream is
// missing, SDK_STREAM_FAILED (2000) when the import fails, SDK_FAILED (1) without ticket or
// encryption information. *document is written only on success.
DV_API SDKErrorCode DVOpenDocumentOfFile(const char16_t* path, void** document);
// As above from a stream holding the container; no document name is set.
DV_API SDKErrorCode DVOpenDocumentOfStream(IStream* container, void** document);

// Destroys a document; it must not be used afterwards. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for null.
DV_API SDKErrorCode DVCloseDocument(void* document);

// Whether `path` is a protected container of this format and, unless `type` is -1, of that
// kind. SDK_SUCCESS (0); SDK_STREAM_FAILED (2000) when it does not open as a compound file
// (a null path among them); as the container check answers,
// SDK_NO_TRANSFORM_STORAGE (1000), SDK_FEATURE_NAME_MISMATCH (1001),
// SDK_NOT_PROTECTED_DOCUMENT (1004) or SDK_INVALID_ARGUMENT (2).
DV_API SDKErrorCode DVCheckSecurityDocumentCompatible(const char16_t* path, int32_t type);
// As above for a container in a stream; a null stream gives SDK_STREAM_FAILED (2000).
DV_API SDKErrorCode DVCheckSecurityDocumentCompatibleOfStream(IStream* container, int32_t type);

// Writes the document's container to a file (replaced only when the whole export
// succeeds) or into a storage. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// argument; the writer's failure mapped: SDK_FAILED (1) among others when the template
// folder is not set or lacks the kind's template (the log says which; see
// DVSetTemplateDiretory). Register a new document first (DVRegOnlineSecurityDocument): a
// container written before it has no ticket, and no export can ever open it again
// (DVOpenDocumentOfFile answers SDK_FAILED (1)).
DV_API SDKErrorCode DVExportDocumentToFile(void* document, const char16_t* path);
DV_API SDKErrorCode DVExportDocumentToStorage(void* document, IStorage* storage);

// Decrypts the document's content into `output` at its position; a null output only tells
// whether the document decrypts, writing nothing. The connection must be the one the
// document was registered, opened or saved with. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2)
// for a null document, a null or other connection; SDK_OUTWARD_REFUSED (1006) for an
// outward document, whatever the connection; SDK_STREAM_FAILED (2000) when no temporary
// stream can be made; the decryption's codes (output then untouched).
DV_API SDKErrorCode DVExportPlainDocumentToStream(void* connection, void* document,
                                                  IStream* output);
// As above into the file `path`, which is created or replaced only when the export
// succeeds. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null path;
// SDK_STREAM_FAILED (2000) when the file cannot be made; the codes above.
DV_API SDKErrorCode DVExportPlainDocumentToFile(void* connection, void* document,
                                                const char16_t* path);
// The offline road: the document key comes from its golden-key ticket, opened with the
// loaded private keys; no connection is needed. The document keeps that key. The file is
// created or replaced only when the export succeeds. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null argument; SDK_NO_GOLDEN_KEY_TICKET (7001) without a
// golden-key ticket; SDK_GOLDEN_KEY_DECRYPT_FAILED (1003) when the ticket does not open
// with the keys; SDK_STREAM_FAILED (2000) when the file cannot be made; the decryption's
// codes.
DV_API SDKErrorCode DVExportPlainDocumentToFileFromGoldenkey(void* document, const char16_t* path);

// DVUpdateDocumentFromFileEx without a permission set.
DV_API SDKErrorCode DVUpdateDocumentFromFile(void* connection, void* document,
                                             const char16_t* path);
// Replaces the content of the document with the plain file `path` and saves it on the
// server. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null connection, document or
// path; the file's open failure mapped (usually SDK_FAILED (1)); the codes of
// DVUpdateDocumentFromStreamEx.
DV_API SDKErrorCode DVUpdateDocumentFromFileEx(void* connection, void* document,
                                               const char16_t* path,
                                               IDVDocumentPermissions* permissions);
// DVUpdateDocumentFromStreamEx without a permission set.
DV_API SDKErrorCode DVUpdateDocumentFromStream(void* connection, void* document, IStream* plain);
// Records the ticket ciphers of the connection's server, encrypts `plain` under a new key
// and saves the document on the server with `permissions` (null: none sent), which issues
// its new tickets and binds it to the connection. The container changes only when the host
// exports it again; classification-mark data is not re-enciphered and no longer opens.
// SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null connection, document or stream, or a
// connection without server; the pipeline's codes and the server's codes
// (SDK_NO_SESSION (6002) to SDK_REFUSED_HOST (6009), SDK_MALFORMED_SERVER_ANSWER (5001),
// SDK_OUT_OF_MEMORY (5002)), after which the document keeps its former content, key and
// tickets.
DV_API SDKErrorCode DVUpdateDocumentFromStreamEx(void* connection, void* document, IStream* plain,
                                                 IDVDocumentPermissions* permissions);

// *docid receives the document's DocID. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// argument; SDK_NO_DOC_ID (1005) when it has none (0), *docid untouched.
DV_API SDKErrorCode DVGetDocumentDocID(void* document, int64_t* docid);
// *guid receives a copy of the document's GUID (empty when it has none), freed with
// DVFreeWchar. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null argument;
// SDK_OUT_OF_MEMORY (5002) when memory runs out.
DV_API SDKErrorCode DVGetDocumentGUID(void* document, char16_t** guid);
// *type receives the document's kind (-1 when unknown). SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null argument.
DV_API SDKErrorCode DVGetSecurityDocumentType(void* document, int32_t* type);

// Copies the MAC address text ("AA-BB-CC-DD-EE-FF"; "-" when the adapters cannot be read,
// empty when none has an address) with its NUL into `buffer` of `size` characters (18 for
// a 6-byte address). SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null buffer or one too
// small, which is left untouched.
DV_API SDKErrorCode DVGetMacAddress(char16_t* buffer, int32_t size);

// The USB-key exports act with crypt type 3 only: crypt type 1 answers
// SDK_NOT_SUPPORTED (3), any other SDK_SUCCESS (0) without acting. Failures of the USB-key
// layer are mapped to SDK_UKEY_INIT_FAILED (9001) to SDK_UKEY_CERT_INVALID_5 (9015).
// *status receives the key's status (see UKeyStatusCallback). SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null out.
DV_API SDKErrorCode DVGetUKeyStatus(int* status);
// Registers the callback and its context for every USB-key event, replacing the one
// before. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null callback.
DV_API SDKErrorCode DVMonitorUKeyStatusChange(UKeyStatusCallback callback, void* context);
// Logs in on the USB key with `pin`; *retries (may be null) receives the tries left or a
// negative reason (-3 not one key or no retry count, -4 to -9 certificate failures), 0 on
// success. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null PIN.
DV_API SDKErrorCode DVVerifyPin(const char16_t* pin, int* retries);

// Sets the folder that holds "templates/" (a "/" is appended when missing); a container
// cannot be written until it is set. The install puts the templates in PREFIX/lib/templates/
// beside libdvsecdoc.so, so pass PREFIX/lib, the library's own folder. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for null. Safe from several threads, also while others create
// documents (each uses the folder set before or after the call).
DV_API SDKErrorCode DVSetTemplateDiretory(const char16_t* folder);

#endif  // DVSECDOC_DOCUMENTS_H_
