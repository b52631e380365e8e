// A stand-in for the U-key middleware, for tests only. It exports the twelve SOF entry points
// and answers from a script (fake_sof.h): users "CERT-0", "CERT-1", ... each with the same
// certificate, scripted retry counts and login codes, and real SM4-ECB with PKCS #7 padding
// through OpenSSL's EVP for the chunk ciphers, so that round trips and wrong keys behave as
// they would on a key. Every call is recorded as one line of text. Like a middleware that
// serialises its calls on one critical section, every entry point runs under one recursive
// lock, which is also held while a device event is delivered. Built without SOF_ValidateCert
// as a second variant, to test a middleware with a missing name.
#include "fakes/fake_sof.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the names unmangled for lookup by dlsym, and default visibility exports them
// even in a build that hides symbols.
#define FAKE_SOF_API extern "C" __attribute__((visibility("default")))

namespace {

using EventCallback = void (*)(void* context, int event);

struct FakeUser {
  char* cert_id;
  char* name;  // a member past the identifier, which the library must not rely on
};

// The caller provides this struct and SOF_GetUserListEx fills it. The entries and their strings
// are allocated here and must come back through FreeUserInfo.
struct FakeList {
  int count;
  FakeUser* entries;
};

struct State {
  FakeSofScript script;
  std::string calls;
  // Only its address matters: it is the application handle given out by SOF_InitializeEx and
  // checked by App.
  int application_token = 0;
  EventCallback callback = nullptr;
  void* context = nullptr;
  // Goes up only for lists that carry entries, and down when FreeUserInfo releases one.
  int lists_held = 0;
  int encrypt_calls = 0;
  int decrypt_calls = 0;
};

State& Fake() {
  static State state;
  return state;
}

void Record(const std::string& line) { Fake().calls += line + "\n"; }

// The middleware's one lock. Never destroyed, so a thread of the fake may still take it while
// the process exits.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* const lock = new std::recursive_mutex;
  return *lock;
}

// Threads that delivered events of their own, joined by FakeSofAwaitEvents.
struct Deliverers {
  std::mutex mutex;
  std::vector<std::thread> threads;
};
Deliverers& DeliveryThreads() {
  static Deliverers* const deliverers = new Deliverers;
  return *deliverers;
}

// Starts a thread that takes the middleware's lock and, holding it, delivers one device
// event; returns once that thread holds the lock.
void DeliverOnOwnThread() {
  struct Handshake {
    std::mutex mutex;
    std::condition_variable held;
    bool holding = false;
  };
  auto handshake = std::make_shared<Handshake>();
  std::thread deliverer([handshake] {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    {
      std::lock_guard<std::mutex> signal(handshake->mutex);
      handshake->holding = true;
      handshake->held.notify_one();
    }
    State& fake = Fake();
    Record("<event on the middleware's thread>");
    if (fake.callback) fake.callback(fake.context, 1);
  });
  {
    std::unique_lock<std::mutex> wait(handshake->mutex);
    handshake->held.wait(wait, [&] { return handshake->holding; });
  }
  std::lock_guard<std::mutex> list(DeliveryThreads().mutex);
  DeliveryThreads().threads.push_back(std::move(deliverer));
}

