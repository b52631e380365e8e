#include "devices/file_signer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "devices/vendor_signing.h"
#include "foundation/deployment_settings.h"
#include "foundation/dyn_library.h"
#include "foundation/system_info.h"

namespace {

using dvtest::U16;

constexpr char kVendor[] = "Zhengzhou Xindajiean Information Technology Co.,Ltd";

class FileSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vendor_.Issue("vendor", std::string("/O=Vendor/CN=") + kVendor);
    dvtest::WriteFile(vendor_.File("bundle.pem"), vendor_.CaPem());
    Trust(vendor_.File("bundle.pem"));
    target_ = vendor_.File("library.so");
    // The literal is split after \x7f because the E of ELF is a hex digit and would otherwise join
    // the escape. The explicit length keeps the bytes that follow the zero byte.
    dvtest::WriteFile(target_, std::string("\x7f"
                                           "ELF\0\1\2 vendor code\r\n",
                                           20));
  }
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }

  // Writes settings that name `bundle` and reloads them at once, so the next check uses the new
  // bundle.
  void Trust(const std::string& bundle) {
    ReloadDeploymentSettingsFrom(vendor_.WriteSettings(bundle, kVendor));
  }
  // The signer name, or "<none>" when the check fails.
  std::string Signer() {
    // The preset value proves that a failed check leaves the caller's string alone.
    std::u16string name = u"unchanged";
    if (!GetFileSignerName(U16(target_), &name)) {
      EXPECT_EQ(u"unchanged", name);
      return "<none>";
    }
    // Copying unit by unit is correct only for ASCII names, so the test with a Chinese name calls
    // GetFileSignerName directly.
    return std::string(name.begin(), name.end());
  }

  dvtest::VendorSigning vendor_;
  std::string target_;
};

TEST_F(FileSignerTest, DerAndPemSignaturesGiveTheCommonName) {
  for (const char* form : {"DER", "PEM"}) {
    vendor_.Sign("vendor", target_, form);
    EXPECT_EQ(kVendor, Signer()) << form;
  }
}

TEST_F(FileSignerTest, NonAsciiCommonNameComesBackAsUtf16) {
  const std::string name = "北京数字认证股份有限公司";
  vendor_.Issue("ukey", "/O=Org/CN=" + name);
  vendor_.Sign("ukey", target_);
  std::u16string got;
  ASSERT_TRUE(GetFileSignerName(U16(target_), &got));
  // The 12 characters take 36 bytes in UTF-8 but 12 units in UTF-16, so a byte-by-byte copy would
  // not match.
  EXPECT_EQ(U16(name), got);
}

TEST_F(FileSignerTest, CertificateWithoutCommonNameGivesAnEmptyName) {
  vendor_.Issue("anonymous", "/O=Vendor/OU=Builds");
  vendor_.Sign("anonymous", target_);
  EXPECT_EQ("", Signer());
}

TEST_F(FileSignerTest, KeyUsageMustAllowCodeSigning) {
  struct Case {
    const char* extensions;
    bool accepted;
  } cases[] = {
      {"extendedKeyUsage=codeSigning", true},
      {"extendedKeyUsage=serverAuth,codeSigning", true},
      {"extendedKeyUsage=serverAuth", false},
  };
  // When a certificate lists extended key usages, codeSigning has to be among them; further usages
  // beside it do no harm.
  for (const Case& c : cases) {
    vendor_.Issue("eku", std::string("/CN=") + kVendor, c.extensions);
    vendor_.Sign("eku", target_);
    EXPECT_EQ(c.accepted ? kVendor : "<none>", Signer()) << c.extensions;
  }
}

TEST_F(FileSignerTest, SignerOfAnotherAuthorityIsRefused) {
  dvtest::VendorSigning other("Other CA");
  // The common name equals the vendor's, so a refusal can come only from the authority that issued
  // the certificate.
  other.Issue("vendor", std::string("/CN=") + kVendor);
  other.Sign("vendor", target_);
  EXPECT_EQ("<none>", Signer());
  // Trusting both authorities accepts it.
  dvtest::WriteFile(vendor_.File("both.pem"), vendor_.CaPem() + other.CaPem());
  Trust(vendor_.File("both.pem"));
  EXPECT_EQ(kVendor, Signer());
}

TEST_F(FileSignerTest, TamperedFileIsRefused) {
  vendor_.Sign("vendor", target_);
  std::string bytes = dvtest::ReadFile(target_);
  // Flips one bit of the byte after the zero byte, leaving the length as it was. A check that
  // stopped at the zero byte would miss this.
  bytes[5] ^= 1;
  dvtest::WriteFile(target_, bytes);
  EXPECT_EQ("<none>", Signer());
  dvtest::WriteFile(target_, bytes + "x");
  EXPECT_EQ("<none>", Signer());
}

TEST_F(FileSignerTest, MissingEmptyOrGarbageSignatureIsRefused) {
  // No signature file has been made yet at this point, which covers the missing case.
  EXPECT_EQ("<none>", Signer());
  vendor_.Sign("vendor", target_);
  const std::string good = dvtest::ReadFile(target_ + ".p7s");
  // The cases are an empty file, plain text, a signature cut in half, a PEM frame around useless
  // data, and 2 MiB of the byte that opens a DER sequence.
  const std::string bad[] = {
      std::string(),
      "not a signature",
      good.substr(0, good.size() / 2),
      "-----BEGIN CMS-----\nAAAA\n-----END CMS-----\n",
      std::string(2 << 20, '\x30'),
  };
  for (const std::string& signature : bad) {
    dvtest::WriteFile(target_ + ".p7s", signature);
    EXPECT_EQ("<none>", Signer()) << signature.size();
  }
}

