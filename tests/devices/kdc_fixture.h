// A signed copy of the fake key-distribution SDK in a test folder, the deployment settings
// that point at it, and a fake server binding.
#ifndef DVSECDOC_TESTS_DEVICES_KDC_FIXTURE_H_
#define DVSECDOC_TESTS_DEVICES_KDC_FIXTURE_H_

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "crypto/memory_stream.h"
#include "devices/kdc_crypt_client.h"
#include "devices/kdc_sdk_lib.h"
#include "devices/kdc_server_binding.h"
#include "devices/vendor_signing.h"
#include "foundation/config.h"
#include "foundation/deployment_settings.h"
#include "kdc/fake_kdc_state.h"

namespace dvtest {

inline constexpr char kKdcVendor[] = "Zhengzhou Xindajiean Information Technology Co.,Ltd";

// The fake SDK built as `name` (fake_kdc_sdk or fake_kdc_sdk_without_N).
inline std::string FakeKdcBuild(const std::string& name) {
  return std::string(FAKE_KDC_DIR) + "/" + name + ".so";
}

class KdcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signing_.Issue("vendor", std::string("/O=Vendor/CN=") + kKdcVendor);
    WriteFile(signing_.File("bundle.pem"), signing_.CaPem());
    folder_ = signing_.File("xdja") + "/";
    ASSERT_EQ(0, mkdir(folder_.c_str(), 0700));
    library_ = folder_ + "soc_kdc_sdk.so";
    program_ = folder_ + "XdjaSocService";
    InstallLibrary("fake_kdc_sdk", "vendor");
    WriteFile(program_, "#!/bin/sh\nexit 0\n");
    chmod(program_.c_str(), 0700);
    signing_.Sign("vendor", program_);
    ReloadDeploymentSettingsFrom(
        signing_.WriteSettings(signing_.File("bundle.pem"), kKdcVendor, library_));
    SDKConfig& config = GetSDKConfig();
    config.pin = "1234";
    config.crypt_session_id = "session-1";
    config.current_connect = Connection();
    SetKdcServerBinding({[this](DVWindowsOnlineServerConnect*) { return user_id_; },
                         [this](DVWindowsOnlineServerConnect*, const std::u16string& challenge) {
                           signed_.push_back(challenge);
                           return answer_prefix_.empty() ? std::u16string()
                                                         : answer_prefix_ + challenge;
                         }});
  }
  void TearDown() override {
    GetSDKConfig().current_connect = nullptr;
    SetKdcServerBinding({});
    ReloadDeploymentSettingsFrom(std::string());
  }

  // Copies the fake build `name` to the SDK's place, signed by `signer` (empty: unsigned).
  void InstallLibrary(const std::string& name, const std::string& signer) {
    WriteFile(library_, ReadFile(FakeKdcBuild(name)));
    ASSERT_FALSE(ReadFile(library_).empty()) << name;
    if (!signer.empty()) signing_.Sign(signer, library_);
  }

  static DVWindowsOnlineServerConnect* Connection() {
    static int token;
    return reinterpret_cast<DVWindowsOnlineServerConnect*>(&token);
  }

  // The process's table (loaded from the settings) and a client over it that records
  // service launches instead of running the program.
  XKdcCryptClient& Client() {
    if (!client_) {
      client_ = std::make_unique<XKdcCryptClient>(
          &XKdcSdkLib::GetInstance(), &GetSDKConfig(),
          [this](const std::string& path, const std::vector<std::string>& arguments) {
            EXPECT_EQ(program_, path);
            launches_.push_back(arguments);
            return true;
          });
    }
    return *client_;
  }

  // The fake's script and record; requires the table to have loaded it.
  FakeKdcState& Fake() {
    if (!fake_) {
      XKdcSdkLib::GetInstance();
      void* module = dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
      EXPECT_NE(nullptr, module) << "the SDK is not loaded";
      if (!module) std::abort();
      auto state = reinterpret_cast<FakeKdcState* (*)()>(dlsym(module, "FakeKdc_State"));
      dlclose(module);
      fake_ = state();
    }
    return *fake_;
  }

  HRESULT Encrypt(const std::string& plain, std::string* cipher, std::string* key) {
    MemoryStream in(plain);
    MemoryStream out;
    const HRESULT hr = Client().EncryptStream(KDC_MODE_ONLINE, &in, &out, key);
    *cipher = out.data();
    return hr;
  }
  HRESULT Decrypt(const std::string& cipher, std::string* plain, std::string* header) {
    MemoryStream in(cipher);
    MemoryStream out;
    const HRESULT hr = Client().DecryptStream(KDC_MODE_ONLINE, &in, &out, "the-key", header);
    *plain = out.data();
    return hr;
  }
  // An operation whose result alone matters.
  HRESULT EncryptSomething() {
    std::string cipher, key;
    return Encrypt("plain bytes", &cipher, &key);
  }

  VendorSigning signing_;
  std::string folder_;
  std::string library_;
  std::string program_;
  int64_t user_id_ = 42;
  std::u16string answer_prefix_ = u"signed:";
  std::vector<std::u16string> signed_;
  std::vector<std::vector<std::string>> launches_;
  std::unique_ptr<XKdcCryptClient> client_;
  FakeKdcState* fake_ = nullptr;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_DEVICES_KDC_FIXTURE_H_
