// Loading and clearing the private keys that open golden-key tickets and sign requests.
#ifndef DVSECDOC_KEYS_H_
#define DVSECDOC_KEYS_H_

#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// Loads a key file into the list of the configured asymmetric type (an RSA private key
// from a PEM file, or an SM9 key blob). SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// path; SDK_PRIVATE_KEY_LOAD_FAILED (7) when the key cannot be loaded.
DV_API SDKErrorCode DVAddPrivateKey(const char16_t* path);

// Loads an RSA private key from a PEM file (PKCS #8 or PKCS #1, unencrypted) into the RSA
// list, whatever the configured type. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null
// path; SDK_RSA_KEY_LOAD_FAILED (7000) when it cannot be loaded.
DV_API SDKErrorCode DVAddRsaPrivateKey(const char16_t* path);

// Removes every key of the configured asymmetric type.
DV_API void DVClearAllPrivateKey();

// Removes every RSA key, whatever the configured type.
DV_API void DVClearAllRsaPrivateKey();

#endif  // DVSECDOC_KEYS_H_
