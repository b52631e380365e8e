// The RSA signature of server requests.
#ifndef DVSECDOC_CRYPTO_RSA_SIGNATURE_H_
#define DVSECDOC_CRYPTO_RSA_SIGNATURE_H_

#include <string>

#include "dvsecdoc/com.h"

// Signs the lowercase hexadecimal text of `data` (those text bytes, not the data) with the
// first RSA key (the smallest modulus): RSASSA-PKCS1-v1_5 with SHA-1. `*output` becomes
// the Base64 signature on one line, or stays empty on failure. S_OK; kKeyStoreNoKey when no
// RSA key is loaded; kKeyStoreSignFailed when the signature cannot be made.
HRESULT RsaSignData(const std::string& data, std::string* output);

#endif  // DVSECDOC_CRYPTO_RSA_SIGNATURE_H_
