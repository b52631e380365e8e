// Feeds arbitrary bytes, read as a server's JSON answer, to every answer reader of the
// server object's operations, with and without their optional outs.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dvsecdoc/memory.h"
#include "server/online_server.h"
#include "server/server_operations.h"

namespace {

// Owns the texts that one reader call hands out and frees them when the scope ends, whatever the
// reader returned. Each call gets a fresh one, since reuse would overwrite pointers before they
// are freed.
struct Outs {
  char16_t* text[4] = {nullptr, nullptr, nullptr, nullptr};
  ~Outs() {
    for (char16_t* t : text) DVFreeWchar(t);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value answer;
  dv::ParseJsonText(std::string(reinterpret_cast<const char*>(data), size), &answer);
  int64_t a = 0, b = 0;
  tagDVDocumentPermission right = {};
  {
    Outs o;
    dv::ReadAccountSignInAnswer(answer, &o.text[0], &a);
  }
  // The first pass hands null for the optional outs and the second real addresses, so both cases
  // run on the same answer.
  for (bool optional : {false, true}) {
    Outs o;
    dv::ReadCreateAnswer(answer, &o.text[0], optional ? &o.text[1] : nullptr,
                         optional ? &o.text[2] : nullptr, &o.text[3], optional ? &a : nullptr);
  }
  for (bool optional : {false, true}) {
    Outs o;
    dv::ReadExchangeAnswer(answer, &o.text[0], &a, optional ? &b : nullptr,
                           optional ? &right : nullptr);
  }
  {
    Outs o;
    dv::ReadSaveAnswer(answer, &o.text[0], &o.text[1], &o.text[2], &o.text[3], &a);
  }
  char* buffer = nullptr;
  if (dv::ReadOfflineKeysAnswer(answer, &buffer, &a) == SDK_SUCCESS) {
    // The length counts the closing NUL, so an empty text has a == 1. Testing a < 1 first keeps
    // the index from falling before the buffer.
    if (a < 1 || buffer[a - 1] != '\0') std::abort();
    DVFreeChar(buffer);
  }
  return 0;
}
