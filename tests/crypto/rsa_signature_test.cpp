/*
 * Signs byte strings through the process's RSA key store and compares the results with what the
 * openssl command makes from the same data. Keys go in through _AddRsaPrivateKeyFile first;
 * RsaSignData then picks one and answers in Base64, which is decoded before comparing.
 */
#include "crypto/rsa_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/key_fixtures.h"
#include "crypto/private_key_store.h"
#include "foundation/hashing.h"

namespace {

using dvtest::KeyPath;

// The signature `openssl dgst -sha1 -sign` makes over the lowercase hex text of `data`.
std::string OpensslSignature(const std::string& key_file, const std::string& data) {
  dvtest::TempDir dir;
  const std::string message = dir.File("message");
  const std::string signature = dir.File("signature");
  dvtest::WriteFile(message, HexEncode(data));
  int status = 0;
  dvtest::RunCommand({"openssl", "dgst", "-sha1", "-sign", key_file, "-out", signature, message},
                     &status);
  EXPECT_EQ(0, status);
  return dvtest::ReadFile(signature);
}

TEST(RsaSignDataTest, MatchesOpensslWithTheSmallestModulusKey) {
  // The 1024-bit key is added last, so choosing the first key added would fail here. Its
  // signatures are 1024 / 8 = 128 bytes.
  for (const char* name : {"rsa2048.pkcs8.pem", "rsa3072.pkcs1.pem", "rsa1024.pkcs1.pem"}) {
    ASSERT_HR_OK(_AddRsaPrivateKeyFile(KeyPath(name)));
  }
  const std::vector<std::string> data = {"", "a", "request body {\"k\":1}",
                                         std::string("\x00\xff\x10\x80", 4),
                                         std::string(5000, 'z')};
  for (const std::string& bytes : data) {
    std::string signature;
    ASSERT_HR_OK(RsaSignData(bytes, &signature));
    EXPECT_EQ(std::string::npos, signature.find('\n'));
    const std::string raw = Base64Decode(signature);
    EXPECT_EQ(128u, raw.size());
    // The bytes can be compared directly because this RSA signature scheme is deterministic: the
    // same key and message give the same signature.
    EXPECT_EQ(OpensslSignature(KeyPath("rsa1024.pkcs8.pem"), bytes), raw) << bytes.size();
  }
}

TEST(RsaSignDataTest, NoKeyAnswersNoKeyAndLeavesOutputEmpty) {
  std::string signature = "stale";
  EXPECT_HR_EQ(kKeyStoreNoKey, RsaSignData("data", &signature));
  EXPECT_EQ("", signature);
}

}  // namespace
