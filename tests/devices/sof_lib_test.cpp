#include "devices/sof_lib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "devices/fake_sof_fixture.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/dyn_library.h"
#include "support/test_support.h"

namespace {

using dvtest::SignedFakeSof;
using dvtest::U16;

// Calls every member of the table once; the number that answered -1.
int CountRefusals(XSofLib& table) {
  void* app = nullptr;
  int n = 0;
  uint8_t bytes[32] = {0};
  int length = 16;
  SofUserList list;
  // Each comparison adds 1 or 0, so 0 means that no call was refused and 11 that all were.
  // InitializeEx goes first because it fills `app` for the others, and FreeUserInfo follows the
  // call that filled `list`.
  n += table.InitializeEx(&app, nullptr, nullptr) == -1;
  n += table.SetEncryptMethod(app, kSofSm4Ecb) == -1;
  n += table.GetUserListEx(app, &list) == -1;
  n += table.FreeUserInfo(app, &list) == -1;
  n += table.GetPinRetryCount(app, "CERT-0", &length) == -1;
  n += table.ExportUserCert(app, "CERT-0", nullptr, &length) == -1;
  n += table.ValidateCert(app, bytes, 16) == -1;
  n += table.Login(app, "CERT-0", "1234") == -1;
  n += table.GenRandom(app, 16, bytes) == -1;
  n += table.SymEncryptData(app, bytes, 16, bytes, 16, nullptr, &length) == -1;
  n += table.SymDecryptData(app, bytes, 16, bytes, 16, nullptr, &length) == -1;
  return n;
}

TEST(SofLibTest, SignedMiddlewareIsLoadedAndCalledThrough) {
  SignedFakeSof fake;
  fake.WriteSettings();
  XSofLib table;
  table.Load(U16(fake.path()));
  ASSERT_TRUE(table.ready());
  ASSERT_TRUE(fake.Attach());

  void* app = nullptr;
  int context = 0;
  EXPECT_EQ(0, table.InitializeEx(
                   &app, [](void*, int) {}, &context));
  EXPECT_NE(nullptr, app);
  EXPECT_EQ(0, table.SetEncryptMethod(app, kSofSm4Ecb));
  // A code that is neither 0 nor -1 shows that the middleware's own answer is passed on unchanged.
  fake.script().login_result = 7;
  EXPECT_EQ(7, table.Login(app, "CERT-0", "1234"));
  EXPECT_EQ(
      "InitializeEx callback=set context=set\n"
      "SetEncryptMethod app=ok 0x401\n"
      "Login app=ok cert=CERT-0 pin=1234\n",
      fake.calls());
}

TEST(SofLibTest, LoadingTwiceKeepsTheFirstModule) {
  SignedFakeSof fake;
  SignedFakeSof other("fake_sof_partial");
  fake.WriteSettings();
  XSofLib table;
  table.Load(U16(fake.path()));
  // The second library lacks a function, so taking it would also cost the table its readiness.
  // Load() must leave it unopened.
  table.Load(U16(other.path()));
  EXPECT_TRUE(table.ready());
  EXPECT_FALSE(other.Loaded());
}

// What runs is the file whose signature was checked: a middleware put in its place between
// the check and the load (here one that lacks a name) is not the one loaded.
TEST(SofLibTest, MiddlewareSwappedAfterTheCheckIsNotLoaded) {
  SignedFakeSof fake;
  SignedFakeSof other("fake_sof_partial");
  fake.WriteSettings();
  const std::string kept = fake.signing().File("checked.so");
  ASSERT_EQ(0, link(fake.path().c_str(), kept.c_str()));  // reaches the checked file later
  SetDynLoadAfterCheckHookForTesting(
      [&] { ASSERT_EQ(0, std::rename(other.path().c_str(), fake.path().c_str())); });
  XSofLib table;
  table.Load(U16(fake.path()));
  SetDynLoadAfterCheckHookForTesting(nullptr);
  EXPECT_TRUE(table.ready());
  EXPECT_FALSE(fake.Loaded());  // the path now names the swapped file
  void* checked = dlopen(kept.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(nullptr, checked);
  if (checked) dlclose(checked);
}

// Loaded files are told apart however many have been checked and loaded before.
TEST(SofLibTest, EachTableLoadsTheFileItChecked) {
  SignedFakeSof fake;
  SignedFakeSof partial("fake_sof_partial");
  const std::string partial_copy = fake.signing().File("partial.so");
  dvtest::WriteFile(partial_copy, dvtest::ReadFile(partial.path()));
  fake.signing().Sign("vendor", partial_copy);
  fake.WriteSettings();
  XSofLib first;
  first.Load(U16(fake.path()));
  XSofLib second;
  second.Load(U16(partial_copy));
  EXPECT_TRUE(first.ready());
  EXPECT_FALSE(second.ready());
  void* module = dlopen(partial_copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(nullptr, module);
  if (module) dlclose(module);
}

// Each case leaves the table not ready, and every member answers -1 without calling.
TEST(SofLibTest, MiddlewareThatIsNotTheVendorsIsNotReady) {
  struct Case {
    const char* name;
    const char* variant;
    const char* signer;    // common name of the signing certificate
    const char* expected;  // the deployment's signer name
    int change;            // 0 none, 1 no signature, 2 bytes appended after signing,
                           // 3 signed by a CA outside the bundle, 4 no file
  };
  // In the two rows with an empty signer and no usable expected name, a plain comparison could
  // find both names equal. They must still be refused, or a deployment without a signer name would
  // accept a nameless certificate.
  const Case cases[] = {
      {"vendor's", "fake_sof", dvtest::kUKeyVendor, dvtest::kUKeyVendor, 0},
      {"other signer", "fake_sof", "北京数字认证股份有限", dvtest::kUKeyVendor, 0},
      {"empty expected name", "fake_sof", "", "", 0},
      {"malformed expected name", "fake_sof", "", "\xff", 0},  // no text, like an empty one
      {"unsigned", "fake_sof", dvtest::kUKeyVendor, dvtest::kUKeyVendor, 1},
      {"changed after signing", "fake_sof", dvtest::kUKeyVendor, dvtest::kUKeyVendor, 2},
      {"untrusted CA", "fake_sof", dvtest::kUKeyVendor, dvtest::kUKeyVendor, 3},
      {"missing file", "fake_sof", dvtest::kUKeyVendor, dvtest::kUKeyVendor, 4},
      {"lacks SOF_ValidateCert", "fake_sof_partial", dvtest::kUKeyVendor, dvtest::kUKeyVendor, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedFakeSof fake(c.variant, c.signer);
    fake.WriteSettings(c.expected);
    if (c.change == 1) std::remove((fake.path() + ".p7s").c_str());
    // The signature file stays as it was, so only the signed content no longer agrees with it.
    if (c.change == 2) dvtest::WriteFile(fake.path(), dvtest::ReadFile(fake.path()) + "x");
    if (c.change == 3) {
      // The new certificate carries the right common name, so the issuing CA is all that sets this
      // row apart from the good one.
      dvtest::VendorSigning stranger("Stranger CA");
      stranger.Issue("vendor", std::string("/CN=") + dvtest::kUKeyVendor);
      stranger.Sign("vendor", fake.path());
    }
    if (c.change == 4) std::remove(fake.path().c_str());
    // A table keeps the first module it loads, so each case needs a new one.
    XSofLib table;
    table.Load(U16(fake.path()));
    // The good row is picked out by its name; renaming it would make the loop expect a refusal.
    if (std::string(c.name) == "vendor's") {
      EXPECT_TRUE(table.ready());
      EXPECT_EQ(0, CountRefusals(table));
      continue;
    }
    EXPECT_FALSE(table.ready());
    EXPECT_EQ(11, CountRefusals(table));
    const bool partial = std::string(c.variant) == "fake_sof_partial";
    // Only the partial library passes the signature check and is opened before its gap shows. The
    // others must not be opened at all, because opening a shared library already runs its
    // initialisers.
    EXPECT_EQ(partial, fake.Loaded());
    if (partial) {
      ASSERT_TRUE(fake.Attach());
      EXPECT_EQ("", fake.calls());
    }
  }
}

TEST(SofLibTest, LibraryPathComesFromAbsoluteDeploymentSettingOnly) {
  SignedFakeSof fake;
  const std::string unicode = "/opt/认证/XTXAppCOM.so";
  const struct {
    std::string setting;
    std::u16string path;
  } cases[] = {
      {fake.path(), U16(fake.path())}, {unicode, Utf8ToWide(unicode)}, {"", u""},
      {"XTXAppCOM.so", u""},           {"lib/XTXAppCOM.so", u""},      {"./XTXAppCOM.so", u""},
  };
  for (const auto& c : cases) {
    fake.WriteSettings(dvtest::kUKeyVendor, &c.setting);
    // The old text shows that a refused setting clears the path instead of leaving it as it was.
    std::u16string path = u"stale";
    FindSofLibraryPath(&path);
    EXPECT_EQ(c.path, path) << c.setting;
  }
  // Here the entry is absent altogether, which has to give the same empty path as an empty
  // setting.
  dvtest::WriteFile(fake.signing().File("none.json"), "{\"vendor_library_paths\": {}}");
  ReloadDeploymentSettingsFrom(fake.signing().File("none.json"));
  std::u16string path = u"stale";
  FindSofLibraryPath(&path);
  EXPECT_EQ(u"", path);
}

TEST(SofLibTest, ProcessTableFollowsTheDeploymentSettings) {
  SignedFakeSof fake;
  fake.WriteSettings();
  // GetInstance() is given no path and takes it from the settings, so they are written before this
  // call.
  XSofLib& table = XSofLib::GetInstance();
  EXPECT_TRUE(table.ready());
  EXPECT_EQ(&table, &XSofLib::GetInstance());
  EXPECT_TRUE(fake.Loaded());
}

TEST(SofLibTest, ShippedSettingsNameNoMiddleware) {
  // An empty name selects the shipped settings, and with those even the process's table has to
  // refuse all eleven calls.
  ReloadDeploymentSettingsFrom(std::string());
  EXPECT_FALSE(XSofLib::GetInstance().ready());
  EXPECT_EQ(11, CountRefusals(XSofLib::GetInstance()));
}

}  // namespace
