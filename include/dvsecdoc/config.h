// Configuration of the library: one process-wide set of settings, given its defaults when
// the library is loaded and changed only by DVSetConfig. Each call changes only the keys it
// carries; nothing is ever reset. Unguarded: call it before, not while, other threads run
// exports.
//
// The keys DVSetConfig reads, in the order it applies them (all optional; a key whose JSON
// type differs from the one listed is ignored as if absent, and other keys are ignored).
// "integer" is a whole number within the signed 32-bit range (1.0 counts; 1.5 does not);
// texts are stored as their UTF-8 bytes and their lengths counted in bytes.
//
//   "logger"                      object   holds the two keys below
//     "logger_level"              integer  0        bit mask of what is logged: 1 errors,
//                                                   2 warnings, 4 normal, 8 debug, 16 entry
//                                                   and exit of each export; 0 logs nothing
//     "logger_file"               string   ""       path of the log file, reopened at once;
//                                                   "" writes to standard output
//   "asymmetric_encryption_type"  integer  0        kind of the private keys and golden-key
//                                                   tickets: 0 RSA, 1 SM9; anything else:
//                                                   SDK_INVALID_ARGUMENT (2)
//   "private_keys"                string   (none)   key files separated by ";", replacing
//                                                   the loaded keys of that kind (as
//                                                   DVClearAllPrivateKey, then
//                                                   DVAddPrivateKey for each; see keys.h)
//   "crypt_type_of_outward"       integer  0        crypt type of outward documents (a
//                                                   CryptType, below)
//   "crypt_type"                  integer  0        crypt type of new content: 0 AES
//                                                   package, 1 key-distribution service, 2
//                                                   SM4 package, 3 USB key, 4 SM4 in ECB, 5
//                                                   SM4 in "crypt_mode", above 5 (or
//                                                   negative) the crypto plug-in of that
//                                                   kind (crypto_plugin.h); see CryptType
//   "unit_test_flag"              boolean  false    true: the built-in test responder
//                                                   answers in place of the server (below)
//   "crypt_mode"                  integer  0        cipher mode of crypt type 5 and of
//                                                   plug-ins: 0 ECB, 1 CBC, 2 CTR, 3 CFB128,
//                                                   4 OFB
//   "crypt_session_id"            string   (*)      session id handed to the key-distribution
//                                                   service; (*) "crypt_session_id" of
//                                                   cfgs/deployment.json beside the library
//   "pin"                         string   ""       PIN of the security device; under crypt
//                                                   type 1 or 3 it must be 6 to 16 bytes,
//                                                   else SDK_PIN_LENGTH (9000), the PIN
//                                                   stored all the same
//   "crypt_block_size"            integer  16777216 plaintext chunk of the USB-key cipher;
//                                                   read only under crypt type 3; negative:
//                                                   SDK_INVALID_ARGUMENT (2)
//   "support_multi_server"        boolean  false    several document-security servers:
//                                                   requests carry the server id and
//                                                   documents record theirs
//   "server_id"                   string   ""       this installation's server id; read only
//                                                   while "support_multi_server" is true
//
// A document is decrypted with the crypt type and mode recorded in it, whatever the
// configuration says when it is opened.
//
// The built-in test responder ("unit_test_flag": true) lets a host run the document road
// without a server. It answers the exports that take a document handle: registering
// (DVRegOnlineSecurityDocument with a document), exchanging (DVExchange, DVExchangeEx) and
// saving (DVUpdateDocumentFrom*); and the sign-ins, the permission fetch and push (which
// still want a session on the connection) and the offline key bundle. The document
// requests, the sign-in by user name and the "/versions" request of the connecting exports
// are still sent to the connection's URL, and their outcome is then replaced by the
// responder's answer whatever came back, so the URL need not answer: a local port at which
// nothing listens will do. The exports that take texts in place of a document (the
// register and exchange forms with tickets and keys, DVSaveDoc) and every other request
// use the network unchanged. Its tickets open only through the responder: for tests and
// trials only.
//
// Example: {"unit_test_flag":true,"crypt_type":2,"logger":{"logger_level":3,
// "logger_file":"/tmp/dvsecdoc.log"}}
#ifndef DVSECDOC_CONFIG_H_
#define DVSECDOC_CONFIG_H_

#include <cstdint>

#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// The crypt types of "crypt_type" and "crypt_type_of_outward": how a document's content is
// enciphered. The document key is a random password, except where a device or plug-in
// gives it. Any value above kCryptTypeSm4Mode, and any negative one, names the kind of a
// crypto plug-in (crypto_plugin.h), whose key becomes the document key.
enum CryptType : int32_t {
  kCryptTypeAesPackage = 0,       // password-based AES package
  kCryptTypeKeyDistribution = 1,  // AES package, then enciphered by the key-distribution
                                  // service, whose key text is the document key
  kCryptTypeSm4Package = 2,       // password-based SM4 package
  kCryptTypeUsbKey = 3,           // AES package, then enciphered on the USB key, whose key
                                  // text is the document key
  kCryptTypeSm4Ecb = 4,           // SM4 in ECB, whatever "crypt_mode" says
  kCryptTypeSm4Mode = 5,          // SM4 in "crypt_mode", recorded with the document
};

// Applies the keys of a JSON object (NUL-terminated UTF-16) over the process-wide
// configuration, in the order above; keys it does not carry keep their values, and a key of
// the wrong JSON type is ignored. SDK_SUCCESS (0) when every key was applied; otherwise the
// code of the first failing key, whose later keys are not read: SDK_INVALID_ARGUMENT (2) for
// a null text, a text that is not a JSON object, an "asymmetric_encryption_type" other than
// 0 or 1 or a negative "crypt_block_size"; SDK_PRIVATE_KEY_LOAD_FAILED (7) when a file of
// "private_keys" cannot be loaded; SDK_PIN_LENGTH (9000) for a "pin" outside 6 to 16 bytes
// under crypt type 1 or 3; SDK_FAILED (1) when memory runs out while a value is stored.
// Safe to call from several threads, also while others run exports: calls are applied one at
// a time, and a running export sees each setting either before or after a call, never half
// replaced. The private-key lists are the exception: give "private_keys" only while no other
// export runs.
DV_API SDKErrorCode DVSetConfig(const char16_t* config);

#endif  // DVSECDOC_CONFIG_H_
