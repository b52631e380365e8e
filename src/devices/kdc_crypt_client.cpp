#include "devices/kdc_crypt_client.h"

#include <sys/stat.h>

#include <climits>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "container/storage_helpers.h"
#include "crypto/secure_buffer.h"
#include "devices/detached_process.h"
#include "devices/kdc_helpers.h"
#include "devices/kdc_server_binding.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"

namespace {

constexpr char kServiceProgram[] = "XdjaSocService";
constexpr char kTokenFile[] = "token.txt";
// The service's parameter text is "-sp" followed by the quoted "appID1 Install" (or
// "appID1 Start"); as a command line it is the one argument below.
constexpr char kInstallArgument[] = "-spappID1 Install";
constexpr char kStartArgument[] = "-spappID1 Start";

constexpr int kSdkOk = 0;
constexpr int kInitNeedsOfflineRelease = 10030;
// A session the service has dropped: open a new one and repeat the call.
constexpr int kRetryCodes[] = {40012, 106870, 106871};
// One first attempt plus two repeats: at most three SDK calls for a stream.
constexpr int kMaxRepeats = 2;

// What the SDK hands out is trusted no further than this: a challenge or key text is
// small; a cipher text may be an encoding of its input (hex, Base64) and so grow with it,
// while a plain text, which holds an already encrypted package, is never much longer than
// its cipher text.
constexpr uint64_t kMaxSmallText = 64 * 1024;
constexpr uint64_t kMaxCipherOverhead = 64 * 1024;
constexpr uint64_t kMaxCipherGrowth = 4;
// The export buffer grows with the session id's length.
constexpr size_t kExportKeyBase = 328;

bool IsRetryCode(int code) {
  for (int retry : kRetryCodes) {
    if (code == retry) return true;
  }
  return false;
}

// The bytes of an SDK buffer, when it is well formed and no longer than `limit`.
bool ViewBuffer(const KdcBuffer* buffer, uint64_t limit, const uint8_t** data, uint32_t* length) {
  // The struct points to the data pointer and to the length, so each pointer is checked before it
  // is followed. Nothing is copied: the view is good only while the SDK buffer lives. A zero
  // length passes even with null data.
  if (!buffer || !buffer->data || !buffer->length) return false;
  const uint32_t size = *buffer->length;
  if (size > limit || size > static_cast<uint64_t>(INT_MAX)) return false;
  if (size > 0 && !*buffer->data) return false;
  *data = *buffer->data;
  *length = size;
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file passes; a folder or a missing path
  // does not.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

XKdcCryptClient& XKdcCryptClient::GetInstance() {
  // Never destroyed: the SDK keeps the client as its callbacks' context until it unloads.
  static XKdcCryptClient* const instance =
      new XKdcCryptClient(&XKdcSdkLib::GetInstance(), &GetSDKConfig(), &dv::SpawnDetached);
  return *instance;
}

XKdcCryptClient::XKdcCryptClient(XKdcSdkLib* sdk, SDKConfig* config, ServiceLauncher launcher)
    : sdk_(sdk), config_(config), launcher_(std::move(launcher)) {
  // Comes after the members are set, because OnServiceStatus uses sdk_ of the client it gets as
  // context.
  sdk_->RegSrvStatusRealTimeMonitor(&XKdcCryptClient::OnServiceStatus, this);
}

// ---------------------------------------------------------------------------------------
// Session set-up

std::string XKdcCryptClient::GetUserId() const {
  const KdcServerBinding binding = GetKdcServerBinding();
  std::lock_guard<std::mutex> hold(CurrentConnectLock());  // a release waits for this use
  DVWindowsOnlineServerConnect* connect = config_->current_connect;
  if (!connect || !binding.user_id) return std::string();
  return Int64ToString(binding.user_id(connect));
}

std::string XKdcCryptClient::GetTokenPath() const { return sdk_->Folder() + kTokenFile; }

// Launches the service program only when an earlier status asked for an install or a start. S_OK
// means running or launch requested, not yet up. In any other state the answer is S_FALSE, which
// FAILED() lets through, so set-up goes on to VerifyPin, whose code can then tell what the service
// needs.
HRESULT XKdcCryptClient::StartService() {
  // Read once, so that the tests below judge the same value even if a callback changes the state
  // meanwhile.
  const int state = service_state_;
  if (state == KDC_SERVICE_RUNNING) return S_OK;
  const std::string program = sdk_->Folder() + kServiceProgram;
  if (!IsRegularFile(program)) return E_FAIL;
  if (state != KDC_SERVICE_TO_INSTALL && state != KDC_SERVICE_TO_START) return S_FALSE;
  // The program runs with the user's rights; only the vendor's signed program is started.
  if (!sdk_->IsSignedByVendor(program)) return E_FAIL;
  const char* argument = state == KDC_SERVICE_TO_INSTALL ? kInstallArgument : kStartArgument;
  if (launcher_) launcher_(program, {program, argument});
  return S_OK;
}

bool XKdcCryptClient::SelectSession(int mode, const std::string& user_id) {
  if (!sdk_->IsReady() || FAILED(StartService())) return false;
  // A session belongs to the user id given to InitSDK. If it was opened for "17" and "18" now
  // asks, the mark is cleared and InitializeService opens another; login_state_ stays, so the PIN
  // is not checked again. A change of mode alone keeps the session.
  if (session_ready_ && user_id != user_id_) session_ready_ = false;
  mode_ = mode;
  user_id_ = user_id;
  return true;
}

HRESULT XKdcCryptClient::VerifyPin() {
  std::string pin = config_->pin;  // a copy: the host may replace the PIN meanwhile
  if (pin.size() > static_cast<size_t>(INT_MAX)) return KDC_E_PIN_OTHER;
  int out = 0;
  const int code = sdk_->VerifyPIN(pin.c_str(), static_cast<int>(pin.size()), &out);
  SecureWipe(&pin[0], pin.size());
  switch (code) {
    case kSdkOk:
      login_state_ = KDC_LOGIN_VERIFIED;
      service_state_ = KDC_SERVICE_RUNNING;
      return S_OK;
    case 10001:
      login_state_ = KDC_LOGIN_PIN_10001;
      return KDC_E_PIN_10001;
    case 10004:
      login_state_ = KDC_LOGIN_PIN_10004;
      return KDC_E_PIN_10004;
    case 10005:
      login_state_ = KDC_LOGIN_PIN_10005;
      return KDC_E_PIN_10005;
    case 10012:
      login_state_ = KDC_LOGIN_PIN_10012;
      return KDC_E_PIN_10012;
    case 10020:
      service_state_ = KDC_SERVICE_TO_INSTALL;
      return KDC_E_INSTALL_SERVICE;
    case 10021:
      service_state_ = KDC_SERVICE_TO_START;
      return KDC_E_START_SERVICE;
    default:
      return KDC_E_PIN_OTHER;
  }
}

bool XKdcCryptClient::ParseChallenge(const uint8_t* data, size_t length, std::string* challenge,
                                     std::string* index) {
  if (!data && length > 0) return false;
  // The text ends at the first zero byte or at `length`, whichever comes first, so a buffer
  // without a terminator is not overrun.
  size_t end = 0;
  while (end < length && data[end] != 0) ++end;
  const char* text = reinterpret_cast<const char*>(data);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text, text + end, &root, &errors)) return false;
  } catch (const std::exception&) {
    return false;  // JsonCpp throws on nesting past its stack limit
  }
  // Any JSON value is a challenge text; one that is no object simply has neither member.
  const bool is_object = root.isObject();
  *challenge = is_object ? JsonValueAsString(root["challenge"]) : std::string();
  *index = is_object ? JsonValueAsString(root["index"]) : std::string();
  return true;
}

