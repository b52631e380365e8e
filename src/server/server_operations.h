// What the server object's operations read from the server's answers (the operations
// themselves are DVWindowsOnlineServer's, defined in server_operations.cpp). Every answer
// is outside input: a member of the wrong type, a text that is no UTF-8 or holds a NUL, a
// number outside int64 or a missing required member gives 5001 and never a crash; an
// optional text of that kind is skipped. Members are read in the order the
// functions list them and each out is written as soon as its member is read, so outs filled
// before a later failure stay filled. Copies are from DVAllocateWchar (freed by the caller
// with DVFreeWchar); a copy that cannot be allocated gives 5002.
#ifndef DVSECDOC_SERVER_SERVER_OPERATIONS_H_
#define DVSECDOC_SERVER_SERVER_OPERATIONS_H_

#include <json/value.h>

#include <cstdint>

#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"

namespace dv {

// The account sign-in: "nimb_sid" (required string) -> *session, then "userid" -> *user_id
// read without a type test: missing or null 0, true 1, false 0, a number its integer part;
// a text, array, object or a number outside int64 gives 5001. Requires: outs not null.
SDKErrorCode ReadAccountSignInAnswer(const Json::Value& answer, char16_t** session,
                                     int64_t* user_id);

// A registration: "docguid" and "docencdata" (required strings), "offlinedocencdata" and
// "goldenkeyencdata" (strings, copied when present and their outs are not null), then,
// when docid is not null, "docid" (required integral). Requires: docencdata, docguid not
// null.
SDKErrorCode ReadCreateAnswer(const Json::Value& answer, char16_t** docencdata,
                              char16_t** offlinedocencdata, char16_t** goldenkeyencdata,
                              char16_t** docguid, int64_t* docid);

// An opening: "docsecretkey" (required string), "docid" (required integral), then, for the
// outs that are not null, "creatorid" (required integral) and "docrights" (required object,
// read as one right entry, whose code is the result). Requires: docsecretkey, docid not
// null.
SDKErrorCode ReadExchangeAnswer(const Json::Value& answer, char16_t** docsecretkey, int64_t* docid,
                                int64_t* creatorid, tagDVDocumentPermission* right);

// A save: "docencdata" (required string), "offlinedocencdata" and "goldenkeyencdata"
// (strings, optional), "docguid" (required string), "docid" (required integral).
// Requires: every out not null.
SDKErrorCode ReadSaveAnswer(const Json::Value& answer, char16_t** docencdata,
                            char16_t** offlinedocencdata, char16_t** goldenkeyencdata,
                            char16_t** docguid, int64_t* docid);

// The offline key bundle: the answer (required object) as compact JSON text and a NUL in a
// buffer from DVAllocatechar (freed with DVFreeChar), *size its length with the NUL.
// Requires: outs not null.
SDKErrorCode ReadOfflineKeysAnswer(const Json::Value& answer, char** buffer, int64_t* size);

// *out receives an allocated UTF-16 copy of UTF-8 `text`: 0; 5001 when the text is not
// UTF-8; 5002 when memory runs out (out untouched on failure).
SDKErrorCode CopyTextToWide(const std::string& text, char16_t** out);

}  // namespace dv

#endif  // DVSECDOC_SERVER_SERVER_OPERATIONS_H_