// One call of an entry point: holds the middleware's lock for the call and, when the script
// names the entry in `event_thread_after`, delivers an event from a thread of the
// middleware's once the call has left the lock (DeliverOnOwnThread).
class Entry {
 public:
  explicit Entry(const char* name) : name_(name) { Lock().lock(); }
  ~Entry() {
    FakeSofScript& script = Fake().script;
    const bool deliver = std::strcmp(script.event_thread_after, name_) == 0;
    if (deliver) script.event_thread_after[0] = '\0';
    Lock().unlock();
    if (deliver) DeliverOnOwnThread();
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  const char* name_;
};

// Delivers the scripted event from inside the entry point `name`, once.
void EventInside(const char* name) {
  State& fake = Fake();
  if (std::strcmp(fake.script.event_inside, name) != 0 || !fake.callback) return;
  // Cleared before the callback runs, so a callback that calls the same entry point again does not
  // get a second event.
  fake.script.event_inside[0] = '\0';
  Record(std::string("<event inside ") + name + ">");
  fake.callback(fake.context, 1);
}

// A wrong handle is only noted in the record; the call is still answered from the script.
const char* App(void* application) {
  return application == &Fake().application_token ? "app=ok" : "app=bad";
}

std::string Text(const char* text) { return text ? text : "<null>"; }

std::string Hex(const uint8_t* bytes, int length) {
  std::string out;
  char digits[3];
  for (int i = 0; bytes && i < length; ++i) {
    std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
    out += digits;
  }
  return out;
}

// The length a lying call reports instead of `truth`; `capacity` is the caller's buffer.
int Lie(FakeSofLie lie, int truth, int capacity) {
  switch (lie) {
    case kFakeSofZero:
      return 0;
    case kFakeSofNegative:
      return -1;
    case kFakeSofLonger:
      // A caller's buffer of 32 bytes is reported as 33. A length query passes capacity 0 and gets
      // the largest int instead.
      return capacity > 0 ? capacity + 1 : 0x7FFFFFFF;
    default:
      return truth;
  }
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// SM4-ECB with padding; false for a key that is not 16 bytes or a failing (or, on
// decryption, badly padded) input.
bool Sm4Ecb(bool encrypt, const uint8_t* key, int key_length, const uint8_t* in, int length,
            uint8_t* out, int* out_length) {
  if (!key || key_length != 16 || !in || length <= 0) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  int first = 0;
  int last = 0;
  // EVP pads by default. Encrypting 20 bytes gives 16 from the update and 16 from the final step,
  // which is why the latter writes at out + first. On decryption the final step checks the
  // padding, so a wrong key is normally caught there.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_sm4_ecb(), nullptr, key, nullptr, encrypt) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &first, in, length) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out + first, &last) != 1) {
    return false;
  }
  *out_length = first + last;
  return true;
}

int SymCrypt(bool encrypt, void* application, const uint8_t* key, int key_length,
             const uint8_t* input, int input_length, uint8_t* output, int* output_length) {
  State& fake = Fake();
  const FakeSofScript& script = fake.script;
  // Counted before any check, so length queries and refused calls use up numbers too. With a query
  // before each chunk, call 2 is the one that fills the first chunk.
  const int call = encrypt ? ++fake.encrypt_calls : ++fake.decrypt_calls;
  Record(std::string(encrypt ? "SymEncryptData " : "SymDecryptData ") + App(application) +
         " key=" + Hex(key, key_length) + " keylen=" + std::to_string(key_length) +
         " in=" + std::to_string(input_length) + " out=" + (output ? "set" : "null") +
         " len=" + (output_length ? std::to_string(*output_length) : "<null>"));
  if (!output_length || input_length <= 0 || !input) return 5;
  // Returns before the output length is touched, so the caller's value stays as it was.
  if (call == (encrypt ? script.encrypt_fail_call : script.decrypt_fail_call)) return 9;
  const bool lying = call == (encrypt ? script.encrypt_lie_call : script.decrypt_lie_call);
  const FakeSofLie lie = encrypt ? script.encrypt_lie : script.decrypt_lie;
  // Padding adds one to sixteen bytes; the plaintext is never longer than the ciphertext.
  const int needed = encrypt ? (input_length / 16 + 1) * 16 : input_length;
  // A length query does not look at the key, so a bad key shows up only on the call that passes a
  // buffer.
  if (!output) {
    *output_length = lying ? Lie(lie, needed, 0) : needed;
    return 0;
  }
  if (*output_length < needed) return 6;
  const int capacity = *output_length;
  // The work goes to a scratch buffer, so a failed decryption leaves the caller's output
  // unchanged.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(needed)]);
  int produced = 0;
  if (!Sm4Ecb(encrypt, key, key_length, input, input_length, buffer.get(), &produced)) return 4;
  // On decryption `produced` is smaller than `needed`: 16 bytes of ciphertext holding 3 bytes of
  // text copy 3.
  std::memcpy(output, buffer.get(), static_cast<size_t>(produced));
  *output_length = lying ? Lie(lie, produced, capacity) : produced;
  return 0;
}

}  // namespace

FAKE_SOF_API int SOF_InitializeEx(void** application, EventCallback callback, void* context) {
  const Entry entry("InitializeEx");
  Record(std::string("InitializeEx callback=") + (callback ? "set" : "null") +
         " context=" + (context ? "set" : "null"));
  State& fake = Fake();
  if (fake.script.initialize_result != 0) return fake.script.initialize_result;
  *application = &fake.application_token;
  fake.callback = callback;
  fake.context = context;
  return 0;
}

FAKE_SOF_API int SOF_Finalize(void* application) {
  const Entry entry("Finalize");
  Record(std::string("Finalize ") + App(application));
  return 0;
}

FAKE_SOF_API int SOF_SetEncryptMethod(void* application, int algorithm) {
  const Entry entry("SetEncryptMethod");
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%x", static_cast<unsigned>(algorithm));
  Record(std::string("SetEncryptMethod ") + App(application) + " " + hex);
  return Fake().script.set_method_result;
}

FAKE_SOF_API int SOF_GetUserListEx(void* application, FakeList* list) {
  const Entry entry("GetUserListEx");
  EventInside("GetUserListEx");
  Record(std::string("GetUserListEx ") + App(application));
  State& fake = Fake();
  if (fake.script.user_list_result != 0) return fake.script.user_list_result;
  list->count = fake.script.user_count;
  list->entries = nullptr;
  if (fake.script.entries_missing || fake.script.user_count <= 0) return 0;
  list->entries = new FakeUser[static_cast<size_t>(fake.script.user_count)];
  for (int i = 0; i < fake.script.user_count; ++i) {
    const std::string id = "CERT-" + std::to_string(i);
    list->entries[i].cert_id = fake.script.cert_id_missing ? nullptr : strdup(id.c_str());
    list->entries[i].name = strdup(("User " + std::to_string(i)).c_str());
  }
  ++fake.lists_held;
  return 0;
}

