// Ciphers of small byte strings under a key given as text: AES or SM4 in CBC mode with
// PKCS #7 padding and the fixed IV of the deployment ("string_key_iv"), and the choice
// among them, or a crypto plug-in, by crypto method. Nothing here throws.
#ifndef DVSECDOC_CRYPTO_STRING_KEY_CIPHER_H_
#define DVSECDOC_CRYPTO_STRING_KEY_CIPHER_H_

#include <cstdint>
#include <vector>

#include "crypto/block_cipher.h"

// The 16-byte fixed IV; false, with one log line, when the setting is missing or malformed.
bool GetStringKeyIv(Bytes* iv);

// AES with the raw bytes of `key` (16, 24 or 32 bytes). Decryption appends the plaintext
// and answers 0; 1 for an empty input or a null key; 2 when nothing was decrypted (wrong
// key length, bad length or padding, missing IV), appending nothing.
int DecryptDataWithKey(const Bytes& input, const char* key, Bytes* output);
// Appends the ciphertext and answers 4; 5 for an empty input or a null key; 2 when nothing
// was encrypted (a key that is not 16, 24 or 32 bytes, missing IV), appending nothing.
int EncryptDataWithKey(const Bytes& input, const char* key, Bytes* output);
// The same with SM4 and the key HexToKey(key), which must be 16 bytes.
int SM4DecryptDataWithKey(const Bytes& input, const char* key, Bytes* output);
int SM4EncryptDataWithKey(const Bytes& input, const char* key, Bytes* output);
// The hex-decoded key text, cut to 16 bytes; empty for a null text.
Bytes HexToKey(const char* key);

// Method 0: AES string key (the key bytes up to their first zero byte), method 2: SM4
// string key (the key bytes hold hex digits); both append to `output`. Any other method:
// the crypto plug-in of that kind (mode 1, usage 3) with the key bytes and the fixed IV;
// `output` then holds the plug-in's output alone. True on success.
bool DecryptByMethod(int method, const Bytes& key, const Bytes& input, Bytes* output);
bool EncryptByMethod(int method, const Bytes& key, const Bytes& input, Bytes* output);

#endif  // DVSECDOC_CRYPTO_STRING_KEY_CIPHER_H_
