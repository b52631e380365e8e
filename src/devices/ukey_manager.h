// The USB-key manager: tracks the U-key's status, logs in with the configured PIN after
// checking the user's certificate, enciphers and deciphers content streams chunk by chunk
// with SM4-ECB on the key under a random 16-byte key, verifies a PIN for the host and
// forwards the middleware's device events to the host's callback.
//
// Thread safety: the manager's operations are serialised, and so is the handling of device
// events, which the middleware may deliver on a thread of its own. A device event never waits
// for an operation: one that arrives while an operation runs, on its thread from inside one of
// its middleware calls or on any other thread, is recorded and handled by that operation when
// it ends (a middleware that holds its own lock while it delivers the event would otherwise
// hang both threads). Events recorded together are handled by one refresh. The host's callback
// is called after the manager is free again, on the thread that handled the event: the
// event's own when no operation ran, else the operation's. It may call back into the manager.
#ifndef DVSECDOC_DEVICES_UKEY_MANAGER_H_
#define DVSECDOC_DEVICES_UKEY_MANAGER_H_

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "devices/sof_lib.h"
#include "dvsecdoc/com.h"
#include "dvsecdoc/documents.h"  // UKeyStatusCallback, the host's function for device events
#include "foundation/config.h"

// The U-key's status as the manager last saw it.
enum UKeyStatus : int {
  kUKeyNotQueried = 0,
  kUKeyAbsent = 1,
  kUKeyPresent = 2,  // exactly one U-key
  kUKeySeveral = 3,
  kUKeyPinLocked = 4,  // one U-key whose PIN has no tries left
  kUKeyLoggedIn = 5,
};

// The HRESULTs of the USB-key layer; HResult2ErrorCode maps them to 9000-9015.
struct UKeyError {
  static constexpr HRESULT kPinLength = MakeHResult(0x8A000001u);  // answered by DVSetConfig
  static constexpr HRESULT kInitialize = MakeHResult(0x8A000002u);
  static constexpr HRESULT kSetEncryptMethod = MakeHResult(0x8A000003u);
  static constexpr HRESULT kLoginCode7 = MakeHResult(0x8A000004u);  // the login answered 7
  static constexpr HRESULT kLogin = MakeHResult(0x8A000005u);
  static constexpr HRESULT kNotOneKey = MakeHResult(0x8A000006u);
  static constexpr HRESULT kEncrypt = MakeHResult(0x8A000007u);
  static constexpr HRESULT kDecrypt = MakeHResult(0x8A000008u);
  static constexpr HRESULT kUserList = MakeHResult(0x8A000009u);
  static constexpr HRESULT kPinRetryCount = MakeHResult(0x8A00000Au);
  static constexpr HRESULT kCertificate = MakeHResult(0x8A00000Bu);
  static constexpr HRESULT kCertificateCode1 = MakeHResult(0x8A00000Cu);  // validation -1
  static constexpr HRESULT kCertificateCode2 = MakeHResult(0x8A00000Du);
  static constexpr HRESULT kCertificateCode3 = MakeHResult(0x8A00000Eu);
  static constexpr HRESULT kCertificateCode4 = MakeHResult(0x8A00000Fu);
  static constexpr HRESULT kCertificateCode5 = MakeHResult(0x8A000010u);  // validation -5
};

class XUKeyManager {
 public:
  // The process's manager over XSofLib::GetInstance and GetSDKConfig, created on first
  // call and never destroyed (the middleware is not finalised, the user list not released),
  // so an event that the middleware delivers while the process exits still finds it.
  static XUKeyManager& GetInstance();

  // A manager over a table and a configuration record, both borrowed for its life.
  XUKeyManager(XSofLib* library, const SDKConfig* config);
  // Releases the user list it holds; the middleware is not finalised. Requires: the table is
  // still loaded.
  ~XUKeyManager();
  XUKeyManager(const XUKeyManager&) = delete;
  XUKeyManager& operator=(const XUKeyManager&) = delete;

  // Logs in if needed, then enciphers the whole plain stream (from offset 0) into records at
  // the cipher stream's position; *key_text receives the Base64 of the random key. 0; the
  // login's failure; the plain stream's failing Seek; UKeyError::kEncrypt when the key
  // cannot be generated or a chunk cannot be enciphered (also a length the middleware
  // reports outside its buffer); E_FAIL for a block size below 1 or a failing read; the
  // failing write's HRESULT. Records already written stay. E_INVALIDARG for a null argument.
  HRESULT EncryptStream(IStream* plain, IStream* cipher, std::string* key_text);

