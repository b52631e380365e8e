// Feeds arbitrary text to the PEM key reader, as a key file's content would reach it.
#include "crypto/pem_reader.h"

#include <crypto++/cryptlib.h>
#include <crypto++/queue.h>
#include <crypto++/rsa.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CryptoPP::ByteQueue source;
  source.Put(data, size);
  PEM_ClassifyStream(source);
  CryptoPP::RSA::PrivateKey key;
  try {
    PEM_Load(source, key);
    key.Validate(CryptoPP::NullRNG(), 1);
  } catch (const CryptoPP::Exception&) {
    // Refusals are the reader's contract; anything else escapes and is a finding.
  }
  return 0;
}