TEST_F(FileSignerTest, SignatureWithEmbeddedContentIsRefused) {
  int status = 0;
  // With -nodetach the signature carries its own copy of the content and could verify against that
  // copy whatever the file holds. It is refused even while the two still agree, and again after
  // the file changes.
  dvtest::RunCommand({"openssl", "cms", "-sign", "-binary", "-nodetach", "-in", target_, "-signer",
                      vendor_.File("vendor.pem"), "-inkey", vendor_.File("vendor.key"), "-outform",
                      "DER", "-out", target_ + ".p7s"},
                     &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ("<none>", Signer());
  dvtest::WriteFile(target_, "other bytes");
  EXPECT_EQ("<none>", Signer());
}

TEST_F(FileSignerTest, MissingEmptyOrUnusableBundleTrustsNothing) {
  vendor_.Sign("vendor", target_);
  dvtest::WriteFile(vendor_.File("empty.pem"), "");
  dvtest::WriteFile(vendor_.File("garbage.pem"), "-----BEGIN CERTIFICATE-----\nAAAA\n");
  // The target's signature is good throughout, so each refusal comes from the bundle: no path, an
  // absent file, an empty file, a broken certificate, and a folder.
  for (const std::string& bundle :
       {std::string(), vendor_.File("absent.pem"), vendor_.File("empty.pem"),
        vendor_.File("garbage.pem"), vendor_.dir().path()}) {
    Trust(bundle);
    EXPECT_EQ("<none>", Signer()) << bundle;
  }
  // Settings without a bundle entry must also lead to refusal, not to skipping the check.
  dvtest::WriteFile(vendor_.File("nokey.json"), "{}");
  ReloadDeploymentSettingsFrom(vendor_.File("nokey.json"));
  EXPECT_EQ("<none>", Signer());
}

TEST_F(FileSignerTest, RelativeBundleIsTakenFromTheLibraryFolder) {
  vendor_.Sign("vendor", target_);
  const std::string name = "file_signer_test_bundle.pem";
  // A relative name is resolved against the module's folder, so the bundle has to be written there
  // and removed afterwards. EXPECT_EQ lets the test go on to the removal even when the comparison
  // fails.
  const std::string beside = GetCurrentModuleDirUtf8() + name;
  dvtest::WriteFile(beside, vendor_.CaPem());
  Trust(name);
  EXPECT_EQ(kVendor, Signer());
  std::remove(beside.c_str());
}

// The signature is checked against the file that was opened, whatever the path names by then.
TEST_F(FileSignerTest, DescriptorCheckReadsTheOpenedFile) {
  vendor_.Sign("vendor", target_);
  const std::string signed_bytes = dvtest::ReadFile(target_);
  const std::string other = vendor_.File("other.so");
  struct Case {
    const char* name;
    std::string opened;    // the bytes of the file opened
    std::string replaced;  // the bytes put in its place afterwards
    std::string signer;
  } cases[] = {
      {"signed file replaced", signed_bytes, "other code", kVendor},
      {"other file replaced by the signed one", "other code", signed_bytes, "<none>"},
  };
  for (const Case& c : cases) {
    dvtest::WriteFile(target_, c.opened);
    const int fd = OpenRegularFileForReading(target_);
    ASSERT_LE(0, fd);
    dvtest::WriteFile(other, c.replaced);
    ASSERT_EQ(0, std::rename(other.c_str(), target_.c_str()));
    char byte = 0;
    ASSERT_EQ(1, read(fd, &byte, 1));  // the offset the check starts from does not matter
    std::u16string name = u"unchanged";
    const bool ok = GetDescriptorSignerName(fd, U16(target_), &name);
    EXPECT_EQ(c.signer, ok ? std::string(name.begin(), name.end()) : "<none>") << c.name;
    EXPECT_EQ(c.signer == kVendor ? "<none>" : kVendor, Signer()) << c.name;
    close(fd);
  }
  std::u16string name;
  EXPECT_FALSE(GetDescriptorSignerName(-1, U16(target_), &name));
}

TEST_F(FileSignerTest, BadPathsAreRefused) {
  vendor_.Sign("vendor", target_);
  std::u16string name;
  EXPECT_FALSE(GetFileSignerName(u"", &name));
  // Cut at the zero character, this path would name the correctly signed target, so it has to be
  // refused as a whole.
  EXPECT_FALSE(GetFileSignerName(U16(target_) + u'\0' + u"x", &name));
  // 0xD800 is half of a surrogate pair and has no valid UTF-8 form on its own.
  EXPECT_FALSE(GetFileSignerName(std::u16string(1, char16_t(0xD800)), &name));
  EXPECT_FALSE(GetFileSignerName(U16(vendor_.File("absent.so")), &name));
  // The name is optional: with a null pointer the call only reports whether the signature holds.
  EXPECT_TRUE(GetFileSignerName(U16(target_), nullptr));
}

}  // namespace
