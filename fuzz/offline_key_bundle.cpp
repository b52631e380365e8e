// Feeds arbitrary bytes, as the server's offline answer buffer, to the reader of the
// offline key bundle, and builds the bundle text of what it accepts.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/permission_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value keys;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (dv::ReadOfflineKeysBuffer(bytes, static_cast<int64_t>(size), &keys) != SDK_SUCCESS) {
    return 0;
  }
  if (!keys.isObject()) std::abort();
  const std::string chip(bytes, size < 8 ? size : 8);
  std::string text;
  if (dv::OfflineKeyBundleText(1, keys, &chip, &text) == SDK_SUCCESS &&
      text.compare(0, 14, "{\"crypt_type\":") != 0) {
    std::abort();
  }
  return 0;
}
