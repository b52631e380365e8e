// Client of the key-distribution (KDC) service, which encrypts crypt type 1 documents on
// the user's machine: it starts the service program when needed, checks the configured
// PIN, opens an SDK session with a login challenge that the current connection's server
// signs, and encrypts, decrypts and exports keys through the SDK (devices/kdc_sdk_lib.h).
//
// The service program "XdjaSocService" and the token file "token.txt" (handed to the SDK
// by path, never opened here) sit in the SDK library's folder. The program is started,
// with the user's rights and without a shell, only when it carries a valid signature of the
// SDK's signer; its parameter text -sp"appID1 Install" (or "appID1 Start"), split as a
// command line, is the single argument "-spappID1 Install" after argv[0].
//
// Service plaintext (what crypt type 1 hands to the service): [u32 n, little-endian]
// [n header bytes: the sealed package password][the password-based package].
//
// The operations run on the caller's thread, one at a time (the host does not run two
// document operations at once). The status callbacks may run on an SDK thread: the
// states they write are atomic.
#ifndef DVSECDOC_DEVICES_KDC_CRYPT_CLIENT_H_
#define DVSECDOC_DEVICES_KDC_CRYPT_CLIENT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/kdc_sdk_lib.h"
#include "dvsecdoc/com.h"

struct SDKConfig;

// The client's HRESULTs (result codes 8000-8013).
enum KdcError : HRESULT {
  KDC_E_NOT_AVAILABLE = MakeHResult(0x8A100000u),  // SDK not ready, service program missing
  KDC_E_PIN_10001 = MakeHResult(0x8A100001u),
  KDC_E_PIN_10012 = MakeHResult(0x8A100002u),
  KDC_E_PIN_10004 = MakeHResult(0x8A100003u),
  KDC_E_PIN_10005 = MakeHResult(0x8A100004u),
  KDC_E_INSTALL_SERVICE = MakeHResult(0x8A100005u),  // PIN check answered 10020
  KDC_E_START_SERVICE = MakeHResult(0x8A100006u),    // PIN check answered 10021
  KDC_E_INIT_FAILED = MakeHResult(0x8A100007u),      // XdjaKdc_InitSDK failed
  KDC_E_ENCRYPT_FAILED = MakeHResult(0x8A100008u),
  KDC_E_DECRYPT_FAILED = MakeHResult(0x8A100009u),    // also a malformed plaintext
  KDC_E_CHALLENGE_FAILED = MakeHResult(0x8A10000Au),  // no challenge, or not JSON
  KDC_E_CHALLENGE_ANSWER_EMPTY = MakeHResult(0x8A10000Bu),
  KDC_E_EXPORT_KEY_FAILED = MakeHResult(0x8A10000Cu),
  KDC_E_PIN_OTHER = MakeHResult(0x8A10000Du),
};

// Login state: what the last PIN check or USB-key status said.
enum KdcLoginState : int {
  KDC_LOGIN_NONE = 0,
  KDC_LOGIN_PIN_10001 = 1,
  KDC_LOGIN_PIN_10005 = 2,
  KDC_LOGIN_PIN_10012 = 3,
  KDC_LOGIN_PIN_10004 = 4,
  KDC_LOGIN_VERIFIED = 5,
};

// Service state: what the last PIN check or service status said.
enum KdcServiceState : int {
  KDC_SERVICE_UNKNOWN = 0,
  KDC_SERVICE_RUNNING = 1,
  KDC_SERVICE_TO_INSTALL = 2,  // code 10020
  KDC_SERVICE_TO_START = 3,    // code 10021
};

// Session kind; every caller uses the online session.
enum KdcMode : int { KDC_MODE_ONLINE = 0 };

class XKdcCryptClient {
 public:
  // Starts the service program (path, argument vector with argv[0]); true when launched.
  using ServiceLauncher =
      std::function<bool(const std::string& path, const std::vector<std::string>& arguments)>;

  // The process's client over XKdcSdkLib::GetInstance and GetSDKConfig, created on first
  // call; it lives until process exit (the SDK may still hold it as callback context).
  static XKdcCryptClient& GetInstance();

