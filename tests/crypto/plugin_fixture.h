// A folder laid out like the library's own for the plug-in host: cfgs/cryptoplugins.cfg
// and copies of the fake plug-ins under plugins/. The test opens each copy itself first, so
// it can steer the plug-in and read its call log through the plug-in's extra exports.
#ifndef DVSECDOC_TESTS_CRYPTO_PLUGIN_FIXTURE_H_
#define DVSECDOC_TESTS_CRYPTO_PLUGIN_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "crypto/crypto_plugin_host.h"
#include "platform/module.h"
#include "support/test_support.h"

namespace dvtest {

// The extra exports of tests/fakes/plugins/fake_crypto_plugin.cpp.
enum FakeBehaviour : int {
  kFakeBufferAll = 1,
  kFakeFailFinal = 2,
  kFakeFailUpdate = 4,
  kFakeCreateNull = 8,
  kFakeCreateSameObject = 16,
  kFakeGetKeyEmpty = 32,
  kFakeGetKeyInvalidUtf8 = 64,
  kFakeGetKeyWithNul = 128,
  kFakeFailSetUsage = 256,
  kFakeNullIdentify = 512,
};

class PluginFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() + "/cfgs");
    std::filesystem::create_directories(dir_.path() + "/plugins");
    SetCryptoPluginFolderForTesting(dir_.path() + "/");
  }
  void TearDown() override {
    for (auto& [name, module] : modules_) dv::FreeModule(module);
  }

  // Copies the fake plug-in `name` (e.g. "fake_crypto_alpha") to plugins/<as>.
  std::string Install(const std::string& name, const std::string& as = std::string()) {
    const std::string target = dir_.path() + "/plugins/" + (as.empty() ? name + ".so" : as);
    std::filesystem::copy_file(std::string(DV_FAKE_PLUGIN_DIR) + "/" + name + ".so", target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }
  void WriteConfig(const std::string& text) {
    WriteFile(dir_.path() + "/cfgs/cryptoplugins.cfg", text);
  }

  // Opens an installed copy for steering; the host's later load finds the same module.
  void* Steer(const std::string& file) {
    void*& module = modules_[file];
    if (!module) module = dv::LoadModule(dir_.path() + "/plugins/" + file);
    EXPECT_NE(nullptr, module) << file;
    return module;
  }
  void SetBehaviour(const std::string& file, int bits) {
    auto set = reinterpret_cast<void (*)(int)>(
        dv::ModuleSymbol(Steer(file), "FakeCryptoPluginSetBehaviour"));
    set(bits);
  }
  std::string CallLog(const std::string& file) {
    auto log =
        reinterpret_cast<const char* (*)()>(dv::ModuleSymbol(Steer(file), "FakeCryptoPluginLog"));
    return log();
  }
  int DestroyCount(const std::string& file) {
    auto count =
        reinterpret_cast<int (*)()>(dv::ModuleSymbol(Steer(file), "FakeCryptoPluginDestroyCount"));
    return count();
  }

  // A configuration of one entry per pair of identify text and dllpath.
  static std::string Config(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "[";
    for (const auto& [identify, dllpath] : entries) {
      if (text.size() > 1) text += ",";
      text += "{\"describe\":\"test\",\"identify\":\"" + identify + "\",\"dllpath\":\"" + dllpath +
              "\"}";
    }
    return text + "]";
  }

  TempDir dir_;
  std::map<std::string, void*> modules_;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_CRYPTO_PLUGIN_FIXTURE_H_
