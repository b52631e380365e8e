// What the permission exports and the offline key bundle build on: the reading of the
// server's offline answer and the bundle itself, apart from the exports so that tests and
// the fuzzer reach them, and the export's body with the key-distribution service's key
// export passed in.
#ifndef DVSECDOC_SERVER_PERMISSION_EXPORTS_H_
#define DVSECDOC_SERVER_PERMISSION_EXPORTS_H_

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dvsecdoc/com.h"
#include "dvsecdoc/result_codes.h"

namespace dv {

// Exports the keys of a key-distribution session for a chip into *key (the service's
// XKdcCryptClient::GetOfflineDocsKey in the library).
using OfflineKeyExporter = std::function<HRESULT(const std::string& session_id,
                                                 const std::string& chip_id, std::string* key)>;

// Reads the server's offline answer (`size` bytes, a final NUL allowed) into *keys. 0;
// 5001 when it does not parse to a JSON object (keys untouched).
SDKErrorCode ReadOfflineKeysBuffer(const char* buffer, int64_t size, Json::Value* keys);

// The compact JSON text of the bundle: "crypt_type", "nimb_keys", "version" 1 and, when
// `xdja_keys` is not null, "xdja_keys". 0; 5002 when memory runs out.
SDKErrorCode OfflineKeyBundleText(int32_t crypt_type, const Json::Value& nimb_keys,
                                  const std::string* xdja_keys, std::string* text);

// DVGetOfflineDocsKey with the chip's key export done by `exporter` (called only for crypt
// type 1). Same results and outs as the export.
SDKErrorCode GetOfflineDocsKeyWith(void* connection, int64_t user_id, const char16_t* extra,
                                   const OfflineKeyExporter& exporter, char** out, uint64_t* size);

}  // namespace dv

#endif  // DVSECDOC_SERVER_PERMISSION_EXPORTS_H_
