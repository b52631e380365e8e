#include "crypto/stream_encryptor.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/package_encryptor.h"
#include "memory_stream.h"
#include "plugin_fixture.h"
#include "support/test_support.h"

namespace {

using dvtest::MemoryStream;

std::string Pattern(size_t size) { return dvtest::SteppedBytes(size, 37, 11); }

// Holds copies of both outputs, so a test can damage the content or the record before decrypting.
struct Encrypted {
  int result;
  std::string content;
  std::string info;
};

// When `input` is given it replaces `plain`, which is then ignored; the fault tests use this to
// pass a stream that fails. CreateEncryptionInfo is expected to succeed even for a mode that
// Encrypt later refuses.
Encrypted EncryptSm4(const std::string& plain, int mode, const std::u16string& password = u"pw",
                     MemoryStream* input = nullptr) {
  MemoryStream own(plain), info, content;
  MemoryStream* in = input ? input : &own;
  XSecDocEncryptorOfStdSM4 encryptor(in, &info, mode);
  EXPECT_TRUE(encryptor.CreateEncryptionInfo());
  const int result = encryptor.Encrypt(password, &content);
  return {result, content.data(), info.data()};
}

// Builds new streams from `e` at each call, so one Encrypted can be decrypted repeatedly. The
// caller owns `out` and can check what a failure leaves in it.
int DecryptSm4(const Encrypted& e, int mode, MemoryStream* out,
               const std::u16string& password = u"pw") {
  MemoryStream content(e.content), info(e.info);
  XSecDocDecryptorOfStdSM4 decryptor(&content, &info, mode);
  EXPECT_TRUE(decryptor.CreateEncryptionInfo());
  return decryptor.Decrypt(password, out);
}

class Sm4StreamRoundTrip : public ::testing::TestWithParam<std::tuple<int, size_t>> {};

TEST_P(Sm4StreamRoundTrip, SizesAndModes) {
  const auto [mode, size] = GetParam();
  const std::string plain = Pattern(size);
  const Encrypted e = EncryptSm4(plain, mode);
  ASSERT_EQ(4, e.result);
  EXPECT_EQ(kWrittenRecordSize, e.info.size());
  const bool block_mode = mode <= 1;
  // Modes 0 and 1 add 1 to 16 bytes of padding: 5 bytes become 16, 16 become 32 and 4100 become
  // 4112. The other modes keep the length, so an empty document gives empty content.
  EXPECT_EQ(block_mode ? size / 16 * 16 + 16 : size, e.content.size());
  MemoryStream out(std::string(size + 100, 'z'));  // a longer, older output
  // Decrypt has to cut the output to the plain length, or 100 or more old 'z' bytes would follow
  // the text.
  ASSERT_EQ(0, DecryptSm4(e, mode, &out));
  EXPECT_EQ(plain, out.data());
}

// Five modes by six sizes give 30 cases, with sizes on and off the boundaries of 16 and 4096
// bytes.
INSTANTIATE_TEST_SUITE_P(Table, Sm4StreamRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3, 4),
                                            ::testing::Values(0, 5, 16, 4096, 4100, 10000)));

TEST(Sm4Stream, RecordOpensWithPackageRules) {
  // The key record is the package record, AES-protected: its password check is shared.
  const Encrypted e = EncryptSm4("content", 1);
  MemoryStream info(e.info), empty_package, out;
  // An empty package fails even with the right password. The eight-byte package below gets past
  // that point, so there the answer depends on the password alone.
  EXPECT_EQ(kDecryptFailed, SD_DecryptData(&empty_package, &info, &out, u"pw"));
  MemoryStream info2(e.info), out2;
  MemoryStream wrong_package(std::string(8, '\0'));
  EXPECT_EQ(kDecryptOk, SD_DecryptData(&wrong_package, &info2, &out2, u"pw"));
  EXPECT_EQ(kDecryptBadPassword, SD_DecryptData(&wrong_package, &info2, &out2, u"other"));
}

TEST(Sm4Stream, BadModesFailWithoutRecord) {
  // These values lie just outside the accepted range of 0 to 4.
  for (int mode : {5, -1}) {
    const Encrypted e = EncryptSm4("abc", mode);
    EXPECT_EQ(5, e.result) << mode;
    EXPECT_TRUE(e.info.empty());
  }
  // The record and content are good here, so the 3 can come only from the mode given to the
  // decryptor.
  const Encrypted good = EncryptSm4("abc", 1);
  MemoryStream out;
  EXPECT_EQ(3, DecryptSm4(good, 5, &out));
  EXPECT_EQ(3, DecryptSm4(good, -1, &out));
}

