// Unseals arbitrary texts with both key sources, and seals the same bytes as a plain text
// to check that they come back unchanged and in the sealed form: lines of 72 Base64
// characters, no line feed at the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/text_sealing.h"

namespace {

bool SealedForm(const std::string& sealed) {
  if (sealed.empty() || sealed.back() == '\n') return false;
  for (size_t i = 0; i < sealed.size(); ++i) {
    if ((sealed[i] == '\n') != (i % 73 == 72)) return false;
  }
  return true;
}

void RoundTrip(std::string (*seal)(const std::string&), std::string (*unseal)(const std::string&),
               const std::string& bytes) {
  unseal(bytes);
  const std::string sealed = seal(bytes);
  if (!SealedForm(sealed) || unseal(sealed) != bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  RoundTrip(KdcSealText, KdcUnsealText, bytes);
  RoundTrip(UKeySealText, UKeyUnsealText, bytes);
  return 0;
}