std::string XKdcCryptClient::AnswerChallenge(const std::string& challenge) const {
  const KdcServerBinding binding = GetKdcServerBinding();
  std::lock_guard<std::mutex> hold(CurrentConnectLock());  // a release waits for this use
  DVWindowsOnlineServerConnect* connect = config_->current_connect;
  if (!connect || !binding.sign_challenge) return std::string();
  const std::u16string wide = Utf8ToWide(challenge);
  if (wide.empty() && !challenge.empty()) return std::string();
  return WideToUtf8(binding.sign_challenge(connect, wide));
}

// Fetches a challenge, has the server connection sign it and hands answer, index and user id to
// InitSDK. `data` points into the SDK's buffer, so the guard has to outlive the parsing, which
// copies both texts out.
HRESULT XKdcCryptClient::OpenSession() {
  KdcBufferGuard buffer(sdk_);
  const std::string token = GetTokenPath();
  if (sdk_->GetChallenge(0, token.c_str(), buffer.Receive()) != kSdkOk || !buffer.get()) {
    return KDC_E_CHALLENGE_FAILED;
  }
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  std::string challenge;
  std::string index;
  if (!ViewBuffer(buffer.get(), kMaxSmallText, &data, &length) ||
      !ParseChallenge(data, length, &challenge, &index)) {
    return KDC_E_CHALLENGE_FAILED;
  }
  const std::string answer = AnswerChallenge(challenge);
  if (answer.empty()) return KDC_E_CHALLENGE_ANSWER_EMPTY;
  int out = 0;
  int code = sdk_->InitSDK(answer.c_str(), index.c_str(), user_id_.c_str(), &out);
  // One release and one more InitSDK, never a loop. A failed release sets -1, which ends as
  // KDC_E_INIT_FAILED like any other code.
  if (code == kInitNeedsOfflineRelease) {
    code = sdk_->Release_OffLine() == kSdkOk
               ? sdk_->InitSDK(answer.c_str(), index.c_str(), user_id_.c_str(), &out)
               : -1;
  }
  if (code != kSdkOk) return KDC_E_INIT_FAILED;
  session_ready_ = true;
  return S_OK;
}

