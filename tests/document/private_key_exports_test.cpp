#include <gtest/gtest.h>

#include <string>

#include "crypto/key_fixtures.h"
#include "crypto/private_key_store.h"
#include "dvsecdoc/keys.h"
#include "foundation/config.h"

namespace {

using dvtest::KeyPath;
using dvtest::U16;

struct AddCase {
  const char* name;
  std::string path;
  SDKErrorCode add_private_key;  // DVAddPrivateKey under key type 0
  SDKErrorCode add_rsa_private_key;
};

TEST(PrivateKeyExportsTest, EveryFailureBecomesTheExportsCode) {
  dvtest::TempDir dir;
  const std::string text = dir.File("notes.txt");
  dvtest::WriteFile(text, "not a key\n");
  const std::string malformed = dir.File("malformed.pem");
  dvtest::WriteFile(malformed, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const AddCase cases[] = {
      {"PKCS #8", KeyPath("rsa2048.pkcs8.pem"), 0, 0},
      {"PKCS #1", KeyPath("rsa1024.pkcs1.pem"), 0, 0},
      {"text file", text, 7, 7000},
      {"missing file", dir.File("missing.pem"), 7, 7000},
      {"malformed DER", malformed, 7, 7000},
      {"encrypted", KeyPath("rsa1024.pkcs1.encrypted.pem"), 7, 7000},
      {"certificate", KeyPath("rsa1024.cert.pem"), 7, 7000},
      {"EC key", KeyPath("ec.pkcs8.pem"), 7, 7000},
  };
  for (const AddCase& c : cases) {
    EXPECT_EQ(c.add_private_key, DVAddPrivateKey(U16(c.path).c_str())) << c.name;
    EXPECT_EQ(c.add_rsa_private_key, DVAddRsaPrivateKey(U16(c.path).c_str())) << c.name;
  }
  EXPECT_EQ(2u, RsaPrivateKeyList.size());
  EXPECT_EQ(2, DVAddPrivateKey(nullptr));
  EXPECT_EQ(2, DVAddRsaPrivateKey(nullptr));
}

TEST(PrivateKeyExportsTest, ConfiguredTypeSelectsTheListOfAddAndClear) {
  const std::u16string pem = U16(KeyPath("rsa1024.pkcs8.pem"));
  GetSDKConfig().asymmetric_encryption_type = 1;
  ASSERT_EQ(0, DVAddPrivateKey(pem.c_str()));  // any file is an SM9 key blob
  ASSERT_EQ(0, DVAddRsaPrivateKey(pem.c_str()));
  EXPECT_EQ(1u, Sm9PrivateKeyList.size());
  EXPECT_EQ(1u, RsaPrivateKeyList.size());

  DVClearAllPrivateKey();
  EXPECT_TRUE(Sm9PrivateKeyList.empty());
  EXPECT_EQ(1u, RsaPrivateKeyList.size());
  GetSDKConfig().asymmetric_encryption_type = 2;
  EXPECT_EQ(7, DVAddPrivateKey(pem.c_str()));
}

TEST(PrivateKeyExportsTest, ClearAllRsaEmptiesTheRsaListWhateverTheType) {
  const std::u16string pem = U16(KeyPath("rsa1024.pkcs8.pem"));
  GetSDKConfig().asymmetric_encryption_type = 1;
  ASSERT_EQ(0, DVAddPrivateKey(pem.c_str()));
  ASSERT_EQ(0, DVAddRsaPrivateKey(pem.c_str()));
  DVClearAllRsaPrivateKey();
  EXPECT_TRUE(RsaPrivateKeyList.empty());
  EXPECT_EQ(1u, Sm9PrivateKeyList.size());
}

}  // namespace
