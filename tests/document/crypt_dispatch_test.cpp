// The crypt-type dispatch: plug-in kinds through the fake crypto plug-ins, the package and
// stream content read back by tests/crypto/package_checker.py (Python's cryptography), and
// the provider's status in the debug log.
#include "document/crypt_dispatch.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <string>

#include "document/mark_data.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"
#include "pipeline_fixture.h"
#include "plugin_fixture.h"
#include "support/plugin_documents.h"

namespace {

using dv::ComPtr;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::PipelineTest;
using dvtest::StreamBytes;

// Encrypts content under different crypt types and checks that the right key, and no other tried,
// opens it again. The plug-in tests install a fake plug-in, steer it with SetBehaviour and read
// its call log; the checked tests hand the handle's cipher and info streams to a Python script
// that decrypts them on its own. UseCryptType comes before the create or update it is meant to
// affect. Failures show up as 1 from the document calls and as E_FAIL from _decryptDocData.
constexpr char kPluginKey[] = "plugin-key-0123456789";  // the fake plug-in's key

class CryptDispatchPlugin : public dvtest::OnePluginDocumentTest {
 protected:
  CryptDispatchPlugin() : OnePluginDocumentTest("fake_crypto_alpha") {}
};

TEST_F(CryptDispatchPlugin, PluginKindsRoundTripWithThePluginsKey) {
  for (int32_t kind : {7, 8}) {
    PipelineTest::UseCryptType(kind, 3);
    // The kind also picks the pattern, so content left over from the round for 7 could not pass
    // for that of 8.
    const std::string plain = PatternBytes(9000, kind);
    auto handle = PipelineTest::Create(plain);
    ASSERT_TRUE(handle);
    EXPECT_EQ(kPluginKey, PipelineTest::Text(handle->SecretKey()));
    EXPECT_EQ(std::to_string(kind), PipelineTest::Meta(handle.get(), u"cryptType"));
    EXPECT_EQ("3", PipelineTest::Meta(handle.get(), u"cryptMode"));
    EXPECT_EQ(plain, PipelineTest::Plain(handle.get()));
    PipelineTest::ExpectRoundTrip(templates_.path(), handle.get(), plain);
  }
  // The mode given to UseCryptType reaches the plug-in: kind 8 was used with mode 3.
  EXPECT_NE(std::string::npos, CallLog("fake_crypto_alpha.so").find("Control 8 int 3\n"));
}

TEST_F(CryptDispatchPlugin, PlainExportWritesAtTheHostsPosition) {
  for (int32_t kind : {7, 8}) {
    for (int32_t mode : {0, 3}) {
      for (size_t size : {5000, 9000, 0}) {
        SCOPED_TRACE("kind " + std::to_string(kind) + " mode " + std::to_string(mode) + " size " +
                     std::to_string(size));
        PipelineTest::UseCryptType(kind, mode);
        const std::string plain = PatternBytes(size, kind);
        auto handle = PipelineTest::Create(plain);
        ASSERT_TRUE(handle);
        PipelineTest::ExpectPlainAtHostPosition(handle.get(), plain);
      }
    }
  }
}

TEST_F(CryptDispatchPlugin, UnservedKindsFail) {
  for (int32_t kind : {12, -1}) {
    PipelineTest::UseCryptType(kind);
    auto handle = PipelineTest::NewHandle();
    ComPtr<IStream> in = MemoryStream("x");
    EXPECT_EQ(1, _CreateSecDocument(handle.get(), in.Get())) << kind;
    // A refused create leaves no key behind on the handle.
    EXPECT_EQ(nullptr, handle->SecretKey());
  }
  // -1 is asked of the plug-ins like any kind above 5.
  EXPECT_NE(std::string::npos, CallLog("fake_crypto_alpha.so").find("Supports -1\n"));

  // Decryption is asked directly here, below the document calls, and so answers with an HRESULT
  // instead of 1.
  ComPtr<IStream> cipher = MemoryStream("c"), info = MemoryStream("i"), out = MemoryStream();
  EXPECT_HR_EQ(E_FAIL, _decryptDocData(12, 0, cipher.Get(), info.Get(), out.Get(), u"k", ""));
}

TEST_F(CryptDispatchPlugin, FailingPluginFailsTheUpdate) {
  PipelineTest::UseCryptType(7, 1);
  auto handle = PipelineTest::Create("kept");
  ASSERT_TRUE(handle);
  // Set only after the create has succeeded, so that there is earlier content for the failing
  // update to spare.
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeFailUpdate);
  ComPtr<IStream> in = MemoryStream(PatternBytes(5000, 1));
  EXPECT_EQ(1, _UpdateDocument(handle.get(), in.Get(), std::string()));
  // Reading back goes through the same plug-in, so its normal behaviour is restored first.
  SetBehaviour("fake_crypto_alpha.so", 0);
  EXPECT_EQ("kept", PipelineTest::Plain(handle.get()));
}

TEST_F(CryptDispatchPlugin, WithoutAPluginKeyTheRandomPasswordIsTheKey) {
  // Has to come before Create, which is where the key is settled.
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeGetKeyEmpty);
  PipelineTest::UseCryptType(7, 2);
  auto handle = PipelineTest::Create("random key");
  ASSERT_TRUE(handle);
  const std::string key = PipelineTest::Text(handle->SecretKey());
  EXPECT_EQ(32u, key.size());
  EXPECT_EQ(std::string::npos, key.find_first_not_of("0123456789abcdef"));
  EXPECT_EQ("random key", PipelineTest::Plain(handle.get()));
}

