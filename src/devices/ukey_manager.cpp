#include "devices/ukey_manager.h"

#include <climits>
#include <exception>
#include <new>
#include <vector>

#include "container/storage_helpers.h"
#include "crypto/secure_buffer.h"
#include "crypto/stream_io.h"
#include "devices/ukey_records.h"
#include "foundation/conversions.h"
#include "foundation/dyn_library.h"
#include "foundation/hashing.h"
#include "platform/bstr.h"

namespace {

// SM4 takes a 128-bit key. As Base64 key text its 16 bytes are 24 characters.
constexpr int kKeySize = 16;
// A user certificate is a few kilobytes; a larger answer is not one.
constexpr int kMaxCertificateBytes = 1 << 20;
// How much longer than its input the middleware's output of one chunk may be (padding and
// whatever framing it adds): a larger answer is a fault, not a length to allocate.
constexpr int kMaxChunkGrowth = 4096;

// True when a length the middleware reports for the output of `input_length` bytes can be
// a real one.
bool PlausibleOutputLength(int length, int input_length) {
  // The growth is subtracted from the length because adding it to an input near INT_MAX would
  // overflow. For 1000 bytes of input an answer of 5096 passes and 5097 does not.
  return length > 0 && length - kMaxChunkGrowth <= input_length;
}

using SymCall = int (XSofLib::*)(void* application, const uint8_t* key, int key_length,
                                 const uint8_t* input, int input_length, uint8_t* output,
                                 int* output_length);

// Runs one of the middleware's symmetric calls the way it is meant to be used: first for
// the output length, then into `output` made that long. The bytes written, or 0 when either
// call fails or answers a length that cannot be real.
int RunSymCall(XSofLib* library, SymCall call, void* application, const uint8_t* key,
               int key_length, const uint8_t* input, int input_length,
               std::vector<uint8_t>* output) {
  int length = 0;
  if ((library->*call)(application, key, key_length, input, input_length, nullptr, &length) != 0 ||
      !PlausibleOutputLength(length, input_length)) {
    return 0;
  }
  output->resize(static_cast<size_t>(length));
  int written = length;
  if ((library->*call)(application, key, key_length, input, input_length, output->data(),
                       &written) != 0 ||
      written <= 0 || written > length) {
    return 0;
  }
  return written;
}

// The retries value VerifyPin reports for a failed certificate check.
int RetriesOfCertificateFailure(HRESULT hr) {
  // The values are negative so that they cannot be mistaken for a real retry count, and start
  // below the -3 that VerifyPin reports itself. A middleware answer of -2 becomes
  // kCertificateCode2 and then -6.
  switch (hr) {
    case UKeyError::kCertificateCode1:
      return -5;
    case UKeyError::kCertificateCode2:
      return -6;
    case UKeyError::kCertificateCode3:
      return -7;
    case UKeyError::kCertificateCode4:
      return -8;
    case UKeyError::kCertificateCode5:
      return -9;
    default:
      return -4;
  }
}

// Wipes a narrow copy of a PIN when it goes out of scope.
class WipeOnExit {
 public:
  // Declare the guard after its string, so that it is destroyed first and finds the text still
  // there.
  explicit WipeOnExit(std::string* text) : text_(text) {}
  ~WipeOnExit() {
    if (!text_->empty()) SecureWipe(&(*text_)[0], text_->size());
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string* text_;
};

}  // namespace

// Owns the manager for one operation that calls the middleware. Device events recorded
// meanwhile are handled when the outermost operation ends, and the host hears of them after
// the manager is free again, still on this thread.
class XUKeyManager::OperationScope {
 public:
  explicit OperationScope(XUKeyManager* manager) : manager_(manager) { manager_->Enter(); }
  ~OperationScope() {
    EventNotice notice;
    if (manager_->Leave(&notice)) notice.Send();
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  XUKeyManager* manager_;
};

XUKeyManager& XUKeyManager::GetInstance() {
  // Never destroyed: the middleware may still deliver an event while the process exits.
  static NoDestructor<XUKeyManager> manager(&XSofLib::GetInstance(), &GetSDKConfig());
  return *manager;
}

// Both pointers are borrowed and must outlive the manager. The configuration is read at each use,
// so a changed PIN or block size applies from the next login or stream.
XUKeyManager::XUKeyManager(XSofLib* library, const SDKConfig* config)
    : library_(library), config_(config) {}

XUKeyManager::~XUKeyManager() { ReleaseUserList(); }

void XUKeyManager::Enter() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state_mutex_);
  ++waiting_;
  owner_free_.wait(lock, [&] { return depth_ == 0 || owner_ == self; });
  --waiting_;
  owner_ = self;
  ++depth_;
}

