// Permission sets of protected documents (create, convert to and from their JSON text,
// release, fetch from and push to the server) and the offline key bundle. A connection
// (void*) comes from dvsecdoc/server_client.h; a document (void*) is a handle that a
// document export returned, registered or opened on line (its DocID and GUID name it to
// the server). A set, connection or document is not for several threads at once.
#ifndef DVSECDOC_PERMISSION_EXPORTS_H_
#define DVSECDOC_PERMISSION_EXPORTS_H_

#include <cstdint>

#include "dvsecdoc/export.h"
#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"

// *out receives a new empty set, released with DVReleasePointer. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null out; SDK_OUT_OF_MEMORY (5002) when memory runs out.
DV_API SDKErrorCode DVCreateDocumentPermissions(IDVDocumentPermissions** out);

// *out receives a new set filled from the JSON text {"docrights":[...]}; on every result
// but SDK_INVALID_ARGUMENT (2) for a null argument and SDK_OUT_OF_MEMORY (5002) the set is in
// *out and the host releases it. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// argument, text that does not parse or a root that is not an object;
// SDK_MALFORMED_SERVER_ANSWER (5001) when "docrights" is missing or not an array, or an
// entry is refused (the set is then empty).
DV_API SDKErrorCode DVDocumentPermissionsFromString(const char16_t* json,
                                                    IDVDocumentPermissions** out);

// *out receives the compact JSON text {"docrights":[...]} of the set, freed with
// DVFreeWchar. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null argument or an empty set
// (out untouched); SDK_OUT_OF_MEMORY (5002).
DV_API SDKErrorCode DVDocumentPermissionsToString(IDVDocumentPermissions* permissions,
                                                  char16_t** out);

// Destroys a set made by the library; null is allowed.
DV_API void DVReleasePointer(IDVDocumentPermissions* permissions);

// *out receives the document's permissions as a new set (release with DVReleasePointer).
// SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null argument, a connection without
// server or a document with DocID -1; SDK_NO_SESSION (6002) without a session;
// SDK_SERVER_FAILED (6003) to SDK_REFUSED_HOST (6009) as the server answers;
// SDK_MALFORMED_SERVER_ANSWER (5001) for a malformed answer.
DV_API SDKErrorCode DVFetchDocumentPermissions(void* connection, void* document,
                                               IDVDocumentPermissions** out);
// *out receives the caller's own right on the document. Codes as above.
DV_API SDKErrorCode DVFethcMyPermissions(void* connection, void* document,
                                         tagDVDocumentPermission* out);
// Replaces the document's permissions on the server with the set (only read). Codes as
// above; SDK_INVALID_ARGUMENT (2) also for an empty set.
DV_API SDKErrorCode DVPushDocumentPermissions(void* connection, void* document,
                                              IDVDocumentPermissions* permissions);

// The offline key bundle of user `user_id`: the server's offline keys and, for crypt type
// 1, the key-distribution service's export for the chip named by the string "chipID" of
// the `extra` JSON object (not read for other crypt types), enciphered with the
// deployment's bundle key. *out receives the cipher bytes (freed with DVFreeChar) and
// *size their count, a multiple of 16; nothing is written before success. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null connection or out, a connection without server, or
// (crypt type 1) a missing or malformed `extra` or "chipID"; the service's mapped code
// (SDK_KDC_EXPORT_KEY_FAILED (8003) for an empty export); SDK_NO_SESSION (6002) to
// SDK_REFUSED_HOST (6009) as the server answers; SDK_MALFORMED_SERVER_ANSWER (5001) when its
// answer is not an object; SDK_KEY_BUNDLE_ENCIPHER_FAILED (2004) when the bundle cannot be
// enciphered; SDK_OUT_OF_MEMORY (5002) when memory runs out.
DV_API SDKErrorCode DVGetOfflineDocsKey(void* connection, int64_t user_id, const char16_t* extra,
                                        char** out, uint64_t* size);

#endif  // DVSECDOC_PERMISSION_EXPORTS_H_
