// Decryption of golden-key tickets with the loaded private keys.
#ifndef DVSECDOC_CRYPTO_GOLDEN_KEY_H_
#define DVSECDOC_CRYPTO_GOLDEN_KEY_H_

#include <crypto++/rsa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"

// The SM9 decryption of one ticket part: key blob, input, an output buffer of
// *output_length bytes; non-zero on success with the plaintext length in *output_length.
using Sm9DecryptFunction = int (*)(const uint8_t* key, int key_length, const uint8_t* input,
                                   int input_length, uint8_t* output, int* output_length);

// Sets the SM9 decryption that key type 1 uses. The SM9 binding of the device layer
// installs itself here (InstallSm9Binding); until then every SM9 part fails to decrypt.
void SetSm9DecryptFunction(Sm9DecryptFunction function);

// Cuts a golden-key text into its items ("<decimal length>:<bytes>" repeated; bytes after
// the last item that hold no ":" are ignored). False, with `parts` unspecified, when an
// item's length is missing, negative, not decimal or longer than the bytes after its
// colon, or when the text holds more than `max_parts` items.
bool SplitGoldenKeyText(const std::string& text, std::vector<std::string>* parts,
                        size_t max_parts = SIZE_MAX);

// Decrypts the Base64-decoded golden-key ticket `text` with the list of `key_type` (0 RSA,
// 1 SM9): part i, itself Base64, with key i; `*output` becomes the concatenated plaintexts.
// kKeyStoreNoKey for another type or an empty list; kKeyStoreTicketMismatch when the text
// is malformed, its part count differs from the key count or a part does not decrypt.
// `*output` is emptied first and stays empty unless the answer is S_OK.
HRESULT _DecryptGoldenKey(const std::string& text, std::string* output, int key_type);

// RSAES-OAEP with SHA-1, MGF1-SHA-1 and an empty label. True with the plaintext in
// `*output`; false (and `*output` empty) for a ciphertext that does not decrypt.
bool RsaOaepDecrypt(const CryptoPP::RSA::PrivateKey& key, const std::string& ciphertext,
                    std::string* output);

#endif  // DVSECDOC_CRYPTO_GOLDEN_KEY_H_
