// A document's classification-mark data: one JSON object (the mark's GUID, its current
// state, the history of states and the key part of the content password) kept enciphered
// in the metadata attribute "securityMBData", beside plain copies of its main values that
// need no key. The key follows the cipher stream, so re-encrypting the content makes the
// enciphered data unreadable while the plain copies stay.
#ifndef DVSECDOC_DOCUMENT_MARK_DATA_H_
#define DVSECDOC_DOCUMENT_MARK_DATA_H_

#include <json/json.h>

#include <string>

#include "dvsecdoc/result_codes.h"

class DVSecurityDocument;

// Metadata attributes of the mark data.
inline constexpr char16_t kMarkDataAttribute[] = u"securityMBData";
inline constexpr char16_t kMarkStatusAttribute[] = u"securityMBStatus";
inline constexpr char16_t kMarkLevelAttribute[] = u"securityMBLevel";
inline constexpr char16_t kMarkGuidAttribute[] = u"securityMBGuid";
inline constexpr char16_t kMarkInfoGuidAttribute[] = u"securityMBInfoGuid";
inline constexpr char16_t kCryptTypeAttribute[] = u"cryptType";
// Set in "cryptType" once mark data is written: the content password holds the key part.
inline constexpr int32_t kCryptTypeMarkBit = 0x8000;

// The "cryptType" value of a marked document of crypt type `type`: a type of 0 or more
// (all below 0x8000) gains the mark bit. A negative type, a plug-in kind, is recorded as it
// is: its sign already sets the bit for -32768 to -1, and setting it in a type below that
// would change the number past recovery. A marked value is therefore negative exactly when
// its type is.
inline int32_t CryptTypeWithMarkBit(int32_t type) {
  return type < 0 ? type : (type | kCryptTypeMarkBit);
}

// The crypt type that a "cryptType" value of a marked document stands for, the inverse of
// CryptTypeWithMarkBit: a value of 0 or more keeps its low 15 bits, a negative one is the
// type itself.
inline int32_t CryptTypeWithoutMarkBit(int32_t recorded) {
  return recorded < 0 ? recorded : (recorded & 0x7fff);
}

// The mark key: lowercase hex MD5 of the cipher signature (nothing when the handle has no
// cipher stream or an empty one) followed by the deployment's "mark_key_constant". 0; 2
// for a null document or out; 1 when the constant is missing or not 32 lowercase hex
// digits, or when the cipher stream holds content whose signature cannot be computed.
SDKErrorCode GetDocMBKey(DVSecurityDocument* document, std::string* key);

// Deciphers and parses the mark data into *data (written only on success). 0; 2 for a
// null document or out, or a handle without a core; 8 when there is no mark data or it
// cannot be deciphered: the key cannot be formed, the cipher refuses the bytes, or the
// deciphered bytes are not the encoding of a JSON object (what a wrong key gives when its
// padding happens to check out, so a stale text is never mistaken for malformed data);
// 5002 when memory runs out.
SDKErrorCode DVGetDocMBData(DVSecurityDocument* document, Json::Value* data);

// Enciphers `data` into "securityMBData" and writes the plain copies, then sets the mark
// bit of "cryptType". 2, writing nothing, when the document is null or has no core, when
// the data lacks a string "_mbguid", an object "_curMBData" with an int32 "_status", a
// string "_mbInfoGuid" and an object "_levelItem" with an int64 "_level", when a GUID is
// not text an attribute can hold (malformed UTF-8, a zero byte), or when the data nests
// too deeply for DVGetDocMBData to read it back; 1002 when the data cannot be enciphered
// (nothing written); the first failing attribute write's HRESULT through HResult2ErrorCode
// (the attributes before it stay); 5002 when memory runs out.
SDKErrorCode DVUpdateDocMBData(DVSecurityDocument* document, const Json::Value& data);

// Whether DVUpdateDocMBData would take `data`, without a document: 0, or 2 for data it
// refuses with 2 (see above); 5002 when memory runs out. Lets a caller check the data
// before the steps that precede the write change anything.
SDKErrorCode CheckDocMBData(const Json::Value& data);

#endif  // DVSECDOC_DOCUMENT_MARK_DATA_H_