FAKE_SOF_API int FreeUserInfo(void* application, FakeList* list) {
  const Entry entry("FreeUserInfo");
  Record(std::string("FreeUserInfo ") + App(application) +
         " count=" + std::to_string(list ? list->count : -1));
  if (!list || !list->entries) return 1;
  for (int i = 0; i < list->count; ++i) {
    std::free(list->entries[i].cert_id);
    std::free(list->entries[i].name);
  }
  delete[] list->entries;
  list->entries = nullptr;
  list->count = 0;
  --Fake().lists_held;
  return 0;
}

FAKE_SOF_API int SOF_GetPinRetryCount(void* application, const char* cert_id, int* retries) {
  const Entry entry("GetPinRetryCount");
  EventInside("GetPinRetryCount");
  Record(std::string("GetPinRetryCount ") + App(application) + " cert=" + Text(cert_id));
  const FakeSofScript& script = Fake().script;
  if (script.retry_result != 0) return script.retry_result;
  *retries = script.retries;
  return 0;
}

FAKE_SOF_API int SOF_ExportUserCert(void* application, const char* cert_id, uint8_t* buffer,
                                    int* length) {
  const Entry entry("ExportUserCert");
  EventInside("ExportUserCert");
  Record(std::string("ExportUserCert ") + App(application) + " cert=" + Text(cert_id) +
         " buffer=" + (buffer ? "set" : "null") + " length=" + std::to_string(*length));
  const FakeSofScript& script = Fake().script;
  const int size = static_cast<int>(sizeof(kFakeSofCertificate) - 1);
  if (!buffer) {
    if (script.export_result != 0) return script.export_result;
    *length = Lie(script.export_query_lie, size, 0);
    return 0;
  }
  if (script.export_fill_result != 0) return script.export_fill_result;
  if (*length < size) return 6;
  const int capacity = *length;
  std::memcpy(buffer, kFakeSofCertificate, static_cast<size_t>(size));
  *length = Lie(script.export_fill_lie, size, capacity);
  return 0;
}

#ifndef FAKE_SOF_WITHOUT_VALIDATE_CERT
FAKE_SOF_API int SOF_ValidateCert(void* application, const uint8_t* cert, int length) {
  const Entry entry("ValidateCert");
  const bool same = cert && length == static_cast<int>(sizeof(kFakeSofCertificate) - 1) &&
                    std::memcmp(cert, kFakeSofCertificate, static_cast<size_t>(length)) == 0;
  Record(std::string("ValidateCert ") + App(application) + " length=" + std::to_string(length) +
         " cert=" + (same ? "exported" : "other"));
  return Fake().script.validate_result;
}
#endif

FAKE_SOF_API int SOF_Login(void* application, const char* cert_id, const char* pin) {
  const Entry entry("Login");
  EventInside("Login");
  Record(std::string("Login ") + App(application) + " cert=" + Text(cert_id) + " pin=" + Text(pin));
  return Fake().script.login_result;
}

FAKE_SOF_API int SOF_GenRandom(void* application, int length, uint8_t* buffer) {
  const Entry entry("GenRandom");
  EventInside("GenRandom");
  Record(std::string("GenRandom ") + App(application) + " length=" + std::to_string(length));
  if (Fake().script.random_result != 0) return Fake().script.random_result;
  if (!buffer || length <= 0) return 3;
  const int fill = Fake().script.random_fill;
  if (fill >= 0) {
    std::memset(buffer, fill, static_cast<size_t>(length));
    return 0;
  }
  return RAND_bytes(buffer, length) == 1 ? 0 : 3;
}

FAKE_SOF_API int SOF_SymEncryptData(void* application, const uint8_t* key, int key_length,
                                    const uint8_t* input, int input_length, uint8_t* output,
                                    int* output_length) {
  const Entry entry("SymEncryptData");
  return SymCrypt(true, application, key, key_length, input, input_length, output, output_length);
}

FAKE_SOF_API int SOF_SymDecryptData(void* application, const uint8_t* key, int key_length,
                                    const uint8_t* input, int input_length, uint8_t* output,
                                    int* output_length) {
  const Entry entry("SymDecryptData");
  return SymCrypt(false, application, key, key_length, input, input_length, output, output_length);
}

FAKE_SOF_API FakeSofScript* FakeSofControl() { return &Fake().script; }
FAKE_SOF_API const char* FakeSofCalls() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return Fake().calls.c_str();
}
FAKE_SOF_API void FakeSofClearCalls() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  State& fake = Fake();
  fake.calls.clear();
  fake.encrypt_calls = 0;
  fake.decrypt_calls = 0;
}
FAKE_SOF_API int FakeSofListsHeld() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return Fake().lists_held;
}

FAKE_SOF_API void FakeSofFireEvent(int event) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  State& fake = Fake();
  Record("<event " + std::to_string(event) + ">");
  if (fake.callback) fake.callback(fake.context, event);
}

FAKE_SOF_API void FakeSofAwaitEvents() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> list(DeliveryThreads().mutex);
    threads.swap(DeliveryThreads().threads);
  }
  for (std::thread& thread : threads) thread.join();
}
