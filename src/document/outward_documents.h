// The arguments and the enciphered detail of outward documents. The detail text is
// "GUID,cipher signature,document key" (UTF-8, no terminator), enciphered under the detail
// key: the lowercase hex MD5 of the password (mode 1) or of the GUID text (mode 0), with AES
// (the 32 key characters as an AES-256 key) when the configured crypt type of outward
// documents is 0, else with SM4 (the 16 digest bytes). The exports live in
// document/outward_exports.cpp and are declared in dvsecdoc/outward.h.
#ifndef DVSECDOC_DOCUMENT_OUTWARD_DOCUMENTS_H_
#define DVSECDOC_DOCUMENT_OUTWARD_DOCUMENTS_H_

#include <string>

#include "container/container_records.h"
#include "dvsecdoc/outward.h"
#include "dvsecdoc/result_codes.h"

// Reads the JSON arguments (UTF-16) into the mode, password and watermark of *detail,
// after the rules of their OutwardType (type 4 empties the watermark). 0; 2, logged, for a
// null text, a text that is no JSON object, or a type that is unknown or whose rule is not
// met. *detail changes only on success.
SDKErrorCode _ParseOutwardArgs(const char16_t* arguments, OutwardDetail* detail);

// Enciphers the detail text of the record's GUID, cipher signature and secret key under the
// detail key of its mode and appends it to the record's enciphered detail. False, the
// enciphered detail unchanged, when the text would not split back into its three pieces (an
// empty key, or a "," in any of them) or the cipher yields nothing (no fixed IV in the
// deployment settings, say).
bool _BuildOutwardDetail(OutwardDetail& detail);

// Deciphers the record's enciphered detail with the key of its mode (AES first, then SM4)
// and, when it gives a detail text, stores its third piece as the record's secret key.
// False, secret key unchanged, for an empty password in a password mode or a detail that
// does not open: no text, or a text that is not three pieces with a signature of 32 hex
// digits in the middle.
bool _CheckOutwardDetail(OutwardDetail& detail);

#endif  // DVSECDOC_DOCUMENT_OUTWARD_DOCUMENTS_H_