  // A client over `sdk` and `config` (both borrowed for the client's life) that starts the
  // service program through `launcher`. Registers OnServiceStatus with the SDK.
  XKdcCryptClient(XKdcSdkLib* sdk, SDKConfig* config, ServiceLauncher launcher);
  XKdcCryptClient(const XKdcCryptClient&) = delete;
  XKdcCryptClient& operator=(const XKdcCryptClient&) = delete;

  // Encrypts the whole plain stream (read from offset 0) under the configured
  // crypt_session_id, writes the ciphertext to `cipher` at its current position and sets
  // *key to the service's key text. KdcError codes as named; E_FAIL for an empty input
  // (after the session set-up) or a short write; E_INVALIDARG for a null `key`. *key is
  // written only on success.
  HRESULT EncryptStream(int mode, IStream* plain, IStream* cipher, std::string* key);
  // Decrypts the whole cipher stream with `key`, sets *header to the plaintext's header
  // bytes and writes the payload after them to `plain` at its current position.
  // KDC_E_DECRYPT_FAILED also for a plaintext that does not hold a header of 1 to total-4
  // bytes; E_FAIL for an empty input or when there is no payload to write.
  HRESULT DecryptStream(int mode, IStream* cipher, IStream* plain, const std::string& key,
                        std::string* header);
  // The service's export of the keys of `session_id` for the chip `chip_id`, for the
  // offline bundle. KDC_E_EXPORT_KEY_FAILED when the SDK refuses or reports a length
  // outside its buffer; the session set-up's codes as for EncryptStream.
  HRESULT GetOfflineDocsKey(const std::string& session_id, const std::string& chip_id,
                            std::string* key);

  // The SDK's status callbacks; `context` is the client. A null argument does nothing.
  // Both answer 0 and throw nothing.
  static int OnServiceStatus(int* status, void* context);
  static int OnUKeyStatus(int* status, void* context);

  // The challenge text and index of the SDK's challenge buffer: its bytes up to the first
  // zero byte parsed as JSON; each member is taken when it is a JSON string, else left
  // empty (also when the root is no object). False when the bytes do not parse as JSON.
  static bool ParseChallenge(const uint8_t* data, size_t length, std::string* challenge,
                             std::string* index);

  int login_state() const { return login_state_; }
  int service_state() const { return service_state_; }
  bool session_ready() const { return session_ready_; }

 private:
  bool SelectSession(int mode, const std::string& user_id);
  HRESULT InitializeService();
  HRESULT VerifyPin();
  HRESULT OpenSession();
  HRESULT StartService();
  std::string GetUserId() const;
  std::string GetTokenPath() const;
  std::string AnswerChallenge(const std::string& challenge) const;
  HRESULT EncryptOnce(const std::vector<uint8_t>& data, IStream* cipher, std::string* key,
                      int* code);
  HRESULT DecryptOnce(const std::vector<uint8_t>& data, const std::string& key, IStream* plain,
                      std::string* header, int* code);
  // Selects the session of `mode` for the current user, sets the service up and reads all
  // of `input` into *data. KDC_E_NOT_AVAILABLE, the set-up's failure, or E_FAIL for an
  // empty stream.
  HRESULT PrepareStreamCall(int mode, IStream* input, std::vector<uint8_t>* data);
  // Runs `once(&code)` and, while the service answers that it has dropped the session, sets
  // a new session up and runs it again, a bounded number of times more. The last run's
  // result, or the failure of setting the session up.
  template <typename Once>
  HRESULT RepeatOnDroppedSession(Once once);

  std::atomic<int> login_state_{KDC_LOGIN_NONE};
  std::atomic<int> service_state_{KDC_SERVICE_UNKNOWN};
  std::atomic<bool> session_ready_{false};
  XKdcSdkLib* sdk_;
  SDKConfig* config_;
  int mode_ = KDC_MODE_ONLINE;
  std::string user_id_;
  ServiceLauncher launcher_;
};

#endif  // DVSECDOC_DEVICES_KDC_CRYPT_CLIENT_H_