TEST(Sm4Stream, EmptyPasswordWorks) {
  const Encrypted e = EncryptSm4("abc", 2, u"");
  ASSERT_EQ(4, e.result);
  MemoryStream out;
  EXPECT_EQ(0, DecryptSm4(e, 2, &out, u""));
  EXPECT_EQ("abc", out.data());
  // An empty password is still checked like any other: a different one is answered with 2.
  EXPECT_EQ(2, DecryptSm4(e, 2, &out, u"x"));
}

TEST(Sm4Stream, RecordAndPasswordFailures) {
  Encrypted e = EncryptSm4("secret", 1);
  MemoryStream untouched("keep");
  // The password is checked before the output is touched, so a wrong one does not destroy what the
  // stream already held.
  EXPECT_EQ(2, DecryptSm4(e, 1, &untouched, u"wrong"));
  EXPECT_EQ("keep", untouched.data());
  Encrypted bad_header = {e.result, e.content, e.info};
  bad_header.info[4] = 0x41;
  // With both a damaged header and a wrong password the answer is 1, not 2: the header is judged
  // first.
  EXPECT_EQ(1, DecryptSm4(bad_header, 1, &untouched, u"wrong"));
  Encrypted short_record = {e.result, e.content, e.info.substr(0, 100)};
  EXPECT_EQ(1, DecryptSm4(short_record, 1, &untouched));
}

TEST(Sm4Stream, WrongModeFailsOrDiffers) {
  const Encrypted e = EncryptSm4(Pattern(100), 2);
  MemoryStream out;
  // Modes 2 and 4 both keep the length at 100 bytes and add no padding that could expose the
  // mix-up. Success with wrong text is therefore an allowed outcome.
  const int result = DecryptSm4(e, 4, &out);
  EXPECT_TRUE(result == 3 || (result == 0 && out.data() != Pattern(100)));
}

TEST(Sm4Stream, CutContentKeepsEarlierBlocks) {
  Encrypted e = EncryptSm4(Pattern(5000), 1);
  // 5000 bytes pad to 5008, and the cut leaves 5003: 312 whole blocks, or 4992 bytes, and 11 bytes
  // over. The whole blocks stay in the output although the result is 3, so a caller must not take
  // that output as complete.
  e.content.resize(e.content.size() - 5);
  MemoryStream out;
  EXPECT_EQ(3, DecryptSm4(e, 1, &out));
  EXPECT_EQ(4992u, out.data().size());  // all but the held-back last block
}

TEST(Sm4Stream, StreamFaults) {
  MemoryStream failing_stat("abc");
  failing_stat.fail_stat = true;
  EXPECT_EQ(5, EncryptSm4("", 1, u"pw", &failing_stat).result);
  MemoryStream failing_seek("abc");
  failing_seek.fail_seek = true;
  EXPECT_EQ(5, EncryptSm4("", 1, u"pw", &failing_seek).result);

  MemoryStream in("abc"), info;
  XSecDocEncryptorOfStdSM4 encryptor(&in, &info, 1);
  EXPECT_EQ(5, encryptor.Encrypt(u"pw", nullptr));  // null output
  EXPECT_EQ(5, encryptor.Encrypt(u"pw", &info));    // no key record yet

  const Encrypted e = EncryptSm4(Pattern(100), 1);
  MemoryStream content(e.content), record(e.info), out;
  content.fail_stat = true;
  XSecDocDecryptorOfStdSM4 decryptor(&content, &record, 1);
  ASSERT_TRUE(decryptor.CreateEncryptionInfo());
  EXPECT_EQ(3, decryptor.Decrypt(u"pw", nullptr));
  EXPECT_EQ(3, decryptor.Decrypt(u"pw", &out));  // a failing Stat is no empty document

  MemoryStream out2;
  // Decryption also has to set the output's size; when that fails the result is 3, even though
  // content, record and password are good.
  out2.fail_set_size = true;
  EXPECT_EQ(3, DecryptSm4(e, 1, &out2));
}

TEST(Sm4Stream, ShortDataKeyRefused) {
  // A record from elsewhere whose key value is empty passes the password check with an
  // empty data key: it must not reach OpenSSL.
  Encrypted e = EncryptSm4("abc", 1);
  // The answer is 3 rather than 1 or 2, because the shortened record is still readable and its
  // password still matches.
  e.info.resize(136);
  e.info[132] = 0;
  MemoryStream out;
  EXPECT_EQ(3, DecryptSm4(e, 1, &out));
}

class PluginStream : public dvtest::PluginFolder {
 protected:
  // This replaces the base class's SetUp, so that one has to be called explicitly, before the
  // plug-in is installed and named in the configuration.
  void SetUp() override {
    PluginFolder::SetUp();
    Install("fake_crypto_alpha");
    WriteConfig(Config({{"ABCD", "plugins/fake_crypto_alpha"}}));
  }
};