// Does only the steps still missing: a ready session returns at once, and a verified login skips
// the PIN and goes straight to OpenSession. The retry loops call this without SelectSession, so
// the service is checked here as well.
HRESULT XKdcCryptClient::InitializeService() {
  if (!sdk_->IsReady() || FAILED(StartService())) return KDC_E_NOT_AVAILABLE;
  if (session_ready_) return S_OK;
  if (login_state_ != KDC_LOGIN_VERIFIED) {
    if (service_state_ != KDC_SERVICE_RUNNING) StartService();
    const HRESULT hr = VerifyPin();
    if (FAILED(hr)) return hr;
  }
  return OpenSession();
}

// ---------------------------------------------------------------------------------------
// Operations

HRESULT XKdcCryptClient::EncryptOnce(const std::vector<uint8_t>& data, IStream* cipher,
                                     std::string* key, int* code) {
  KdcBufferGuard cipher_buffer(sdk_);
  KdcBufferGuard key_buffer(sdk_);
  const std::string session_id = config_->crypt_session_id;
  *code = sdk_->EncryptData_Ex(session_id.c_str(), data.data(), static_cast<int>(data.size()),
                               cipher_buffer.Receive(), key_buffer.Receive());
  if (*code != kSdkOk) return KDC_E_ENCRYPT_FAILED;
  const uint8_t* cipher_data = nullptr;
  uint32_t cipher_length = 0;
  const uint8_t* key_data = nullptr;
  uint32_t key_length = 0;
  const uint64_t cipher_limit = kMaxCipherGrowth * data.size() + kMaxCipherOverhead;
  if (!ViewBuffer(cipher_buffer.get(), cipher_limit, &cipher_data, &cipher_length) ||
      !ViewBuffer(key_buffer.get(), kMaxSmallText, &key_data, &key_length) || key_length == 0) {
    return KDC_E_ENCRYPT_FAILED;
  }
  std::string key_text = BytesToString(key_data, key_length);
  const HRESULT hr = StreamWriteExact(cipher, cipher_data, cipher_length);
  if (SUCCEEDED(hr)) *key = std::move(key_text);
  return hr;
}

HRESULT XKdcCryptClient::PrepareStreamCall(int mode, IStream* input, std::vector<uint8_t>* data) {
  if (!SelectSession(mode, GetUserId())) return KDC_E_NOT_AVAILABLE;
  const HRESULT hr = InitializeService();
  if (FAILED(hr)) return hr;
  *data = ReadWholeStream(input);
  return data->empty() ? E_FAIL : S_OK;
}

template <typename Once>
HRESULT XKdcCryptClient::RepeatOnDroppedSession(Once once) {
  for (int repeats = 0;; ++repeats) {
    int code = 0;
    HRESULT hr = once(&code);
    if (!IsRetryCode(code)) return hr;
    // The service has dropped the session.
    session_ready_ = false;
    if (repeats == kMaxRepeats) return hr;
    hr = InitializeService();
    if (FAILED(hr)) return hr;
  }
}

HRESULT XKdcCryptClient::EncryptStream(int mode, IStream* plain, IStream* cipher,
                                       std::string* key) {
  if (!key) return E_INVALIDARG;
  return dv::GuardHResult([&]() -> HRESULT {
    std::vector<uint8_t> data;
    const HRESULT hr = PrepareStreamCall(mode, plain, &data);
    if (FAILED(hr)) return hr;
    return RepeatOnDroppedSession([&](int* code) { return EncryptOnce(data, cipher, key, code); });
  });
}

