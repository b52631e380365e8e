#include "devices/kdc_sdk_lib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "devices/kdc_fixture.h"
#include "foundation/dyn_library.h"
#include "foundation/system_info.h"

namespace {

using dvtest::kKdcVendor;

// Adds ways to look at a library by its path without loading it, and one common check for a table
// that must not be used.
class KdcSdkLibTest : public dvtest::KdcTest {
 protected:
  static bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only for a library already in the process, so asking does not
    // change the answer. The handle still counts as a reference and has to be closed.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);
    return module != nullptr;
  }
  static FakeKdcState* StateOf(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return nullptr;
    auto state = reinterpret_cast<FakeKdcState* (*)()>(dlsym(module, "FakeKdc_State"));
    // Drops just the reference taken above. The state belongs to the library and stays readable as
    // long as the table's own load keeps it in the process.
    dlclose(module);
    return state ? state() : nullptr;
  }
  // Every member answers -1 and every operation of a client over the table 0x8A100000.
  void ExpectUnusable(XKdcSdkLib* sdk) {
    // The outputs start as null and must still be null after the calls. The client's operations
    // are tried as well, to show that they stop before writing output or launching the service
    // program.
    EXPECT_FALSE(sdk->IsReady());
    int out = 0;
    KdcBuffer* buffer = nullptr;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // Points at local variables, so a release that reached a real SDK would be a wrong one; the
    // table has to answer by itself.
    KdcBuffer record = {&bytes, &length};
    EXPECT_EQ(-1, sdk->VerifyPIN("1", 1, &out));
    EXPECT_EQ(-1, sdk->GetChallenge(0, "t", &buffer));
    EXPECT_EQ(-1, sdk->InitSDK("a", "i", "u", &out));
    EXPECT_EQ(-1, sdk->EncryptData_Ex("s", bytes, 0, &buffer, &buffer));
    EXPECT_EQ(-1, sdk->DecryptData_Ex("s", "k", 1, bytes, 0, &buffer));
    EXPECT_EQ(-1, sdk->ExportKey("s", "c", nullptr, &out));
    EXPECT_EQ(-1, sdk->Release());
    EXPECT_EQ(-1, sdk->Release_OffLine());
    EXPECT_EQ(-1, sdk->FreeBuffer(&record));
    EXPECT_EQ(-1, sdk->RegUKeyStatusRealTimeMonitor(&XKdcCryptClient::OnUKeyStatus, nullptr));
    EXPECT_EQ(nullptr, buffer);

    XKdcCryptClient client(sdk, &GetSDKConfig(),
                           [this](const std::string&, const std::vector<std::string>& args) {
                             launches_.push_back(args);
                             return true;
                           });
    dvtest::MemoryStream in(dvtest::ReadFile(library_));
    dvtest::MemoryStream out_stream;
    std::string text;
    EXPECT_HR_EQ(KDC_E_NOT_AVAILABLE,
                 client.EncryptStream(KDC_MODE_ONLINE, &in, &out_stream, &text));
    EXPECT_HR_EQ(KDC_E_NOT_AVAILABLE,
                 client.DecryptStream(KDC_MODE_ONLINE, &in, &out_stream, "k", &text));
    EXPECT_HR_EQ(KDC_E_NOT_AVAILABLE, client.GetOfflineDocsKey("s", "c", &text));
    EXPECT_TRUE(out_stream.data().empty());
    EXPECT_TRUE(launches_.empty());
  }
};

TEST_F(KdcSdkLibTest, SignedLibraryFromTheSettingsIsReady) {
  XKdcSdkLib& sdk = XKdcSdkLib::GetInstance();
  EXPECT_EQ(&sdk, &XKdcSdkLib::GetInstance());
  EXPECT_TRUE(sdk.IsReady());
  EXPECT_EQ(library_, sdk.path());
  EXPECT_EQ(folder_, sdk.Folder());
  EXPECT_TRUE(sdk.IsSignedByVendor(program_));
  EXPECT_FALSE(sdk.IsSignedByVendor(folder_ + "absent"));
  EXPECT_TRUE(Fake().calls.empty());  // loading calls nothing
}

TEST_F(KdcSdkLibTest, LibraryPathComesFromTheSettingsOrTheLibraryFolder) {
  const std::string folder = GetCurrentModuleDirUtf8();
  struct Case {
    std::string setting;
    std::string path;
  } cases[] = {
      {"", folder + "xdja/soc_kdc_sdk.so"},
      {"vendor/kdc.so", folder + "vendor/kdc.so"},
      {"/opt/kdc/sdk.so", "/opt/kdc/sdk.so"},
  };
  for (const Case& c : cases) {
    // An empty or relative setting is resolved against the module's folder, an absolute one is
    // used as it stands. No file needs to exist, since only the path is computed.
    ReloadDeploymentSettingsFrom(signing_.WriteSettings("", kKdcVendor, c.setting));
    EXPECT_EQ(c.path, KdcSdkLibraryPath()) << c.setting;
  }
  // A settings file without the entry must give the same default as an empty entry.
  dvtest::WriteFile(signing_.File("none.json"), "{}");
  ReloadDeploymentSettingsFrom(signing_.File("none.json"));
  EXPECT_EQ(folder + "xdja/soc_kdc_sdk.so", KdcSdkLibraryPath());
}

