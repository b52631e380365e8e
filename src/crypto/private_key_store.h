// The process-wide private keys: RSA keys read from PEM files and SM9 key blobs. Both lists
// are unguarded; adding or clearing keys while another thread uses them is not supported.
#ifndef DVSECDOC_CRYPTO_PRIVATE_KEY_STORE_H_
#define DVSECDOC_CRYPTO_PRIVATE_KEY_STORE_H_

#include <crypto++/rsa.h>

#include <string>
#include <vector>

#include "crypto/secure_buffer.h"
#include "dvsecdoc/com.h"

// Results of the key store.
inline constexpr HRESULT kKeyStoreNoKey = MakeHResult(0x800A0201u);
inline constexpr HRESULT kKeyStoreSignFailed = MakeHResult(0x800A0202u);
inline constexpr HRESULT kKeyStoreTicketMismatch = MakeHResult(0x800A0203u);

// Key types of SDKConfig::asymmetric_encryption_type.
inline constexpr int kKeyTypeRsa = 0;
inline constexpr int kKeyTypeSm9 = 1;

// RSA keys in ascending order of modulus, no two with the same modulus. Part i of a
// golden-key ticket is enciphered for key i; the first key signs requests.
extern std::vector<CryptoPP::RSA::PrivateKey> RsaPrivateKeyList;
// Whole SM9 key files in ascending byte order; equal blobs may repeat.
extern std::vector<WipingBytes> Sm9PrivateKeyList;

// Key type 0 goes to _AddRsaPrivateKeyFile, 1 to _AddSm9PrivateKeyFile; any other type
// answers kKeyStoreNoKey. Exceptions of _AddRsaPrivateKeyFile pass through.
HRESULT _AddPrivateKey(const std::string& path, int key_type);

// Reads the PEM file's first object as an RSA private key and inserts it by modulus (a key
// whose modulus is already listed is dropped); S_OK then. kKeyStoreNoKey when no PEM label
// is recognised, the path is no regular file or the key's numbers are inconsistent. Raises
// CryptoPP::FileStore::OpenErr when the file cannot be opened and the PEM reader's errors for a
// refused object. A failure leaves the list unchanged.
HRESULT _AddRsaPrivateKeyFile(const std::string& path);

// Reads the whole file (a regular file) as one SM9 key blob and inserts it before the first
// listed blob that is greater; S_OK, or kKeyStoreNoKey when it cannot be read.
HRESULT _AddSm9PrivateKeyFile(const std::string& path);

// Empties the RSA list for 0, the SM9 list for 1; any other type changes nothing.
void _ClearAllPrivateKeys(int key_type);

#endif  // DVSECDOC_CRYPTO_PRIVATE_KEY_STORE_H_