TEST_F(PluginStream, RoundTripWithPluginKey) {
  const std::string plain = Pattern(9000);
  MemoryStream in(plain), info, content;
  Bytes key;
  {
    // The inner block destroys the encryptor before the call log is read, so the destruction of
    // its plug-in object can be counted below.
    XSecDocEncryptorOfDVCryptoInterface encryptor(&in, &info, 3);
    ASSERT_TRUE(encryptor.Bind(7));
    key = encryptor.GenerateKey(16);
    // The plug-in's answer is used whole: 21 characters, although 16 were asked for. The same text
    // then serves as the password for both directions.
    EXPECT_EQ("plugin-key-0123456789", std::string(key.begin(), key.end()));
    ASSERT_EQ(4, encryptor.Encrypt(dvtest::U16(std::string(key.begin(), key.end())), &content));
  }
  EXPECT_EQ(plain.size(), content.data().size());
  EXPECT_EQ(kWrittenRecordSize, info.data().size());
  const std::string log = CallLog("fake_crypto_alpha.so");
  // A find result of 0 means that the log begins with exactly these calls in this order; later
  // calls are not compared. The 9000 bytes are passed on in pieces, the first of 4096.
  EXPECT_EQ(0u, log.find("Supports 7\nCreate 7\nControl 8 int 3\nControl 10 int 0\n"
                         "Control 6 int 16\nControl 7 bytes 0\nControl 12 none\n"
                         "Control 2 bytes 16\nControl 4 bytes 16\nUpdate 4096\n"));
  EXPECT_EQ(1, DestroyCount("fake_crypto_alpha.so"));

  MemoryStream content_in(content.data()), info_in(info.data()), out(std::string(20000, 'z'));
  XSecDocDecryptorOfDVCryptoInterface decryptor(&content_in, &info_in, 3);
  ASSERT_TRUE(decryptor.Bind(7));
  ASSERT_EQ(0, decryptor.Decrypt(dvtest::U16("plugin-key-0123456789"), &out));
  EXPECT_EQ(plain, out.data());
}

TEST_F(PluginStream, UnusableKeysAreRefused) {
  for (int behaviour : {dvtest::kFakeGetKeyInvalidUtf8, dvtest::kFakeGetKeyWithNul}) {
    SetBehaviour("fake_crypto_alpha.so", behaviour);
    MemoryStream in("abc"), info, content;
    XSecDocEncryptorOfDVCryptoInterface encryptor(&in, &info, 1);
    ASSERT_TRUE(encryptor.Bind(7));
    // A key that is invalid UTF-8 or contains a zero character cannot serve as password text. The
    // refusal lasts: Encrypt then fails with another password too, and no record is written.
    EXPECT_TRUE(encryptor.GenerateKey(16).empty()) << behaviour;
    EXPECT_EQ(5, encryptor.Encrypt(u"anything", &content)) << behaviour;
    EXPECT_TRUE(info.data().empty());
  }
}

TEST_F(PluginStream, EmptyPluginKeyFallsBackAndEmptyPasswordIsRefused) {
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeGetKeyEmpty);
  MemoryStream in("abc"), info, content;
  XSecDocEncryptorOfDVCryptoInterface encryptor(&in, &info, 1);
  ASSERT_TRUE(encryptor.Bind(7));
  const Bytes key = encryptor.GenerateKey(16);
  // When the plug-in gives an empty key, the class makes its own: 16 bytes written as 32 lowercase
  // hex digits.
  EXPECT_EQ(32u, key.size());
  EXPECT_EQ(std::string::npos,
            std::string(key.begin(), key.end()).find_first_not_of("0123456789abcdef"));
  // Unlike the built-in SM4 encryptor, this class refuses an empty password.
  EXPECT_EQ(5, encryptor.Encrypt(u"", &content));
}

TEST_F(PluginStream, UnboundKindAndFailingPlugin) {
  MemoryStream in("abc"), info, content;
  XSecDocEncryptorOfDVCryptoInterface unbound(&in, &info, 1);
  EXPECT_FALSE(unbound.Bind(12));
  EXPECT_EQ(5, unbound.Encrypt(u"pw", &content));

  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeFailUpdate);
  XSecDocEncryptorOfDVCryptoInterface encryptor(&in, &info, 1);
  ASSERT_TRUE(encryptor.Bind(7));
  EXPECT_EQ(5, encryptor.Encrypt(u"pw", &content));
  // A failure while encrypting the content leaves the record stream empty, so no record is left
  // behind for unfinished content.
  EXPECT_TRUE(info.data().empty());
}

}  // namespace
