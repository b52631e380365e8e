/*
 * Hex-encodes the caller's bytes, signs that text with the front key of the shared RSA list and
 * Base64-encodes the result; a std::exception on the way becomes a status code.
 */
#include "crypto/rsa_signature.h"

#include <crypto++/osrng.h>
#include <crypto++/pssr.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include "crypto/private_key_store.h"
#include "foundation/hashing.h"

HRESULT RsaSignData(const std::string& data, std::string* output) {
  output->clear();
  if (RsaPrivateKeyList.empty()) return kKeyStoreNoKey;
  try {
    const std::string message = HexEncode(data);
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer signer(RsaPrivateKeyList.front());
    // MaxSignatureLength only sizes the buffer. SignMessage returns the count really written, and
    // the string is cut to it before encoding.
    std::string signature(signer.MaxSignatureLength(), '\0');
    const size_t length =
        signer.SignMessage(rng, reinterpret_cast<const CryptoPP::byte*>(message.data()),
                           message.size(), reinterpret_cast<CryptoPP::byte*>(&signature[0]));
    signature.resize(length);
    *output = Base64Encode(signature);
    return output->empty() ? kKeyStoreSignFailed : S_OK;
  } catch (const std::exception&) {
    output->clear();
    return kKeyStoreSignFailed;
  }
}
