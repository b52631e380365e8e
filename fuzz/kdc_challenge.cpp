// Feeds arbitrary bytes, as the key-distribution SDK hands them out, to the client's
// challenge parser and to the split of a decrypted service plaintext.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/kdc_crypt_client.h"
#include "devices/kdc_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string challenge;
  std::string index;
  if (XKdcCryptClient::ParseChallenge(data, size, &challenge, &index)) {
    if (challenge.size() > size || index.size() > size) __builtin_trap();
  }
  size_t header = 0;
  if (SplitServicePlaintext(data, size, &header)) {
    if (header == 0 || header + 4 > size) __builtin_trap();
    const std::string text = BytesToString(data + 4, header);
    if (text.size() != header) __builtin_trap();
  }
  return 0;
}
