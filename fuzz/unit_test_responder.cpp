// Feeds arbitrary bytes to the built-in test responder. The first byte picks the road:
// bit 0 clear, the rest is the body of each document request and of Execute on every path
// it answers; bit 0 set, the rest is the plain text of an online ticket, sealed here under
// the key of the GUID "g" (bit 1 picks SM4 over AES), so that the split and the checks of
// the deciphered ticket see hostile pieces without the fuzzer having to find a cipher text.
#include <json/value.h>
#include <json/writer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/string_key_cipher.h"
#include "foundation/hashing.h"
#include "server/unit_test_responder.h"

namespace {

std::string Compact(const Json::Value& value) {
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  return writer.write(value);
}

void CheckSaved(bool saved, const Json::Value& answer) {
  if (!saved) return;
  for (const char* member : {"docencdata", "docguid", "offlinedocencdata"}) {
    if (!answer[member].isString()) std::abort();
  }
}

void CheckOpened(bool opened, const Json::Value& answer) {
  if (opened && answer["docsecretkey"].asString().empty()) std::abort();
}

void AsBody(const std::string& body) {
  Json::Value answer;
  CheckOpened(SDK_UNIT_TEST::OpenDocument(body, &answer), answer);
  for (bool is_new : {true, false}) {
    Json::Value saved;
    CheckSaved(SDK_UNIT_TEST::SaveDocument(body, is_new, &saved), saved);
  }
  for (const char* path : {dv::kPathDocNew, dv::kPathDocSave, dv::kPathDocOpen}) {
    ServerAPI request(path, AM_POST, SERVER_SECURITYDOC);
    SDK_UNIT_TEST::Execute(&request, body);
  }
}

void AsTicket(const std::string& plain, bool sm4) {
  const int method = sm4 ? 2 : 0;
  const std::string key = StringMd5Hex32("g_online");
  Bytes sealed;
  if (!EncryptByMethod(method, Bytes(key.begin(), key.end()), Bytes(plain.begin(), plain.end()),
                       &sealed)) {
    return;
  }
  Json::Value body;
  body["docguid"] = "g";
  body["docsign"] = "s";
  body["docencdata"] = Base64Encode(std::string(sealed.begin(), sealed.end()));
  body["decrypt_method"] = sm4 ? "sm4" : "aes";
  Json::Value answer;
  const bool opened = SDK_UNIT_TEST::OpenDocument(Compact(body), &answer);
  CheckOpened(opened, answer);
  // Without an offline ticket only a plain text naming "g" and "s" can open.
  if (opened && plain.compare(0, 4, "g,s,") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    AsTicket(rest, (data[0] & 2) != 0);
  } else {
    AsBody(rest);
  }
  return 0;
}
