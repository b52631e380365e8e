// Outward documents: protected documents prepared for a reader outside the organisation.
// They carry no server tickets; the document key travels enciphered in the document itself,
// under a key formed from a password or, for a document that is only watermarked, from the
// document's GUID. `document` is a handle that an opening or creating export returned; a
// handle is not for several threads at once.
// Both exports take their arguments as one JSON object (NUL-terminated UTF-16):
//   "type"       integral number, an OutwardType; anything else counts as no type
//   "password"   string, the outward password (required by types 3 and 4)
//   "watermark"  string, the watermark text (required by types 2 and 3; dropped by type 4)
// A text counts as given when it is not empty; members of other JSON types are ignored.
#ifndef DVSECDOC_OUTWARD_H_
#define DVSECDOC_OUTWARD_H_

#include <cstdint>

#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// The "type" member of the arguments.
enum OutwardType : int32_t {
  kOutwardWatermark = 2,             // key from the GUID; the watermark is stored
  kOutwardPasswordAndWatermark = 3,  // key from the password; the watermark is stored
  kOutwardPassword = 4,              // key from the password; no watermark
};

// Makes the open protected document outward: its content is decrypted with its current key
// and encrypted again under a new key with the configured crypt type of outward documents,
// its tickets are dropped, and outward information holding the enciphered key is added.
// The container changes on disk only when the host exports it. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null argument, arguments that break their type's rule or a
// detail that cannot be enciphered (a document key holding a "," among them, which the
// detail text cannot carry); SDK_UNRECOGNISED_DOCUMENT (9) when the document has no online
// transform; SDK_STREAM_FAILED (2000) when a memory stream or storage cannot be made or the
// outward information cannot be written (a document without a GUID among them); the codes
// of the decryption and the re-encryption. On failure the handle keeps its content, key,
// tickets and crypt-type attributes.
DV_API SDKErrorCode DVCreateOutwardDocument(void* document, const char16_t* arguments);

// Opens the outward information of an outward document with the caller's password (or,
// for a watermark-only document, the document's GUID) and sets the stored GUID and the
// deciphered document key on the handle. The stored mode, not the caller's type, chooses
// the key; the arguments only have to satisfy their own type's rule. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null argument, arguments that break their rule, or a
// detail that does not open (a wrong password among them: the handle is then left as it
// was); SDK_STREAM_FAILED (2000) when the document has no outward information or it cannot
// be read.
DV_API SDKErrorCode DVCheckOutwardDocument(void* document, const char16_t* arguments);

#endif  // DVSECDOC_OUTWARD_H_
