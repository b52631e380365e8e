// Types of the document-security server client that appear in exported signatures.
#ifndef DVSECDOC_SERVER_H_
#define DVSECDOC_SERVER_H_

#include <cstdint>

// The HTTP operation of one server request. A host may pass any value; one outside this
// list sends nothing and the request fails as a transport failure with HTTP status 0.
enum tagAccessMethod : int32_t {
  AM_POST = 0,       // POST with the JSON body text
  AM_GET = 1,        // GET, no body
  AM_PUT = 2,        // "PUT" with the JSON body text
  AM_POST_FORM = 3,  // multipart form POST of the request's form fields
  AM_DELETE = 4,     // "DELETE" with the JSON body text
};

#endif  // DVSECDOC_SERVER_H_
