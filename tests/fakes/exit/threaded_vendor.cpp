// A stand-in for any of the vendor libraries (the key-distribution SDK, the U-key middleware,
// the SM9 library) and for a crypto plug-in, for the tests of the process's exit only. Like
// the real ones it starts a thread of its own on first use, here a monitor that never ends:
// it calls back every callback registered with it (the SDK's status monitors with status 0,
// the middleware's device event) and stays in this library's code between rounds. A process
// that unloads the library while that thread runs crashes. Its state is trivially
// destructible, so the thread never meets an object destroyed at exit. Every entry answers
// success or a harmless failure; nothing is enciphered.
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "dvsecdoc/crypto_plugin.h"

#define THREADED_API extern "C" __attribute__((visibility("default")))

namespace {

using StatusCallback = int (*)(int* status, void* context);
using EventCallback = void (*)(void* context, int event);

std::atomic<StatusCallback> g_service_callback{nullptr};
std::atomic<void*> g_service_context{nullptr};
std::atomic<StatusCallback> g_ukey_callback{nullptr};
std::atomic<void*> g_ukey_context{nullptr};
std::atomic<EventCallback> g_event_callback{nullptr};
std::atomic<void*> g_event_context{nullptr};
std::atomic<unsigned> g_rounds{0};
std::atomic<bool> g_started{false};
int g_token = 0;

void Monitor() {
  for (;;) {
    int status = 0;
    if (StatusCallback callback = g_service_callback.load()) callback(&status, g_service_context);
    status = 0;
    if (StatusCallback callback = g_ukey_callback.load()) callback(&status, g_ukey_context);
    if (EventCallback callback = g_event_callback.load()) callback(g_event_context, 1);
    g_rounds.fetch_add(1);
    // Poll "the device" for a while, in this library's code.
    for (int i = 0; i < 64; ++i) sched_yield();
  }
}

void StartMonitor() {
  bool expected = false;
  if (g_started.compare_exchange_strong(expected, true)) std::thread(Monitor).detach();
}

class Factory : public IDVCryptoInterfaceFactory {
 public:
  bool Supports(int) override { return false; }
  const char* GetIdentify() override { return "threaded"; }
  IDVCryptoInterface* Create(int) override { return nullptr; }
  void Destroy(IDVCryptoInterface*) override {}
};

}  // namespace

// Rounds the monitor has made: the tests wait for a few before the process ends.
THREADED_API unsigned ThreadedVendorRounds() { return g_rounds.load(); }

// ---- the key-distribution SDK: registering the service monitor starts the thread
THREADED_API int XdjaKdc_RegSrvStatusRealTimeMonitor(StatusCallback callback, void* context) {
  g_service_context = context;
  g_service_callback = callback;
  StartMonitor();
  return 0;
}
THREADED_API int XdjaKdc_RegUKeyStatusRealTimeMonitor(StatusCallback callback, void* context) {
  g_ukey_context = context;
  g_ukey_callback = callback;
  return 0;
}
THREADED_API int XdjaKdc_FreeBuffer(void*) { return 0; }
#define THREADED_KDC_FAILS(name) \
  THREADED_API int XdjaKdc_##name() { return 1; }
THREADED_KDC_FAILS(UnRegUKeyStatusRealTimeMonitor)
THREADED_KDC_FAILS(UnRegSrvStatusRealTimeMonitor)
THREADED_KDC_FAILS(VerifyPIN)
THREADED_KDC_FAILS(GetChallenge)
THREADED_KDC_FAILS(InitSDK)
THREADED_KDC_FAILS(Release)
THREADED_KDC_FAILS(Refresh)
THREADED_KDC_FAILS(EncryptData_Ex)
THREADED_KDC_FAILS(DecryptData_Ex)
THREADED_KDC_FAILS(ClearCacheData)
THREADED_KDC_FAILS(CacheSessionKey)
THREADED_KDC_FAILS(InitSDK_OffLine)
THREADED_KDC_FAILS(Release_OffLine)
THREADED_KDC_FAILS(EncryptData_OffLine_Ex)
THREADED_KDC_FAILS(DecryptData_OffLine_Ex)
THREADED_KDC_FAILS(EncryptFile_Ex)
THREADED_KDC_FAILS(DecryptFile_Ex)
THREADED_KDC_FAILS(EncryptFile_OffLine_Ex)
THREADED_KDC_FAILS(DecryptFile_OffLine_Ex)
THREADED_KDC_FAILS(ExportKey)
THREADED_KDC_FAILS(ImportKey_OffLine)

// ---- the U-key middleware: opening the application starts the thread; no key is plugged in
struct ThreadedUserList {
  int count;
  void* entries;
};
THREADED_API int SOF_InitializeEx(void** application, EventCallback callback, void* context) {
  *application = &g_token;
  g_event_context = context;
  g_event_callback = callback;
  StartMonitor();
  return 0;
}
THREADED_API int SOF_GetUserListEx(void*, ThreadedUserList* list) {
  list->count = 0;
  list->entries = nullptr;
  return 0;
}
THREADED_API int FreeUserInfo(void*, ThreadedUserList*) { return 0; }
#define THREADED_SOF_FAILS(name) \
  THREADED_API int name() { return 1; }
THREADED_SOF_FAILS(SOF_Finalize)
THREADED_SOF_FAILS(SOF_SetEncryptMethod)
THREADED_SOF_FAILS(SOF_SymEncryptData)
THREADED_SOF_FAILS(SOF_SymDecryptData)
THREADED_SOF_FAILS(SOF_GenRandom)
THREADED_SOF_FAILS(SOF_Login)
THREADED_SOF_FAILS(SOF_GetPinRetryCount)
THREADED_SOF_FAILS(SOF_ExportUserCert)
THREADED_SOF_FAILS(SOF_ValidateCert)

// ---- the SM9 library: making a key starts the thread; decryption gives no bytes
THREADED_API void* GetPrivateKeyFromDer(const uint8_t*, int) {
  StartMonitor();
  return &g_token;
}
THREADED_API void* GetPublicKeyFromDer(const uint8_t*, int) { return &g_token; }
THREADED_API void FreeKey(void*) {}
THREADED_API int SM9Decrypt(void*, const uint8_t*, int, uint8_t*, int* output_length) {
  *output_length = 0;
  return 1;
}
THREADED_API int SM9Encrypt(void*, const uint8_t*, int, uint8_t*, int*) { return 0; }

// ---- a crypto plug-in: making the factory starts the thread; it supports no kind
THREADED_API IDVCryptoInterfaceFactory* CryptoInterfaceFatoryInstance() {
  static Factory* const factory = new Factory;
  StartMonitor();
  return factory;
}