TEST_F(CryptDispatchPlugin, KeyPartMixesIntoThePluginKey) {
  PipelineTest::UseCryptType(7, 1);
  auto handle = PipelineTest::NewHandle();
  const std::string part = GenerateRandomHexId();
  ComPtr<IStream> in = MemoryStream("mixed");
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), part));
  ComPtr<IStream> cipher, info;
  ASSERT_EQ(0, handle->GetCipherStream(cipher.Put(), info.Put()));
  // The password is the plug-in key's length: the first 21 digest characters.
  ComPtr<IStream> out = MemoryStream();
  // Both calls use the same streams, so the refused attempt without the part must leave nothing in
  // `out` that would spoil the exact comparison with "mixed" below.
  EXPECT_HR_EQ(E_FAIL, _decryptDocData(7, 1, cipher.Get(), info.Get(), out.Get(),
                                       u"plugin-key-0123456789", ""));
  EXPECT_HR_OK(
      _decryptDocData(7, 1, cipher.Get(), info.Get(), out.Get(), u"plugin-key-0123456789", part));
  EXPECT_EQ("mixed", StreamBytes(out.Get()));
}

// ---------------------------------------------------------------------------------------
// Content checked by an independent reader.

class CryptDispatchChecked : public PipelineTest {
 protected:
  // Runs the checker's command over the handle's streams with `password`; true when it
  // recovers `plain`.
  bool Recovers(DVSecurityDocument* handle, const std::string& command, const std::string& how,
                const std::string& password, const std::string& plain) {
    // The pieces of the command are joined by spaces and run by the shell, so command, how,
    // password and paths must each be a single plain word; the hex keys used here are.
    ComPtr<IStream> cipher, info;
    if (handle->GetCipherStream(cipher.Put(), info.Put()) != 0) return false;
    dvtest::WriteFile(dir_.File("info"), StreamBytes(info.Get()));
    dvtest::WriteFile(dir_.File("content"), StreamBytes(cipher.Get()));
    const std::string line =
        "/usr/bin/python3 " + dvtest::SourceDir() + "/tests/crypto/package_checker.py " + command +
        " " + GetCurrentModuleDirUtf8() + "cfgs/deployment.json " + how + " " + password + " " +
        dir_.File("info") + " " + dir_.File("content") + " " + dir_.File("out");
    // Both conditions count. The `out` file stays between calls and the cases of one test share
    // their plain text, so a leftover from an earlier success would match; the exit status tells
    // that apart.
    return std::system(line.c_str()) == 0 && dvtest::ReadFile(dir_.File("out")) == plain;
  }
};

TEST_F(CryptDispatchChecked, PackagesAndStreamsOpenWithTheDocumentKey) {
  // For packages `how` names the cipher. For streams it is a number that need not equal the mode:
  // type 4 with mode 2 is read with "0", type 5 with mode 3 with "3".
  const struct {
    int32_t type, mode;
    const char* command;
    const char* how;
  } cases[] = {{0, 0, "decrypt-package", "aes"},
               {2, 0, "decrypt-package", "sm4"},
               {4, 2, "decrypt-stream", "0"},
               {5, 3, "decrypt-stream", "3"}};
  const std::string plain = PatternBytes(10000, 8);
  for (const auto& c : cases) {
    UseCryptType(c.type, c.mode);
    auto handle = Create(plain);
    ASSERT_TRUE(handle);
    EXPECT_TRUE(Recovers(handle.get(), c.command, c.how, Text(handle->SecretKey()), plain))
        << c.type;
  }
}

TEST_F(CryptDispatchChecked, WithAKeyPartOnlyTheMixedPasswordOpens) {
  auto handle = NewHandle();
  const std::string part = GenerateRandomHexId();
  ComPtr<IStream> in = MemoryStream("parted");
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), part));
  const std::string key = Text(handle->SecretKey());
  // SecretKey returns the key without the part mixed in. False could also mean that the checker
  // did not run at all, so the success that follows on the same streams is what gives this line
  // its meaning.
  EXPECT_FALSE(Recovers(handle.get(), "decrypt-package", "aes", key, "parted"));
  EXPECT_TRUE(
      Recovers(handle.get(), "decrypt-package", "aes", StringMd5Hex32(key + part), "parted"));
}

TEST_F(CryptDispatchChecked, ProviderStatusGoesToTheDebugLog) {
  GetSDKConfig().logger_level = kLogDebug;
  GetSDKConfig().logger_file = dir_.File("sdk.log");
  ASSERT_NE(nullptr, GetLogStream(true));
  UseCryptType(2);
  auto handle = Create("logged");
  ASSERT_TRUE(handle);
  EXPECT_EQ("logged", Plain(handle.get()));
  UseCryptType(4);
  ComPtr<IStream> in = MemoryStream("logged");
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), std::string()));
  // Taken before the wrong key replaces it, because the last check searches the log for the real
  // one.
  const std::string key = Text(handle->SecretKey());
  handle->SetSecretKey(u"wrong");
  EXPECT_EQ("<code 1>", Plain(handle.get()));
  // The log stream is still open, so buffered lines must reach the file before it is read.
  fflush(GetLogStream(false));
  const std::string log = dvtest::ReadFile(dir_.File("sdk.log"));
  EXPECT_NE(std::string::npos, log.find("[_encryptDocData]"));
  // 4 is logged for encryptions that succeeded, here and for type 4 below. Decryption logs 0 on
  // success and 2 for the wrong key.
  EXPECT_NE(std::string::npos, log.find("SD_SM4EncryptData result code = 4\n"));
  EXPECT_NE(std::string::npos, log.find("SD_SM4DecryptData result code = 0\n"));
  EXPECT_NE(std::string::npos, log.find("XSecDocEncryptorOfStdSM4 encryptor result code = 4\n"));
  EXPECT_NE(std::string::npos, log.find("decryptor.Decrypt result code = 2\n"));
  EXPECT_EQ(std::string::npos, log.find(key));
}

}  // namespace
