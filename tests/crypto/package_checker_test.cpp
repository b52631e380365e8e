// Packages and SM4 stream content checked against tests/crypto/package_checker.py, an
// independent reader and writer built on Python's cryptography package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "crypto/package_encryptor.h"
#include "crypto/stream_encryptor.h"
#include "foundation/system_info.h"
#include "memory_stream.h"
#include "support/test_support.h"

namespace {

using dvtest::MemoryStream;

std::string Pattern(size_t size) { return dvtest::SteppedBytes(size, 29, 3); }

class PackageChecker : public ::testing::Test {
 protected:
  // Runs the checker with `args` after its command and the deployment file.
  int Run(const std::string& command, const std::string& args) {
    // The shell splits the line at spaces, so args brings its own separators, and a path or
    // password in it must contain none. The caller gets the status of std::system, where 0 means
    // that the checker ran and succeeded.
    const std::string line = "/usr/bin/python3 " + dvtest::SourceDir() +
                             "/tests/crypto/package_checker.py " + command + " " +
                             GetCurrentModuleDirUtf8() + "cfgs/deployment.json " + args;
    return std::system(line.c_str());
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  void Put(const std::string& name, const std::string& bytes) {
    dvtest::WriteFile(File(name), bytes);
  }
  std::string Get(const std::string& name) const { return dvtest::ReadFile(File(name)); }

  dvtest::TempDir dir_;
};

TEST_F(PackageChecker, CheckerOpensOurPackages) {
  const struct {
    const char* cipher;
    int (*encrypt)(IStream*, IStream*, IStream*, const char16_t*);
  } ciphers[] = {{"aes", SD_EncryptData}, {"sm4", SD_SM4EncryptData}};
  for (const auto& c : ciphers) {
    // 11 and 12 whole segments end a batch with fewer chains side by side than a full group.
    for (size_t size : {0, 1, 4097, 10000, 45100, 49200, 70000, 86000}) {
      const std::string plain = Pattern(size);
      MemoryStream in(plain), info, package;
      ASSERT_EQ(kEncryptOk, c.encrypt(&in, &info, &package, u"p\u00e4ss"));
      Put("info", info.data());
      Put("package", package.data());
      ASSERT_EQ(0, Run("decrypt-package", std::string(c.cipher) + " p\xc3\xa4ss " + File("info") +
                                              " " + File("package") + " " + File("out")))
          << c.cipher << size;
      EXPECT_EQ(plain, Get("out")) << c.cipher << size;
      EXPECT_NE(0, Run("decrypt-package", std::string(c.cipher) + " wrong " + File("info") + " " +
                                              File("package") + " " + File("out")));
    }
  }
}

TEST_F(PackageChecker, CheckerOpensOurSm4Streams) {
  const std::string plain = Pattern(5000);
  for (int mode = 0; mode < kSm4ModeCount; ++mode) {
    MemoryStream in(plain), info, content;
    XSecDocEncryptorOfStdSM4 encryptor(&in, &info, mode);
    ASSERT_TRUE(encryptor.CreateEncryptionInfo());
    // Encrypt reports success as 4, whereas Decrypt in the last test reports it as 0. The mode is
    // handed to the checker separately, on its command line.
    ASSERT_EQ(4, encryptor.Encrypt(u"key", &content));
    Put("info", info.data());
    Put("content", content.data());
    ASSERT_EQ(0, Run("decrypt-stream", std::to_string(mode) + " key " + File("info") + " " +
                                           File("content") + " " + File("out")))
        << mode;
    EXPECT_EQ(plain, Get("out")) << mode;
  }
}

// Packages the checker writes with parameters our writer never uses.
struct Written {
  const char* cipher;
  const char* hash;
  // Types 1, 2 and 4 stand for keys of 16, 24 and 32 bytes.
  int key_type;
  int salt_size;
  int spin;
  // Counts of extra bytes after the record and after the package, which the decryptors have to
  // ignore.
  int trailing_info;
  int trailing_package;
};

// PackageChecker is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CheckerPackages : public PackageChecker, public ::testing::WithParamInterface<Written> {};

TEST_P(CheckerPackages, OurDecryptorsOpenThem) {
  const Written& w = GetParam();
  for (size_t size : {0, 15, 4096, 10000, 70000}) {
    Put("in", Pattern(size));
    char args[128];
    // The leading space separates these values from the package path in front of them, and their
    // order must be the one that the checker parses.
    std::snprintf(args, sizeof(args), " %s %d %d %d %d %d", w.hash, w.key_type, w.salt_size, w.spin,
                  w.trailing_info, w.trailing_package);
    ASSERT_EQ(0, Run("encrypt-package", std::string(w.cipher) + " pw " + File("in") + " " +
                                            File("info") + " " + File("package") + args));
    MemoryStream package(Get("package")), info(Get("info")), out;
    const bool sm4 = std::string(w.cipher) == "sm4";
    const int result = (sm4 ? SD_SM4DecryptData : SD_DecryptData)(&package, &info, &out, u"pw");
    ASSERT_EQ(kDecryptOk, result) << size;
    EXPECT_EQ(Pattern(size), out.data()) << size;
    // Fresh streams, because the first run moved the positions of the others. The password differs
    // only in the case of one letter, and this must be reported as a bad password, not come out as
    // garbage plaintext.
    MemoryStream package2(Get("package")), info2(Get("info")), out2;
    EXPECT_EQ(kDecryptBadPassword,
              (sm4 ? SD_SM4DecryptData : SD_DecryptData)(&package2, &info2, &out2, u"pW"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CheckerPackages,
                         ::testing::Values(Written{"aes", "sha512", 1, 16, 0, 0, 0},
                                           Written{"aes", "sha1", 2, 8, 1, 0, 0},
                                           Written{"aes", "sha512", 4, 32, 1, 5, 37},
                                           Written{"aes", "sha1", 1, 32, 0, 100, 16},
                                           Written{"sm4", "sha512", 1, 8, 1, 3, 4096},
                                           Written{"sm4", "sha1", 1, 32, 0, 0, 1},
                                           // salts longer than a hash block
                                           Written{"aes", "sha1", 1, 3000, 1, 0, 0},
                                           Written{"sm4", "sha512", 1, 200, 0, 0, 0}));

TEST_F(PackageChecker, OurStreamDecryptorOpensCheckerStreams) {
  // 4100 is 256 * 16 + 4, so the text ends in a partial cipher block in each mode.
  const std::string plain = Pattern(4100);
  Put("in", plain);
  for (int mode = 0; mode < kSm4ModeCount; ++mode) {
    // Each string starts with a space because it follows the content path directly.
    for (const char* params : {" sha512 1 8 1", " sha1 4 32 0"}) {
      ASSERT_EQ(0, Run("encrypt-stream", std::to_string(mode) + " pw " + File("in") + " " +
                                             File("info") + " " + File("content") + params));
      MemoryStream content(Get("content")), info(Get("info")), out;
      XSecDocDecryptorOfStdSM4 decryptor(&content, &info, mode);
      ASSERT_TRUE(decryptor.CreateEncryptionInfo());
      ASSERT_EQ(0, decryptor.Decrypt(u"pw", &out)) << mode << params;
      EXPECT_EQ(plain, out.data()) << mode << params;
    }
  }
}

}  // namespace