bool XUKeyManager::Leave(EventNotice* notice) {
  std::unique_lock<std::mutex> lock(state_mutex_);
  bool handled = false;
  // Events that come while the owner refreshes, from another thread, need a refresh of their
  // own; the loop ends when one refresh saw no new event arrive.
  while (depth_ == 1 && event_pending_) {
    event_pending_ = false;
    refreshing_ = true;
    lock.unlock();
    const EventNotice latest = HandleEvent();
    lock.lock();
    refreshing_ = false;
    *notice = latest;
    notice->callback = callback_;  // the callback as it stands when the host is told
    notice->context = callback_context_;
    handled = true;
  }
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    owner_free_.notify_all();
  }
  return handled;
}

HRESULT XUKeyManager::OpenApplication() {
  // The handle is opened once and kept; opening also registers the event callback with this
  // manager as its context.
  if (application_) return S_OK;
  if (library_->InitializeEx(&application_, &XUKeyManager::OnUKeyEvent, this) != 0) {
    application_ = nullptr;  // whatever a failing call left there is no handle
    return UKeyError::kInitialize;
  }
  return S_OK;
}

void XUKeyManager::ReleaseUserList() {
  // Invalidates each cert_id pointer taken from the list before. Resetting users_ afterwards keeps
  // the same entries from being released twice.
  if (users_.entries) library_->FreeUserInfo(application_, &users_);
  users_ = SofUserList();
}

const char* XUKeyManager::SingleUserCertId() const {
  if (users_.count != 1 || !users_.entries) return nullptr;
  return users_.entries[0].cert_id;
}

HRESULT XUKeyManager::RefreshStatus() {
  HRESULT hr = OpenApplication();
  if (FAILED(hr)) return hr;
  ReleaseUserList();
  // Filled locally, so a failing call leaves users_ empty and not half written.
  SofUserList list;
  if (library_->GetUserListEx(application_, &list) != 0) return UKeyError::kUserList;
  users_ = list;
  // A count without entries, or one user without an identifier, is no list at all.
  if (users_.count < 0 || (users_.count > 0 && !users_.entries) ||
      (users_.count == 1 && !SingleUserCertId())) {
    ReleaseUserList();
    return UKeyError::kUserList;
  }
  if (users_.count == 0) {
    status_ = kUKeyAbsent;
  } else if (users_.count == 1) {
    status_ = kUKeyPresent;
    int tries = 0;
    if (library_->GetPinRetryCount(application_, SingleUserCertId(), &tries) != 0 || tries < 0) {
      return UKeyError::kPinRetryCount;
    }
    // With no tries left the key counts as locked, and EnsureLogin then stops before attempting a
    // login.
    if (tries == 0) status_ = kUKeyPinLocked;
  } else {
    status_ = kUKeySeveral;
  }
  return S_OK;
}

HRESULT XUKeyManager::CheckCertificate() {
  const char* cert_id = SingleUserCertId();
  if (!cert_id) return UKeyError::kCertificate;
  int length = 0;
  // The first call passes no buffer and asks for the size alone; the second fetches the bytes.
  if (library_->ExportUserCert(application_, cert_id, nullptr, &length) != 0 || length < 0 ||
      length > kMaxCertificateBytes) {
    return UKeyError::kCertificate;
  }
  // The extra zero byte keeps the buffer non-empty for a length of 0. It is not offered to the
  // middleware, whose capacity is set to length.
  std::vector<uint8_t> cert(static_cast<size_t>(length) + 1, 0);
  int exported = length;
  if (library_->ExportUserCert(application_, cert_id, cert.data(), &exported) != 0 ||
      exported < 0 || exported > length) {
    return UKeyError::kCertificate;
  }
  switch (library_->ValidateCert(application_, cert.data(), exported)) {
    case 0:
      return S_OK;
    case -1:
      return UKeyError::kCertificateCode1;
    case -2:
      return UKeyError::kCertificateCode2;
    case -3:
      return UKeyError::kCertificateCode3;
    case -4:
      return UKeyError::kCertificateCode4;
    case -5:
      return UKeyError::kCertificateCode5;
    default:
      return UKeyError::kCertificate;
  }
}

HRESULT XUKeyManager::EnsureLogin() {
  if (logged_in_) return S_OK;
  HRESULT hr = OpenApplication();
  if (FAILED(hr)) return hr;
  if (library_->SetEncryptMethod(application_, kSofSm4Ecb) != 0) {
    return UKeyError::kSetEncryptMethod;
  }
  if (status_ != kUKeyLoggedIn) {
    hr = RefreshStatus();
    if (FAILED(hr)) return hr;
    if (status_ != kUKeyPresent || !SingleUserCertId()) return UKeyError::kNotOneKey;
    hr = CheckCertificate();
    if (FAILED(hr)) return hr;
    std::string pin = config_->pin;  // a copy: the host may replace the PIN meanwhile
    const int answer = library_->Login(application_, SingleUserCertId(), pin.c_str());
    SecureWipe(&pin[0], pin.size());
    if (answer == 7) return UKeyError::kLoginCode7;
    if (answer != 0) return UKeyError::kLogin;
    status_ = kUKeyLoggedIn;
  }
  logged_in_ = true;
  return S_OK;
}

