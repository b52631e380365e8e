// Feeds arbitrary bytes, as the server's answer text, to the descriptor's answer parsing
// and code map, then writes the parsed answer back out as a request body.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/server_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ServerAPI request("/api/v4/doc/sdk/open", AM_POST, SERVER_SECURITYDOC);
  const SDKErrorCode failed = request.ParseResponse(true, 500, text);
  if (failed < SDK_SERVER_FAILED || failed > SDK_SERVER_410002) std::abort();
  if (request.ParseResponse(true, 200, text) != SDK_SUCCESS) std::abort();
  if (ServerAPI::serverCode2ErroCode(request.json_answer()) != failed) std::abort();

  request.SetBody(request.json_answer());
  const std::string& body = request.GetBodyText();
  if (!request.json_answer().isObject() && !body.empty()) std::abort();
  return 0;
}
