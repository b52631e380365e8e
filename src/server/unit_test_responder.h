// The built-in test responder: answers of the document-security server computed inside
// the library, for runs with unit_test_flag set. Stateless: a ticket it hands out holds
// the document's GUID, signature and secret key enciphered under a key derived from the
// GUID, so it opens what it registered in any run. Nothing here logs or throws.
#ifndef DVSECDOC_SERVER_UNIT_TEST_RESPONDER_H_
#define DVSECDOC_SERVER_UNIT_TEST_RESPONDER_H_

#include <json/value.h>

#include <cstdint>
#include <string>

#include "server/server_api.h"

namespace SDK_UNIT_TEST {

// Fixed answers of the responder: test values, not credentials.
inline constexpr char kSessionToken[] = "7654321";  // "nimb_sid" of every sign-in
inline constexpr int64_t kUserId = 2000000;
inline constexpr int64_t kCreatorId = 1234567;
inline constexpr int64_t kDocId = 68375169;
inline constexpr int64_t kCompanyId = 41000207;

// The answer text for the descriptor's path and request body: the compact JSON answer of
// SaveDocument or OpenDocument for the v4 document paths (empty when they fail), the
// sign-in answer for "/v1/signin/password" and "/p/auth/check" (also set as the
// descriptor's answer cookies), empty for every other path or a null request.
std::string Execute(ServerAPI* request, const std::string& body);

// The answer of registering (is_new) or saving a document: a new random GUID, or the
// body's "docguid", and tickets under both the online and the offline key. False for a
// body that is not JSON, a GUID, signature or secret key holding "," (its ticket could not
// give the key back) or a failing cipher; otherwise the members "docencdata", "docguid",
// "offlinedocencdata", "docid" and "companyid" are set on *answer (made an object first).
bool SaveDocument(const std::string& body, bool is_new, Json::Value* answer);

// The answer of opening a document: the secret key recovered from the online ticket, or
// from the offline ticket when the online one holds an empty key. False for an empty or
// non-JSON body and a ticket that does not decipher or does not name the body's "docguid"
// and "docsign"; otherwise sets the key, GUID, creator, document id and one right record.
bool OpenDocument(const std::string& body, Json::Value* answer);

// The ticket cipher of a request: 2 (SM4) when "decrypt_method" (decrypt) or
// "encrypt_method" is the string "sm4", else 0 (AES), whatever the request holds.
int GetCryptMethod(const Json::Value& request, bool decrypt);

// Sets "keys" to a fixed text, standing in for the offline key bundle.
void GetOfflineDocsKey(Json::Value* answer);
// Sets "nimb_sid" to kSessionToken and "userid" to kUserId.
void GetSessionId(Json::Value* answer);

}  // namespace SDK_UNIT_TEST

namespace ServerConnection {

// Sets "docrights" to an array of one right: principal type 2, id 1, operation ids 2-8.
void constructRightsData(Json::Value* answer);

}  // namespace ServerConnection

#endif  // DVSECDOC_SERVER_UNIT_TEST_RESPONDER_H_
