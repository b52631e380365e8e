// Result codes of the exported functions (SDKErrorCode): 0 is success. The headers of the
// exports cite them by name and number, "SDK_INVALID_ARGUMENT (2)"; each line below says
// when the library answers the code.
#ifndef DVSECDOC_RESULT_CODES_H_
#define DVSECDOC_RESULT_CODES_H_

#include <cstdint>

typedef int32_t SDKErrorCode;

enum : int32_t {
  // Success.
  SDK_SUCCESS = 0,
  // An operation failed or an item is absent; also any HRESULT failure without a code of its own.
  SDK_FAILED = 1,
  // A null pointer or handle, JSON that does not parse or has the wrong type, a value out
  // of range, or a connection that is not the document's.
  SDK_INVALID_ARGUMENT = 2,
  // The operation is not available, or not under the configured crypt type.
  SDK_NOT_SUPPORTED = 3,
  // The plain content given to create a document already holds a protected container.
  SDK_ALREADY_PROTECTED = 4,
  // A key file of the configured asymmetric type does not load.
  SDK_PRIVATE_KEY_LOAD_FAILED = 7,
  // The document carries no classification-mark data, or it does not decipher.
  SDK_NO_MB_DATA = 8,
  // The document's kind or structure does not fit the operation (no office main stream, no
  // online transform).
  SDK_UNRECOGNISED_DOCUMENT = 9,
  // A custom document kind of that type id is already registered.
  SDK_CUSTOM_KIND_REGISTERED = 10,
  // The container has no transform storage, or no "Version" stream in it.
  SDK_NO_TRANSFORM_STORAGE = 1000,
  // The container's "Version" stream is cut short or names a feature other than this format.
  SDK_FEATURE_NAME_MISMATCH = 1001,
  // Classification-mark data cannot be enciphered.
  SDK_MB_DATA_ENCIPHER_FAILED = 1002,
  // The golden-key ticket does not open with the loaded private keys.
  SDK_GOLDEN_KEY_DECRYPT_FAILED = 1003,
  // The file or stream is not a protected container (of the kind asked for).
  SDK_NOT_PROTECTED_DOCUMENT = 1004,
  // The document has no DocID.
  SDK_NO_DOC_ID = 1005,
  // The operation is refused for an outward document.
  SDK_OUTWARD_REFUSED = 1006,
  // A file, storage or stream cannot be made, opened, read or written.
  SDK_STREAM_FAILED = 2000,
  // The offline key bundle cannot be enciphered.
  SDK_KEY_BUNDLE_ENCIPHER_FAILED = 2004,
  // The deciphered classification-mark data is not a JSON object.
  SDK_MB_DATA_NOT_OBJECT = 5000,
  // A server answer (or a rights JSON text) lacks a required key or has one of the wrong type.
  SDK_MALFORMED_SERVER_ANSWER = 5001,
  // Memory for a text, buffer or object to hand out runs out.
  SDK_OUT_OF_MEMORY = 5002,
  // The connection has no session.
  SDK_NO_SESSION = 6002,
  // The server answered failure with no code or an unmapped one, or the request was not sent.
  SDK_SERVER_FAILED = 6003,
  // The server answered code 400000.
  SDK_SERVER_400000 = 6004,
  // The server answered code 400003.
  SDK_SERVER_400003 = 6005,
  // The server answered code 410000.
  SDK_SERVER_410000 = 6006,
  // The server answered code 410001.
  SDK_SERVER_410001 = 6007,
  // The server answered code 410002.
  SDK_SERVER_410002 = 6008,
  // The request's URL holds an entry of the deployment's refused hosts; nothing is sent.
  SDK_REFUSED_HOST = 6009,
  // An RSA private-key file does not load (DVAddRsaPrivateKey).
  SDK_RSA_KEY_LOAD_FAILED = 7000,
  // The document has no golden-key ticket.
  SDK_NO_GOLDEN_KEY_TICKET = 7001,
  // Key-distribution service: its initialisation failed.
  SDK_KDC_INIT_FAILED = 8000,
  // Key-distribution service: encryption failed.
  SDK_KDC_ENCRYPT_FAILED = 8001,
  // Key-distribution service: decryption failed (a malformed plaintext among them).
  SDK_KDC_DECRYPT_FAILED = 8002,
  // Key-distribution service: the offline key export failed or was empty.
  SDK_KDC_EXPORT_KEY_FAILED = 8003,
  // Key-distribution service: its library is not loaded or the service not started.
  SDK_KDC_NOT_AVAILABLE = 8004,
  // Key-distribution service: the PIN check answered vendor code 10001.
  SDK_KDC_PIN_10001 = 8005,
  // Key-distribution service: the PIN check answered vendor code 10012.
  SDK_KDC_PIN_10012 = 8006,
  // Key-distribution service: the PIN check answered vendor code 10004.
  SDK_KDC_PIN_10004 = 8007,
  // Key-distribution service: the PIN check answered vendor code 10005.
  SDK_KDC_PIN_10005 = 8008,
  // Key-distribution service: it must be installed (vendor code 10020).
  SDK_KDC_INSTALL_SERVICE = 8009,
  // Key-distribution service: it must be started (vendor code 10021).
  SDK_KDC_START_SERVICE = 8010,
  // Key-distribution service: the login challenge was not obtained or not read.
  SDK_KDC_CHALLENGE_FAILED = 8011,
  // Key-distribution service: the answer to the challenge is empty.
  SDK_KDC_CHALLENGE_ANSWER_EMPTY = 8012,
  // Key-distribution service: the PIN check answered another vendor code.
  SDK_KDC_PIN_OTHER = 8013,
  // DVSetConfig: a "pin" outside 6 to 16 bytes under crypt type 1 or 3.
  SDK_PIN_LENGTH = 9000,
  // USB key: the middleware's initialisation failed.
  SDK_UKEY_INIT_FAILED = 9001,
  // USB key: setting the encryption method failed.
  SDK_UKEY_SET_METHOD_FAILED = 9002,
  // USB key: the login was refused with middleware code 7.
  SDK_UKEY_LOGIN_REFUSED = 9003,
  // USB key: the login failed otherwise.
  SDK_UKEY_LOGIN_FAILED = 9004,
  // USB key: not exactly one key is present, or its status was not read.
  SDK_UKEY_NOT_ONE_KEY = 9005,
  // USB key: random generation or encryption failed.
  SDK_UKEY_ENCRYPT_FAILED = 9006,
  // USB key: decryption failed.
  SDK_UKEY_DECRYPT_FAILED = 9007,
  // USB key: reading the user list failed.
  SDK_UKEY_USER_LIST_FAILED = 9008,
  // USB key: reading the PIN retry count failed.
  SDK_UKEY_RETRY_COUNT_FAILED = 9009,
  // USB key: exporting or validating the user certificate failed.
  SDK_UKEY_CERTIFICATE_FAILED = 9010,
  // USB key: certificate validation answered -1.
  SDK_UKEY_CERT_INVALID_1 = 9011,
  // USB key: certificate validation answered -2.
  SDK_UKEY_CERT_INVALID_2 = 9012,
  // USB key: certificate validation answered -3.
  SDK_UKEY_CERT_INVALID_3 = 9013,
  // USB key: certificate validation answered -4.
  SDK_UKEY_CERT_INVALID_4 = 9014,
  // USB key: certificate validation answered -5.
  SDK_UKEY_CERT_INVALID_5 = 9015,
};

#endif  // DVSECDOC_RESULT_CODES_H_
