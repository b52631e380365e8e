// A program that brings up one vendor binding over the threaded stand-in beside it
// (tests/fakes/exit/threaded_vendor.cpp), waits until the stand-in's own thread has called
// back a few times, and then ends normally while that thread goes on. Run by
// vendor_exit_test with one argument: "kdc", "ukey", "sm9" or "plugin". Exits 0 when the
// process ended cleanly; 2 to 5 when the binding could not be brought up. An alarm ends a
// program that never gets that far.
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "crypto/crypto_plugin_host.h"
#include "devices/kdc_crypt_client.h"
#include "devices/sm9_lib.h"
#include "devices/ukey_manager.h"
#include "foundation/system_info.h"

namespace {

constexpr unsigned kRounds = 3;

std::atomic<int> g_host_events{0};

void OnHostEvent(void*, int) { g_host_events.fetch_add(1); }

// Waits until the stand-in at `path` (already loaded) has made a few rounds. The reference
// taken here is given back, so the binding's own is the only one left.
bool AwaitRounds(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return false;
  auto rounds = reinterpret_cast<unsigned (*)()>(dlsym(module, "ThreadedVendorRounds"));
  if (rounds) {
    while (rounds() < kRounds) sched_yield();
  }
  dlclose(module);
  return rounds != nullptr;
}

int BringUp(const std::string& vendor, const std::string& folder) {
  if (vendor == "kdc") {
    XKdcCryptClient::GetInstance();
    return XKdcSdkLib::GetInstance().IsReady() && AwaitRounds(folder + "kdc.so") ? 0 : 2;
  }
  if (vendor == "ukey") {
    UKeyMonitorStatusChange(&OnHostEvent, nullptr);
    int status = -1;
    if (FAILED(UKeyGetStatus(&status))) return 3;
    while (g_host_events.load() < static_cast<int>(kRounds)) sched_yield();
    return 0;
  }
  if (vendor == "sm9") {
    const uint8_t key[] = {1, 2, 3, 4};
    uint8_t output[4] = {0};
    int length = sizeof(output);
    if (Sm9DecryptWithKeyDer(key, sizeof(key), key, sizeof(key), output, &length) == 0) return 4;
    return AwaitRounds(folder + "libgm.so") ? 0 : 4;
  }
  if (vendor == "plugin") {
    if (GetCryptoInterfaceFactories().size() != 1) return 5;
    return AwaitRounds(folder + "threaded_plugin.so") ? 0 : 5;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  alarm(60);
  if (argc != 2) return 2;
  return BringUp(argv[1], GetCurrentModuleDirUtf8());
}
