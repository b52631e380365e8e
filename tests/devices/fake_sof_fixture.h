// A signed copy of the fake U-key middleware in a temporary folder, the deployment settings
// that point at it and trust its signer, and the hooks of the copy once it is loaded.
#ifndef DVSECDOC_TESTS_DEVICES_FAKE_SOF_FIXTURE_H_
#define DVSECDOC_TESTS_DEVICES_FAKE_SOF_FIXTURE_H_

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "devices/vendor_signing.h"
#include "fakes/fake_sof.h"
#include "foundation/deployment_settings.h"
#include "foundation/system_info.h"
#include "support/test_support.h"

namespace dvtest {

inline constexpr char kUKeyVendor[] = "北京数字认证股份有限公司";

class SignedFakeSof {
 public:
  // Copies the variant ("fake_sof" or "fake_sof_partial") beside the test program to
  // "XTXAppCOM.so" and signs the copy with a certificate whose common name is `signer`.
  explicit SignedFakeSof(const std::string& variant = "fake_sof",
                         const std::string& signer = kUKeyVendor)
      : path_(signing_.File("XTXAppCOM.so")) {
    const std::string bytes = ReadFile(GetCurrentModuleDirUtf8() + "lib" + variant + ".so");
    EXPECT_FALSE(bytes.empty()) << "lib" << variant << ".so is not beside the test program";
    WriteFile(path_, bytes);
    WriteFile(signing_.File("bundle.pem"), signing_.CaPem());
    signing_.Issue("vendor", "/O=Test/CN=" + signer);
    signing_.Sign("vendor", path_);
  }
  ~SignedFakeSof() {
    if (module_) dlclose(module_);
    ReloadDeploymentSettingsFrom(std::string());
  }
  SignedFakeSof(const SignedFakeSof&) = delete;
  SignedFakeSof& operator=(const SignedFakeSof&) = delete;

  const std::string& path() const { return path_; }
  VendorSigning& signing() { return signing_; }

  // Makes the deployment settings trust the test CA, expect `expected` as the middleware's
  // signer and name `library` as its file.
  void WriteSettings(const std::string& expected = kUKeyVendor,
                     const std::string* library = nullptr) {
    const std::string settings = signing_.File("ukey_deployment.json");
    WriteFile(settings, "{\"vendor_trust_bundle\": \"" + signing_.File("bundle.pem") +
                            "\", \"vendor_signer_names\": {\"ukey\": \"" + expected +
                            "\"}, \"vendor_library_paths\": {\"ukey\": \"" +
                            (library ? *library : path_) + "\"}}");
    ReloadDeploymentSettingsFrom(settings);
  }

  // True when the copy is loaded in this process.
  bool Loaded() const {
    void* module = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
  }

  // Reaches the hooks of the loaded copy; false when it is not loaded.
  bool Attach() {
    if (!module_) module_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module_) return false;
    control_ = reinterpret_cast<FakeSofControlFn>(dlsym(module_, "FakeSofControl"));
    calls_ = reinterpret_cast<FakeSofCallsFn>(dlsym(module_, "FakeSofCalls"));
    clear_ = reinterpret_cast<FakeSofClearCallsFn>(dlsym(module_, "FakeSofClearCalls"));
    fire_ = reinterpret_cast<FakeSofFireEventFn>(dlsym(module_, "FakeSofFireEvent"));
    held_ = reinterpret_cast<FakeSofListsHeldFn>(dlsym(module_, "FakeSofListsHeld"));
    await_ = reinterpret_cast<FakeSofAwaitEventsFn>(dlsym(module_, "FakeSofAwaitEvents"));
    return control_ && calls_ && clear_ && fire_ && held_ && await_;
  }

  FakeSofScript& script() { return *control_(); }
  std::string calls() const { return calls_(); }
  void ClearCalls() { clear_(); }
  void FireEvent(int event = 1) { fire_(event); }
  int ListsHeld() const { return held_(); }
  void AwaitEvents() { await_(); }

 private:
  VendorSigning signing_;
  std::string path_;
  void* module_ = nullptr;
  FakeSofControlFn control_ = nullptr;
  FakeSofCallsFn calls_ = nullptr;
  FakeSofClearCallsFn clear_ = nullptr;
  FakeSofFireEventFn fire_ = nullptr;
  FakeSofListsHeldFn held_ = nullptr;
  FakeSofAwaitEventsFn await_ = nullptr;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_DEVICES_FAKE_SOF_FIXTURE_H_