TEST_F(KdcSdkLibTest, LibraryWithoutTheVendorsSignatureIsNotLoaded) {
  signing_.Issue("other", "/O=Vendor/CN=Other Company Co.,Ltd");
  dvtest::VendorSigning other_ca;
  // This certificate carries the expected name but comes from another authority, so a check of the
  // name alone would accept it.
  other_ca.Issue("vendor", std::string("/CN=") + kKdcVendor);
  struct Case {
    const char* name;
    dvtest::VendorSigning* signing;
    const char* signer;
    std::string expected;
  } cases[] = {
      {"unsigned", nullptr, "", kKdcVendor},
      {"other company", &signing_, "other", kKdcVendor},
      {"other authority", &other_ca, "vendor", kKdcVendor},
      {"no signer configured", &signing_, "vendor", ""},
      {"signer name is a prefix", &signing_, "vendor", "Zhengzhou Xindajiean"},
  };
  // The last two rows have a valid signature and vary the expected name: an empty one accepts
  // nobody, and a prefix of the signer's name is no match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallLibrary("fake_kdc_sdk", "");
    // Removes the signature left by the previous row, which would otherwise sit beside the freshly
    // copied library.
    std::remove((library_ + ".p7s").c_str());
    if (c.signing) c.signing->Sign(c.signer, library_);
    XKdcSdkLib sdk(library_, c.expected);
    sdk.Load();
    // The signature must be checked before loading, because loading already runs a library's
    // initialisers. Client() and Fake() are avoided up to here, as their table uses this same
    // path.
    EXPECT_FALSE(IsLoaded(library_));
    ExpectUnusable(&sdk);
  }
}

TEST_F(KdcSdkLibTest, LibraryMissingAnyNameIsNotUsed) {
  for (const char* variant : {"fake_kdc_sdk_without_1", "fake_kdc_sdk_without_2",
                              "fake_kdc_sdk_without_5", "fake_kdc_sdk_without_24"}) {
    SCOPED_TRACE(variant);
    // A path of its own for each variant keeps the loader from returning a library that is already
    // in the process.
    const std::string path = folder_ + variant + ".so";
    dvtest::WriteFile(path, dvtest::ReadFile(dvtest::FakeKdcBuild(variant)));
    signing_.Sign("vendor", path);
    XKdcSdkLib sdk(path, kKdcVendor);
    sdk.Load();
    ExpectUnusable(&sdk);
    // Unlike a library with a bad signature, this one is loaded, so its state can be read. The
    // empty log shows that none of the names that did resolve was called.
    FakeKdcState* state = StateOf(path);
    ASSERT_NE(nullptr, state);
    EXPECT_TRUE(state->calls.empty());
  }
}

// What runs is the file whose signature was checked: a library put in its place between the
// check and the load (here one that lacks a name) is not the one loaded.
TEST_F(KdcSdkLibTest, LibrarySwappedAfterTheCheckIsNotLoaded) {
  const std::string kept = folder_ + "checked.so";
  ASSERT_EQ(0, link(library_.c_str(), kept.c_str()));  // reaches the checked file later
  const std::string swapped = folder_ + "swapped.so";
  dvtest::WriteFile(swapped, dvtest::ReadFile(dvtest::FakeKdcBuild("fake_kdc_sdk_without_24")));
  SetDynLoadAfterCheckHookForTesting(
      [&] { ASSERT_EQ(0, std::rename(swapped.c_str(), library_.c_str())); });
  XKdcSdkLib sdk(library_, kKdcVendor);
  sdk.Load();
  SetDynLoadAfterCheckHookForTesting(nullptr);
  EXPECT_TRUE(sdk.IsReady());
  EXPECT_TRUE(IsLoaded(kept));
  EXPECT_FALSE(IsLoaded(library_));
}

TEST_F(KdcSdkLibTest, GuardReleasesEachBufferOnce) {
  XKdcSdkLib& sdk = XKdcSdkLib::GetInstance();
  {
    // The inner scope ends with a buffer still held, so the destructor has to release it.
    KdcBufferGuard guard(&sdk);
    ASSERT_EQ(0, sdk.GetChallenge(0, "t", guard.Receive()));
    ASSERT_NE(nullptr, guard.get());
    EXPECT_EQ(1, Fake().outstanding_buffers);
    ASSERT_EQ(0, sdk.GetChallenge(0, "t", guard.Receive()));  // releases the first
    EXPECT_EQ(1, Fake().outstanding_buffers);
    guard.Reset();
    EXPECT_EQ(nullptr, guard.get());
    EXPECT_EQ(0, Fake().outstanding_buffers);
    ASSERT_EQ(0, sdk.GetChallenge(0, "t", guard.Receive()));
  }
  EXPECT_EQ(0, Fake().outstanding_buffers);
  EXPECT_EQ(0, Fake().bad_frees);
  // Three buffers were received and three released: by the second Receive, by Reset and by the end
  // of the scope.
  EXPECT_EQ(3, Fake().Count("FreeBuffer"));
  // A guard that received nothing must not call the SDK, neither on Reset nor with a null buffer.
  KdcBufferGuard empty(&sdk);
  empty.Reset();
  EXPECT_EQ(3, Fake().Count("FreeBuffer"));
}

}  // namespace