HRESULT XKdcCryptClient::DecryptOnce(const std::vector<uint8_t>& data, const std::string& key,
                                     IStream* plain, std::string* header, int* code) {
  KdcBufferGuard buffer(sdk_);
  const std::string session_id = config_->crypt_session_id;
  *code = sdk_->DecryptData_Ex(session_id.c_str(), key.c_str(), static_cast<int>(key.size()),
                               data.data(), static_cast<int>(data.size()), buffer.Receive());
  const uint8_t* bytes = nullptr;
  uint32_t total = 0;
  size_t n = 0;
  if (*code != kSdkOk ||
      !ViewBuffer(buffer.get(), data.size() + kMaxCipherOverhead, &bytes, &total) ||
      !SplitServicePlaintext(bytes, total, &n)) {
    return KDC_E_DECRYPT_FAILED;
  }
  std::string header_text = BytesToString(bytes + 4, n);
  const HRESULT hr = StreamWriteExact(plain, bytes + 4 + n, static_cast<uint32_t>(total - 4 - n));
  if (SUCCEEDED(hr)) *header = std::move(header_text);
  return hr;
}

HRESULT XKdcCryptClient::DecryptStream(int mode, IStream* cipher, IStream* plain,
                                       const std::string& key, std::string* header) {
  if (!header) return E_INVALIDARG;
  return dv::GuardHResult([&]() -> HRESULT {
    std::vector<uint8_t> data;
    const HRESULT hr = PrepareStreamCall(mode, cipher, &data);
    if (FAILED(hr)) return hr;
    if (key.size() > static_cast<size_t>(INT_MAX)) return KDC_E_DECRYPT_FAILED;
    return RepeatOnDroppedSession(
        [&](int* code) { return DecryptOnce(data, key, plain, header, code); });
  });
}

HRESULT XKdcCryptClient::GetOfflineDocsKey(const std::string& session_id,
                                           const std::string& chip_id, std::string* key) {
  if (!key) return E_INVALIDARG;
  return dv::GuardHResult([&]() -> HRESULT {
    if (!SelectSession(KDC_MODE_ONLINE, GetUserId())) return KDC_E_NOT_AVAILABLE;
    const HRESULT hr = InitializeService();
    if (FAILED(hr)) return hr;
    if (session_id.size() > (static_cast<size_t>(INT_MAX) - kExportKeyBase) / 2) {
      return KDC_E_EXPORT_KEY_FAILED;
    }
    const size_t size = 2 * session_id.size() + kExportKeyBase;
    std::vector<char, WipingAllocator<char>> buffer(size);  // holds key material
    int length = static_cast<int>(size);
    if (sdk_->ExportKey(session_id.c_str(), chip_id.c_str(), buffer.data(), &length) != kSdkOk ||
        length < 0 || static_cast<size_t>(length) > size) {
      return KDC_E_EXPORT_KEY_FAILED;
    }
    key->assign(buffer.data(), static_cast<size_t>(length));
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------
// Status callbacks

int XKdcCryptClient::OnServiceStatus(int* status, void* context) {
  if (!status || !context) return 0;
  auto* client = static_cast<XKdcCryptClient*>(context);
  switch (*status) {
    case kSdkOk:
      client->service_state_ = KDC_SERVICE_RUNNING;
      // Runs on every report of a running service, not just the first.
      client->sdk_->RegUKeyStatusRealTimeMonitor(&XKdcCryptClient::OnUKeyStatus, client);
      break;
    case 10020:
      client->service_state_ = KDC_SERVICE_TO_INSTALL;
      break;
    case 10021:
      client->service_state_ = KDC_SERVICE_TO_START;
      break;
    default:
      client->service_state_ = KDC_SERVICE_UNKNOWN;
      break;
  }
  // Without a running service neither session nor login is kept, so the next operation verifies
  // the PIN and opens a session again.
  if (client->service_state_ != KDC_SERVICE_RUNNING) {
    client->session_ready_ = false;
    client->login_state_ = KDC_LOGIN_NONE;
  }
  return 0;
}

// Codes 0 and 10028 mark the login verified and keep the session. Any other code drops both, so
// the next InitializeService starts over from the PIN; codes without a case give KDC_LOGIN_NONE.
int XKdcCryptClient::OnUKeyStatus(int* status, void* context) {
  if (!status || !context) return 0;
  auto* client = static_cast<XKdcCryptClient*>(context);
  int state = KDC_LOGIN_NONE;
  switch (*status) {
    case kSdkOk:
    case 10028:
      client->login_state_ = KDC_LOGIN_VERIFIED;
      return 0;
    case 10001:
      state = KDC_LOGIN_PIN_10001;
      break;
    case 10004:
      state = KDC_LOGIN_PIN_10004;
      break;
    case 10012:
      state = KDC_LOGIN_PIN_10012;
      break;
    default:
      break;
  }
  client->login_state_ = state;
  client->session_ready_ = false;
  return 0;
}
