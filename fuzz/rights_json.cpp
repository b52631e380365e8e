// Feeds arbitrary text, read as the server's answer is read, to the rights JSON codec and
// writes the collection it built back out.
#include "container/rights_json.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "container/document_permissions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value answer;
  try {
    Json::Reader reader(Json::Features::all());
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!reader.parse(text, answer)) return 0;
  } catch (const std::exception&) {
    return 0;  // the reader's own refusal of deep nesting
  }
  DVDocumentPermissions permissions;
  _ConstructDocPermission(answer, &permissions);
  if (answer.isObject() && answer["docrights"].isArray() && answer["docrights"].size() > 0) {
    tagDVDocumentPermission record = {};
    _parseOneRight(answer["docrights"][0], &record);
  }
  Json::Value target;
  _DocPermissionToJson(&permissions, target);
  return 0;
}
