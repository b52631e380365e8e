// The ciphers without their deployment values: every operation fails with its status.
#include <gtest/gtest.h>

#include <string>

#include "crypto/key_derivation.h"
#include "crypto/package_encryptor.h"
#include "crypto/stream_encryptor.h"
#include "crypto/string_key_cipher.h"
#include "foundation/deployment_settings.h"
#include "memory_stream.h"
#include "support/test_support.h"

namespace {

using dvtest::MemoryStream;

struct Sealed {
  std::string info;
  std::string package;
};

// Has to run while the working settings are loaded. Its result gives the decryption check valid
// input, so a failure there can come only from the settings.
Sealed SealWithShippedSettings() {
  MemoryStream in("plain"), info, package;
  EXPECT_EQ(kEncryptOk, SD_EncryptData(&in, &info, &package, u"pw"));
  return {info.data(), package.data()};
}

class CipherDeployment : public ::testing::TestWithParam<const char*> {
 protected:
  // The settings are shared by the whole process. Without this reload the next case would try to
  // seal its sample with the broken file still in force.
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }
  dvtest::TempDir dir_;
};

TEST_P(CipherDeployment, MissingOrMalformedValuesFail) {
  const Sealed sealed = SealWithShippedSettings();
  dvtest::WriteFile(dir_.File("deployment.json"), GetParam());
  ReloadDeploymentSettingsFrom(dir_.File("deployment.json"));

  PackageBlockKeys keys;
  EXPECT_FALSE(GetPackageBlockKeys(&keys));
  MemoryStream in("plain"), info, package;
  EXPECT_EQ(kEncryptFailed, SD_EncryptData(&in, &info, &package, u"pw"));
  // The keys are needed before any output, so the package stream must stay empty.
  EXPECT_TRUE(package.data().empty());
  MemoryStream package_in(sealed.package), info_in(sealed.info), out;
  EXPECT_EQ(kDecryptFailed, SD_DecryptData(&package_in, &info_in, &out, u"pw"));

  MemoryStream plain("plain"), record, content;
  XSecDocEncryptorOfStdSM4 encryptor(&plain, &record, 1);
  // Creating the information succeeds without the deployment values. The failure appears only in
  // Encrypt, as status 5.
  ASSERT_TRUE(encryptor.CreateEncryptionInfo());
  EXPECT_EQ(5, encryptor.Encrypt(u"pw", &content));

  // Starts with one byte so that the last check can show a failed call leaves the output alone.
  Bytes output = {1};
  EXPECT_EQ(2, EncryptDataWithKey(Bytes(4, 'x'), "0123456789abcdef", &output));
  EXPECT_EQ(Bytes{1}, output);
}

// In order: an empty object, text that does not parse, two block keys where the other rows have
// three, a first key of 4 bytes instead of 8, and a key with letters that are not hex beside a
// numeric string_key_iv.
INSTANTIATE_TEST_SUITE_P(
    Files, CipherDeployment,
    ::testing::Values("{}", "not json",
                      "{\"package_block_keys\": [\"0011223344556677\", \"0011223344556677\"]}",
                      "{\"package_block_keys\": [\"00112233\", \"0011223344556677\", "
                      "\"0011223344556677\"], \"string_key_iv\": \"0011\"}",
                      "{\"package_block_keys\": [\"zz11223344556677\", \"0011223344556677\", "
                      "\"0011223344556677\"], \"string_key_iv\": 5}"));

}  // namespace
