#include "crypto/private_key_store.h"

#include <crypto++/files.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "crypto/key_fixtures.h"
#include "crypto/pem_reader.h"
#include "foundation/hashing.h"

namespace {

using dvtest::KeyPath;

std::vector<unsigned> ModulusBits() {
  std::vector<unsigned> bits;
  for (const auto& key : RsaPrivateKeyList) bits.push_back(key.GetModulus().BitCount());
  return bits;
}

std::vector<std::string> Blobs() {
  std::vector<std::string> blobs;
  for (const WipingBytes& blob : Sm9PrivateKeyList) blobs.emplace_back(blob.begin(), blob.end());
  return blobs;
}

class PrivateKeyStoreTest : public ::testing::Test {
 protected:
  // Writes `bytes` to a new file of the temporary folder and returns its path.
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.File(name);
    dvtest::WriteFile(path, bytes);
    return path;
  }
  dvtest::TempDir dir_;
};

TEST_F(PrivateKeyStoreTest, EveryFixtureLoadsInBothForms) {
  for (const char* name : {"rsa1024.pkcs8.pem", "rsa1024.pkcs1.pem", "rsa2048.pkcs8.pem",
                           "rsa2048.pkcs1.pem", "rsa3072.pkcs8.pem", "rsa3072.pkcs1.pem"}) {
    ASSERT_HR_OK(_AddPrivateKey(KeyPath(name), kKeyTypeRsa)) << name;
  }
  // The two forms of each key are one key.
  EXPECT_EQ((std::vector<unsigned>{1024, 2048, 3072}), ModulusBits());
}

TEST_F(PrivateKeyStoreTest, KeysAreOrderedByModulusWithoutDuplicates) {
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(KeyPath("rsa2048.pkcs8.pem")));
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(KeyPath("rsa1024.pkcs1.pem")));
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(KeyPath("rsa3072.pkcs8.pem")));
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(KeyPath("rsa2048.pkcs8.pem")));
  EXPECT_EQ((std::vector<unsigned>{1024, 2048, 3072}), ModulusBits());
}

TEST_F(PrivateKeyStoreTest, RefusedFilesLeaveTheListUnchanged) {
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(KeyPath("rsa2048.pkcs1.pem")));
  const std::string text = File("notes.txt", "just some text, no armour\n");
  EXPECT_HR_EQ(kKeyStoreNoKey, _AddRsaPrivateKeyFile(text));
  EXPECT_HR_EQ(kKeyStoreNoKey, _AddRsaPrivateKeyFile(KeyPath("rsa1024.pkcs8.encrypted.pem")));
  EXPECT_THROW(_AddRsaPrivateKeyFile(KeyPath("rsa1024.pkcs1.encrypted.pem")),
               CryptoPP::InvalidArgument);
  EXPECT_THROW(_AddRsaPrivateKeyFile(KeyPath("rsa1024.public.pem")), CryptoPP::InvalidDataFormat);
  EXPECT_THROW(_AddRsaPrivateKeyFile(KeyPath("rsa1024.cert.pem")), CryptoPP::InvalidDataFormat);
  EXPECT_THROW(_AddRsaPrivateKeyFile(dir_.File("missing.pem")), CryptoPP::FileStore::OpenErr);
  EXPECT_EQ((std::vector<unsigned>{2048}), ModulusBits());
}

TEST_F(PrivateKeyStoreTest, RsaPathsThatAreNoRegularFileAreRefusedAtOnce) {
  // A FIFO without a writer would block the read for ever; a device would never end.
  const std::string fifo = dir_.File("key.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  for (const std::string& path : {fifo, dir_.path(), std::string("/dev/zero")}) {
    EXPECT_HR_EQ(kKeyStoreNoKey, _AddRsaPrivateKeyFile(path)) << path;
  }
  EXPECT_TRUE(RsaPrivateKeyList.empty());
}

TEST_F(PrivateKeyStoreTest, KeyWithInconsistentNumbersIsRefused) {
  // A PKCS #1 body whose numbers do not make a key (n = 15, e = 3, d = 3, p = 3, q = 7).
  const std::string der(
      "\x30\x1b\x02\x01\x00\x02\x01\x0f\x02\x01\x03\x02\x01\x03\x02\x01"
      "\x03\x02\x01\x07\x02\x01\x01\x02\x01\x01\x02\x01\x01",
      29);
  const std::string pem =
      "-----BEGIN RSA PRIVATE KEY-----\n" + Base64Encode(der) + "\n-----END RSA PRIVATE KEY-----\n";
  EXPECT_HR_EQ(kKeyStoreNoKey, _AddRsaPrivateKeyFile(File("bad.pem", pem)));
  EXPECT_TRUE(RsaPrivateKeyList.empty());
}

TEST_F(PrivateKeyStoreTest, Sm9BlobsAreOrderedBytewiseAndMayRepeat) {
  for (const char* blob : {"b", "a", "ab", "a", "\x80"}) {
    ASSERT_HR_OK(_AddSm9PrivateKeyFile(File("key", blob)));
  }
  // "ab" and the second "a" agree with "a" over their common length and pass it.
  EXPECT_EQ((std::vector<std::string>{"a", "ab", "a", "b", "\x80"}), Blobs());
}

TEST_F(PrivateKeyStoreTest, Sm9FilesThatCannotBeReadAreRefused) {
  ASSERT_HR_OK(_AddSm9PrivateKeyFile(File("empty", "")));
  EXPECT_HR_EQ(kKeyStoreNoKey, _AddSm9PrivateKeyFile(dir_.File("missing")));
  EXPECT_HR_EQ(kKeyStoreNoKey, _AddSm9PrivateKeyFile(dir_.path()));
  EXPECT_EQ((std::vector<std::string>{""}), Blobs());
}

TEST_F(PrivateKeyStoreTest, KeyTypeSelectsTheList) {
  const std::string blob = File("sm9", "blob");
  EXPECT_HR_EQ(kKeyStoreNoKey, _AddPrivateKey(KeyPath("rsa1024.pkcs8.pem"), 2));
  EXPECT_HR_EQ(kKeyStoreNoKey, _AddPrivateKey(KeyPath("rsa1024.pkcs8.pem"), -1));
  ASSERT_HR_OK(_AddPrivateKey(KeyPath("rsa1024.pkcs8.pem"), kKeyTypeRsa));
  ASSERT_HR_OK(_AddPrivateKey(blob, kKeyTypeSm9));

  _ClearAllPrivateKeys(2);
  EXPECT_EQ(1u, RsaPrivateKeyList.size());
  EXPECT_EQ(1u, Sm9PrivateKeyList.size());
  _ClearAllPrivateKeys(kKeyTypeSm9);
  EXPECT_EQ(1u, RsaPrivateKeyList.size());
  EXPECT_TRUE(Sm9PrivateKeyList.empty());
  ASSERT_HR_OK(_AddPrivateKey(blob, kKeyTypeSm9));
  _ClearAllPrivateKeys(kKeyTypeRsa);
  EXPECT_TRUE(RsaPrivateKeyList.empty());
  EXPECT_EQ(1u, Sm9PrivateKeyList.size());
}

}  // namespace