  // Logs in if needed, then deciphers the records of the cipher stream (from offset 0) under
  // the key of `key_text` into the plain stream at its position, without the header, which
  // goes to *header on success. 0 (also for an empty cipher stream); the login's failure; the
  // failing Seek or Read; E_INVALIDARG for a record length of 0 or above
  // kMaxUKeyRecordLength; E_FAIL for a cut record or a first chunk without its header;
  // UKeyError::kDecrypt when a chunk cannot be deciphered (also a length the middleware
  // reports outside its buffer); the failing write's HRESULT. What was written stays.
  HRESULT DecryptStream(IStream* cipher, IStream* plain, const std::string& key_text,
                        std::string* header);

  // Writes the status into *status, reading it from the middleware only while it is
  // kUKeyNotQueried; a known status is answered at once, without waiting for an operation.
  // 0; the refresh's failure; E_INVALIDARG for a null out.
  HRESULT GetStatus(int* status);

  // Keeps the host's callback and its context for the device events (null clears). 0.
  HRESULT SetStatusCallback(UKeyStatusCallback callback, void* context);

  // Logs in with `pin` (UTF-16; null is empty) on the one U-key of the last user list.
  // 0 with *success true. Otherwise *success false and the failure: kNotOneKey (*retries
  // -3); the certificate check's failure (*retries -5 to -9 for kCertificateCode1 to 5, -4
  // for any other); kPinRetryCount (*retries -3); else *retries the tries left and
  // kLoginCode7 or kLogin. `retries` may be null.
  HRESULT VerifyPin(BSTR pin, bool* success, int* retries);

  // The status held now, without asking the middleware or waiting for an operation.
  int status() const { return status_.load(); }

 private:
  class OperationScope;
  // What a handled device event tells the host: its callback, context and the new status.
  struct EventNotice {
    UKeyStatusCallback callback = nullptr;
    void* context = nullptr;
    int status = kUKeyNotQueried;
    void Send() const {
      if (callback) callback(context, status);
    }
  };

  // Makes this thread the manager's owner, waiting while another thread owns it; an owner may
  // enter again. Host threads only: a device event never waits here.
  void Enter();
  // Ends one Enter. The outermost handles the events recorded meanwhile, then frees the
  // manager; true when one was handled, with what the host is to hear in *notice.
  bool Leave(EventNotice* notice);
  // Resets the status and the login and refreshes the status for a device event.
  // Requires: this thread owns the manager.
  EventNotice HandleEvent();
  HRESULT OpenApplication();
  HRESULT EnsureLogin();
  // EnsureLogin, then puts `input` back at its start: what each stream operation begins with.
  HRESULT EnsureLoginAndRewind(IStream* input);
  HRESULT RefreshStatus();
  HRESULT CheckCertificate();
  void ReleaseUserList();
  // The certificate identifier of the one user; null unless the list holds exactly one
  // user with an identifier.
  const char* SingleUserCertId() const;
  HRESULT EncryptChunks(IStream* plain, IStream* cipher, const uint8_t* key);
  HRESULT DecryptRecords(IStream* cipher, IStream* plain, const uint8_t* key, int key_length,
                         std::string* header);
  static void OnUKeyEvent(void* context, int event);

  // Guards the ownership, the recorded event and the host's callback; held only briefly,
  // never across a middleware call, so a device event can always take it.
  std::mutex state_mutex_;
  std::condition_variable owner_free_;
  std::thread::id owner_;
  int depth_ = 0;               // Enter calls of the owner not yet left; 0: the manager is free
  int waiting_ = 0;             // threads waiting in Enter
  bool event_pending_ = false;  // a device event waits for the owner to leave
  bool refreshing_ = false;     // the owner is refreshing for an event
  UKeyStatusCallback callback_ = nullptr;
  void* callback_context_ = nullptr;

  // The rest belongs to the owner.
  std::atomic<int> status_{kUKeyNotQueried};
  bool logged_in_ = false;
  XSofLib* library_;
  const SDKConfig* config_;
  void* application_ = nullptr;
  SofUserList users_;
};

// The manager's operations for the crypt-type dispatch and the exports, on the process's
// manager. Each answers as the member it forwards to and E_OUTOFMEMORY when memory runs out.
HRESULT UKeyEncryptStream(IStream* plain, IStream* cipher, std::string* key_text);
HRESULT UKeyDecryptStream(IStream* cipher, IStream* plain, const std::string& key_text,
                          std::string* header);
HRESULT UKeyGetStatus(int* status);
// Always 0.
HRESULT UKeyMonitorStatusChange(UKeyStatusCallback callback, void* context);
// The PIN (null: empty) goes to XUKeyManager::VerifyPin as a BSTR; *retries (when
// `retries` is set) receives its retries value, 0 on success.
HRESULT UKeyVerifyPin(const char16_t* pin, int* retries);

#endif  // DVSECDOC_DEVICES_UKEY_MANAGER_H_
