// Feeds arbitrary bytes to the readers of outward documents: as the host's JSON arguments
// (UTF-8 turned into UTF-16, and the raw bytes taken as UTF-16 code units), as an enciphered
// detail read from a file, and as a detail text that deciphers under the right key. The
// first byte chooses the record's mode and the cipher of the detail. A detail that opens
// must give the third piece of its text as the key, and a detail that is built must open.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/string_key_cipher.h"
#include "document/outward_documents.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/text_utils.h"

namespace {

void ParseArguments(const std::string& bytes) {
  OutwardDetail detail;
  _ParseOutwardArgs(Utf8ToWide(bytes).c_str(), &detail);
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  OutwardDetail raw;
  if (_ParseOutwardArgs(units.c_str(), &raw) == 0 && raw.mode > 1) __builtin_trap();
}

OutwardDetail Record(uint16_t mode) {
  OutwardDetail detail;
  detail.mode = mode;
  detail.password = "fuzz password";
  detail.guid = "{FUZZ-GUID}";
  detail.secret_key = "before";
  return detail;
}

void CheckEnciphered(const std::string& bytes, uint16_t mode) {
  OutwardDetail detail = Record(mode);
  detail.enciphered_detail.assign(bytes.begin(), bytes.end());
  if (!_CheckOutwardDetail(detail) && detail.secret_key != "before") __builtin_trap();
}

void CheckDeciphered(const std::string& text, uint16_t mode, int method) {
  OutwardDetail detail = Record(mode);
  const std::string key = StringMd5Hex32(mode == 0 ? detail.guid : detail.password);
  if (!EncryptByMethod(method, Bytes(key.begin(), key.end()), Bytes(text.begin(), text.end()),
                       &detail.enciphered_detail)) {
    return;
  }
  if (!_CheckOutwardDetail(detail)) return;
  const std::vector<std::string> pieces = SplitString(text, ",");
  // AES garbage cannot stand in for an SM4 text here: the key is the right one.
  if (pieces.size() != 3 || detail.secret_key != pieces[2]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint16_t mode = data[0] & 1;
  const int method = data[0] & 2;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ParseArguments(bytes);
  CheckEnciphered(bytes, mode);
  CheckDeciphered(bytes, mode, method);
  // The same detail must be built and opened back under either cipher of the configuration.
  GetSDKConfig().crypt_type_of_outward = method;
  OutwardDetail built = Record(mode);
  built.cipher_signature = StringMd5Hex32(bytes);
  built.secret_key = bytes;
  const bool representable = !bytes.empty() && bytes.find(',') == std::string::npos;
  const bool built_ok = _BuildOutwardDetail(built);
  // A key the detail text cannot carry is refused; every other one comes back whole.
  if (!representable && built_ok) __builtin_trap();
  if (!built_ok) return 0;
  OutwardDetail read = Record(mode);
  read.enciphered_detail = built.enciphered_detail;
  if (!_CheckOutwardDetail(read) || read.secret_key != bytes) __builtin_trap();
  return 0;
}
