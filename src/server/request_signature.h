// The proofs a server request carries: the access-key signature (HttpRequest::Sign) and the
// RSA verification headers (HttpRequest::AddVerifyHeaders), both declared with HttpRequest
// and defined with these helpers.
#ifndef DVSECDOC_SERVER_REQUEST_SIGNATURE_H_
#define DVSECDOC_SERVER_REQUEST_SIGNATURE_H_

#include <cstdint>
#include <string>

#include "server/http_request.h"

namespace dv {

// The Date text of a signed request for `seconds` since 1970, in UTC:
// "Sat, 01 Jan 2022 00:00:05 GMT". Empty when the time has no calendar date.
std::string FormatSignatureDate(int64_t seconds);

// What HttpRequest::Sign appends, with the Date text given: Date, Content-Md5, Content-Type
// and Authorization, after the lines already there. Requires: request is not null.
void AppendSignature(HttpRequest* request, const std::string& access_key_id,
                     const std::string& access_key_secret, const std::string& body,
                     const std::string& date);

// Signs `request` with the deployment settings "access_key_id" and "access_key_secret", read
// afresh for each request. When either is missing or empty, appends nothing, logs one line
// (never a value) and answers false: the request then goes unsigned and the server decides.
// Requires: request is not null.
bool SignWithDeploymentKey(HttpRequest* request, const std::string& body);

}  // namespace dv

#endif  // DVSECDOC_SERVER_REQUEST_SIGNATURE_H_
