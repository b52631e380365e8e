// Sealed texts: a short secret (a package password) enciphered under a key the library
// derives by itself, so that a security device carries it without seeing it in the clear.
// AES-256-CBC with PKCS #7 padding, the ciphertext in Base64 with a line feed after every
// 72 characters and none at the end. One pair of functions per key source: the
// key-distribution service (session id and a deployment constant, zero IV) and the USB key
// (a deployment secret and IV). No state: the key is derived anew on every call.
#ifndef DVSECDOC_DEVICES_TEXT_SEALING_H_
#define DVSECDOC_DEVICES_TEXT_SEALING_H_

#include <string>

// Seals `plain` (any bytes; the empty text gives one block of padding). Returns the sealed
// text, or an empty text when the key or IV cannot be had or the cipher fails.
std::string KdcSealText(const std::string& plain);
// Unseals a text of KdcSealText; characters outside the Base64 alphabet are skipped.
// Returns the plain text, or an empty text for a bad length, bad padding (also a wrong
// key), a missing key or IV, or a text that decodes to nothing.
std::string KdcUnsealText(const std::string& sealed);
// The same under the USB-key pair's key and IV.
std::string UKeySealText(const std::string& plain);
std::string UKeyUnsealText(const std::string& sealed);

// The 32-character key texts (lowercase hex MD5; the characters themselves are the AES
// key). GetKdcSealKey reads the current crypt_session_id of the configuration and appends
// the deployment's "kdc_seal_constant"; GetUKeySealKey hashes the deployment's
// "ukey_seal_secret". Empty, with one log line, when the setting is missing or not of its
// length (6 and 40 characters). The caller should wipe the result when done.
std::string GetKdcSealKey();
std::string GetUKeySealKey();

#endif  // DVSECDOC_DEVICES_TEXT_SEALING_H_