HRESULT XUKeyManager::EnsureLoginAndRewind(IStream* input) {
  const HRESULT hr = EnsureLogin();
  if (FAILED(hr)) return hr;
  return input->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
}

HRESULT XUKeyManager::EncryptStream(IStream* plain, IStream* cipher, std::string* key_text) {
  if (!plain || !cipher || !key_text) return E_INVALIDARG;
  try {
    OperationScope scope(this);
    HRESULT hr = EnsureLoginAndRewind(plain);
    if (FAILED(hr)) return hr;
    WipingBytes key(kKeySize, 0);
    if (library_->GenRandom(application_, kKeySize, key.data()) != 0) return UKeyError::kEncrypt;
    hr = EncryptChunks(plain, cipher, key.data());
    if (FAILED(hr)) return hr;
    *key_text = Base64Encode(std::string(key.begin(), key.end()));
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XUKeyManager::EncryptChunks(IStream* plain, IStream* cipher, const uint8_t* key) {
  const int32_t block_size = config_->crypt_block_size;
  if (block_size <= 0) return E_FAIL;
  std::vector<uint8_t> chunk(static_cast<size_t>(block_size));
  std::vector<uint8_t> output;
  for (;;) {
    size_t got = 0;
    if (!StreamReadUpTo(plain, chunk.data(), chunk.size(), &got)) return E_FAIL;
    if (got == 0) return S_OK;
    const int written = RunSymCall(library_, &XSofLib::SymEncryptData, application_, key, kKeySize,
                                   chunk.data(), static_cast<int>(got), &output);
    if (written == 0) return UKeyError::kEncrypt;
    const HRESULT hr = WriteUKeyRecord(cipher, output.data(), static_cast<uint32_t>(written));
    if (FAILED(hr)) return hr;
  }
}

HRESULT XUKeyManager::DecryptStream(IStream* cipher, IStream* plain, const std::string& key_text,
                                    std::string* header) {
  if (!cipher || !plain || !header) return E_INVALIDARG;
  try {
    OperationScope scope(this);
    HRESULT hr = EnsureLoginAndRewind(cipher);
    if (FAILED(hr)) return hr;
    std::string decoded = Base64Decode(key_text);
    const WipingBytes key(decoded.begin(), decoded.end());
    if (!decoded.empty()) SecureWipe(&decoded[0], decoded.size());
    if (key.size() > INT_MAX) return E_INVALIDARG;
    std::string found;
    hr = DecryptRecords(cipher, plain, key.data(), static_cast<int>(key.size()), &found);
    if (FAILED(hr)) return hr;
    *header = std::move(found);
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XUKeyManager::DecryptRecords(IStream* cipher, IStream* plain, const uint8_t* key_bytes,
                                     int key_length, std::string* header) {
  std::vector<uint8_t> record;
  std::vector<uint8_t> output;
  bool first = true;
  for (;;) {
    HRESULT hr = ReadUKeyRecord(cipher, &record);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return S_OK;
    const int written =
        RunSymCall(library_, &XSofLib::SymDecryptData, application_, key_bytes, key_length,
                   record.data(), static_cast<int>(record.size()), &output);
    if (written == 0) return UKeyError::kDecrypt;
    size_t offset = 0;
    if (first) {
      first = false;
      if (!SplitUKeyHeader(output.data(), static_cast<size_t>(written), header, &offset)) {
        return E_FAIL;
      }
      // A chunk that ends with the header leaves nothing to write, and is no error.
      if (offset == static_cast<size_t>(written)) continue;
    }
    hr = StreamWriteExact(plain, output.data() + offset, static_cast<uint32_t>(written - offset));
    if (FAILED(hr)) return hr;
  }
}

HRESULT XUKeyManager::GetStatus(int* status) {
  if (!status) return E_INVALIDARG;
  // A known status needs neither the middleware nor the manager, so a host's callback that
  // asks for it never waits for an operation, whatever thread it runs on.
  const int known = status_;
  if (known != kUKeyNotQueried) {
    *status = known;
    return S_OK;
  }
  OperationScope scope(this);
  if (status_ == kUKeyNotQueried) {
    const HRESULT hr = RefreshStatus();
    if (FAILED(hr)) return hr;
  }
  *status = status_;
  return S_OK;
}

HRESULT XUKeyManager::SetStatusCallback(UKeyStatusCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  callback_ = callback;
  callback_context_ = context;
  return S_OK;
}

HRESULT XUKeyManager::VerifyPin(BSTR pin, bool* success, int* retries) {
  if (!success) return E_INVALIDARG;
  *success = false;
  auto report = [retries](int value) {
    if (retries) *retries = value;
  };
  try {
    OperationScope scope(this);
    // Uses the list already held and does not query the key, so a status query, login or event
    // must have filled it. The pointer stays valid throughout, because an event arriving during
    // the operation is put off until its end.
    const char* cert_id = SingleUserCertId();
    if (!cert_id) {
      report(-3);
      return UKeyError::kNotOneKey;
    }
    HRESULT hr = CheckCertificate();
    if (FAILED(hr)) {
      report(RetriesOfCertificateFailure(hr));
      return hr;
    }
    // A null PIN is tried as an empty one.
    std::string narrow = pin ? WideToUtf8(std::u16string(pin, SysStringLen(pin))) : std::string();
    WipeOnExit wipe(&narrow);
    const int answer = library_->Login(application_, cert_id, narrow.c_str());
    if (answer == 0) {
      status_ = kUKeyLoggedIn;
      *success = true;
      return S_OK;
    }
    // Asked for after the refused login, so the host sees the tries that are left now. At 0 the
    // status turns to locked as well.
    int tries = 0;
    if (library_->GetPinRetryCount(application_, cert_id, &tries) != 0 || tries < 0) {
      report(-3);
      return UKeyError::kPinRetryCount;
    }
    report(tries);
    if (tries == 0) status_ = kUKeyPinLocked;
    return answer == 7 ? UKeyError::kLoginCode7 : UKeyError::kLogin;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

XUKeyManager::EventNotice XUKeyManager::HandleEvent() {
  status_ = kUKeyNotQueried;
  logged_in_ = false;
  RefreshStatus();  // its failure leaves the status at 0, which the host sees
  EventNotice notice;
  notice.status = status_;
  return notice;
}

void XUKeyManager::OnUKeyEvent(void* context, int /*event*/) {
  if (!context) return;
  auto* manager = static_cast<XUKeyManager*>(context);
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(manager->state_mutex_);
    if (manager->depth_ > 0 || manager->waiting_ > 0) {
      // An operation runs: on this thread, inside one of its middleware calls, which may
      // still use the user list; or on another, which may be waiting for a lock that the
      // middleware holds on this thread while it delivers the event. Either way the
      // operation handles the event when it ends; one that is about to start counts as
      // running, so a stream of events cannot keep it out. An event inside the refresh that
      // handles events on this thread is covered by that refresh.
      if (!(manager->refreshing_ && manager->owner_ == self)) manager->event_pending_ = true;
      return;
    }
    manager->owner_ = self;
    manager->depth_ = 1;
    manager->event_pending_ = true;
  }
  EventNotice notice;
  if (manager->Leave(&notice)) notice.Send();
}

// Creating the manager happens outside the method's own try block, so an exception from there is
// caught here.
HRESULT UKeyEncryptStream(IStream* plain, IStream* cipher, std::string* key_text) {
  try {
    return XUKeyManager::GetInstance().EncryptStream(plain, cipher, key_text);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UKeyDecryptStream(IStream* cipher, IStream* plain, const std::string& key_text,
                          std::string* header) {
  try {
    return XUKeyManager::GetInstance().DecryptStream(cipher, plain, key_text, header);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UKeyGetStatus(int* status) {
  try {
    return XUKeyManager::GetInstance().GetStatus(status);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UKeyMonitorStatusChange(UKeyStatusCallback callback, void* context) {
  try {
    XUKeyManager::GetInstance().SetStatusCallback(callback, context);
  } catch (const std::exception&) {
    // Without a manager there are no events to forward.
  }
  return S_OK;
}

HRESULT UKeyVerifyPin(const char16_t* pin, int* retries) {
  try {
    dv::ScopedBstr text(SysAllocString(pin ? pin : u""));
    if (!text.Get()) return E_OUTOFMEMORY;
    bool success = false;
    // VerifyPin reports no count on success, so the caller then receives this 0.
    int value = 0;
    const HRESULT hr = XUKeyManager::GetInstance().VerifyPin(text.Get(), &success, &value);
    // The size is in bytes, not characters: a PIN of 6 characters takes 12. The wipe comes before
    // the string is freed at scope end.
    SecureWipe(text.Get(), SysStringLen(text.Get()) * sizeof(OLECHAR));
    if (retries) *retries = value;
    return hr;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}
