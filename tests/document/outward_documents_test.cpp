/*
 * Tests how _ParseOutwardArgs turns the caller's JSON into an OutwardDetail, and how
 * _BuildOutwardDetail and _CheckOutwardDetail encipher and reopen the text "guid,signature,key".
 * The key for that text comes from the MD5 of the password in mode 1 and of the GUID in mode 0,
 * and the crypt_type_of_outward setting picks AES or SM4. Built details are opened both by the
 * openssl program and by the check. The setting and the fixed IV are process-wide, so tests that
 * change them depend on their being put back.
 */
#include "document/outward_documents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "crypto/string_key_cipher.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "support/test_support.h"

namespace {

constexpr char kGuid[] = "{0A1B2C3D-1111-2222-3333-444455556666}";
// Must be 32 hexadecimal digits: the check refuses a detail whose middle piece has any other form,
// for instance 31 digits.
constexpr char kSignature[] = "0123456789abcdef0123456789abcdef";
constexpr char kKey[] = "fedcba9876543210fedcba9876543210";

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string S(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct ParseCase {
  std::string json;
  SDKErrorCode code;
  // The mode after the call: 0 takes the detail's key from the GUID, 1 from the password. Refused
  // rows expect 1 with empty texts.
  uint16_t mode;
  std::string password;
  std::u16string watermark;
};

// Type 2 needs a watermark and gives mode 0, type 3 needs a password and a watermark, and type 4
// needs a password and drops any watermark. An empty or wrongly typed text counts as missing. The
// type may be written 2.0 but not 2.5, "2" or true.
TEST(OutwardArgs, TypeRules) {
  const ParseCase cases[] = {
      {R"({"type":2,"watermark":"w"})", 0, 0, "", u"w"},
      {R"({"type":2,"watermark":"w","password":"kept"})", 0, 0, "kept", u"w"},
      {R"({"type":2})", 2, 1, "", u""},
      {R"({"type":2,"watermark":""})", 2, 1, "", u""},
      {R"({"type":2,"password":"p"})", 2, 1, "", u""},
      {R"({"type":3,"password":"p","watermark":"w"})", 0, 1, "p", u"w"},
      {R"({"type":3,"password":"","watermark":"w"})", 2, 1, "", u""},
      {R"({"type":3,"password":"p"})", 2, 1, "", u""},
      {R"({"type":4,"password":"p","watermark":"dropped"})", 0, 1, "p", u""},
      {R"({"type":4,"password":"p"})", 0, 1, "p", u""},
      {R"({"type":4})", 2, 1, "", u""},
      {R"({"type":4,"password":5})", 2, 1, "", u""},
      {R"({"type":2,"watermark":["w"]})", 2, 1, "", u""},
      {R"({"type":5,"password":"p","watermark":"w"})", 2, 1, "", u""},
      {R"({"type":0,"password":"p","watermark":"w"})", 2, 1, "", u""},
      {R"({"password":"p","watermark":"w"})", 2, 1, "", u""},
      {R"({"type":"2","watermark":"w"})", 2, 1, "", u""},
      {R"({"type":2.0,"watermark":"w"})", 0, 0, "", u"w"},
      {R"({"type":2.5,"watermark":"w"})", 2, 1, "", u""},
      {R"({"type":true,"watermark":"w"})", 2, 1, "", u""},
      {R"({"type":null,"password":"p"})", 2, 1, "", u""},
      // 2^32 + 4 must not wrap round to type 4.
      {R"({"type":4294967300,"password":"p"})", 2, 1, "", u""},
      {R"({"type":-4294967292,"password":"p"})", 2, 1, "", u""},
      {R"({"type":1e300,"password":"p"})", 2, 1, "", u""},
      {"/* host */ {\"type\":4, // comment\n \"password\":\"p\"}", 0, 1, "p", u""},
      {R"({"type":3,"password":"p\u0000q","watermark":"\u6c34\u5370"})", 0, 1,
       std::string("p\0q", 3), u"\u6c34\u5370"},
      // A lone surrogate is no text: the watermark counts as not given.
      {R"({"type":2,"watermark":"\ud800"})", 2, 1, "", u""},
      {R"([{"type":4,"password":"p"}])", 2, 1, "", u""},
      {R"("text")", 2, 1, "", u""},
      {"null", 2, 1, "", u""},
      {"", 2, 1, "", u""},
      {"not json", 2, 1, "", u""},
      {R"({"type":4,"password":"p")", 2, 1, "", u""},
  };
  for (const ParseCase& c : cases) {
    // New for each row, so a refused row shows the defaults and not what an earlier row left
    // behind.
    OutwardDetail detail;
    EXPECT_EQ(c.code, _ParseOutwardArgs(Utf8ToWide(c.json).c_str(), &detail)) << c.json;
    EXPECT_EQ(c.mode, detail.mode) << c.json;
    EXPECT_EQ(c.password, detail.password) << c.json;
    EXPECT_EQ(c.watermark, detail.watermark.text()) << c.json;
  }
}

TEST(OutwardArgs, HostileTexts) {
  OutwardDetail detail;
  EXPECT_EQ(2, _ParseOutwardArgs(nullptr, &detail));
  const std::u16string lone_surrogate = u"{\"type\":4,\"password\":\"p\xD800\"}";
  EXPECT_EQ(2, _ParseOutwardArgs(lone_surrogate.c_str(), &detail));
  // A parser that recursed once per bracket without a limit could exhaust the stack on 100000
  // levels, so such a text has to be refused with 2.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(2, _ParseOutwardArgs(Utf8ToWide(deep).c_str(), &detail));
  // Type and password are valid here, yet the nesting inside an unrelated member still makes the
  // whole text fail.
  const std::string deep_member = R"({"type":4,"password":"p","x":)" + deep + "}";
  EXPECT_EQ(2, _ParseOutwardArgs(Utf8ToWide(deep_member).c_str(), &detail));
  EXPECT_EQ(1, detail.mode);
  EXPECT_EQ("", detail.password);

  const std::string huge(8 << 20, 'h');
  const std::string json = R"({"type":3,"password":")" + huge + R"(","watermark":")" + huge + "\"}";
  ASSERT_EQ(0, _ParseOutwardArgs(Utf8ToWide(json).c_str(), &detail));
  EXPECT_EQ(huge, detail.password);
  EXPECT_EQ(huge.size(), detail.watermark.text().size());
}

class OutwardDetailTest : public ::testing::Test {
 protected:
  // Sm4DetailForAnyOtherCryptType leaves the process-wide setting at 77, so each test starts by
  // putting it back to 0.
  void SetUp() override { GetSDKConfig().crypt_type_of_outward = 0; }

  static OutwardDetail Record(uint16_t mode, const std::string& password) {
    OutwardDetail detail;
    detail.mode = mode;
    detail.password = password;
    detail.guid = kGuid;
    detail.cipher_signature = kSignature;
    detail.secret_key = kKey;
    return detail;
  }

  // The record as a reader would have it: the stored parts and the caller's password.
  static OutwardDetail Reread(const OutwardDetail& built, const std::string& password) {
    // The signature is not copied, because it has to come out of the detail. The "unchanged" key
    // is a marker that shows whether a refused check wrote to the record.
    OutwardDetail read;
    read.mode = built.mode;
    read.guid = built.guid;
    read.enciphered_detail = built.enciphered_detail;
    read.password = password;
    read.secret_key = "unchanged";
    return read;
  }

  static std::string IvHex() {
    Bytes iv;
    EXPECT_TRUE(GetStringKeyIv(&iv));
    return HexEncode(S(iv));
  }

  // Deciphers with `openssl enc`; empty when it refuses.
  static std::string OpenSslDecrypt(const std::string& cipher, const std::string& key_hex,
                                    const Bytes& input) {
    dvtest::TempDir dir;
    dvtest::WriteFile(dir.File("in"), S(input));
    // Binary data goes through files, while -K and -iv take hexadecimal digits. CBC needs the same
    // IV that enciphered the detail, so it is read from the settings.
    const std::string command = "openssl enc -d -" + cipher + " -K " + key_hex + " -iv " + IvHex() +
                                " -in " + dir.File("in") + " -out " + dir.File("out") +
                                " 2>/dev/null";
    // Bad padding makes openssl exit with an error. The empty answer cannot equal an expected
    // detail text, so a failed run fails the test.
    if (std::system(command.c_str()) != 0) return std::string();
    return dvtest::ReadFile(dir.File("out"));
  }
};

TEST_F(OutwardDetailTest, AesDetailIsStandardAes256Cbc) {
  OutwardDetail detail = Record(1, "outward password");
  detail.enciphered_detail = {0xEE};  // appended to
  ASSERT_TRUE(_BuildOutwardDetail(detail));
  ASSERT_EQ(0xEE, detail.enciphered_detail[0]);
  const Bytes enciphered(detail.enciphered_detail.begin() + 1, detail.enciphered_detail.end());
  // The 32 characters of the MD5 hex text are themselves the 32-byte AES-256 key, so they are
  // hex-encoded once more into the 64 digits that -K needs.
  const std::string key_hex = HexEncode(StringMd5Hex32("outward password"));
  EXPECT_EQ(std::string(kGuid) + "," + kSignature + "," + kKey,
            OpenSslDecrypt("aes-256-cbc", key_hex, enciphered));
}

TEST_F(OutwardDetailTest, Sm4DetailForAnyOtherCryptType) {
  // SM4 takes a 16-byte key, so here the 32 MD5 digits go to openssl as they are and stand for the
  // 16 digest bytes. Unknown and negative settings also end up with SM4; only 0 selects AES.
  for (int32_t type : {2, 4, 5, 1, -1, 77}) {
    GetSDKConfig().crypt_type_of_outward = type;
    OutwardDetail detail = Record(1, "pw");
    ASSERT_TRUE(_BuildOutwardDetail(detail)) << type;
    EXPECT_EQ(std::string(kGuid) + "," + kSignature + "," + kKey,
              OpenSslDecrypt("sm4-cbc", StringMd5Hex32("pw"), detail.enciphered_detail))
        << type;
    // The reread record does not say which cipher was used, so the check has to find it out from
    // the detail.
    OutwardDetail read = Reread(detail, "pw");
    ASSERT_TRUE(_CheckOutwardDetail(read)) << type;
    EXPECT_EQ(kKey, read.secret_key);
  }
}

TEST_F(OutwardDetailTest, GuidModeKeyComesFromTheGuid) {
  OutwardDetail detail = Record(0, "ignored password");
  ASSERT_TRUE(_BuildOutwardDetail(detail));
  EXPECT_EQ(
      std::string(kGuid) + "," + kSignature + "," + kKey,
      OpenSslDecrypt("aes-256-cbc", HexEncode(StringMd5Hex32(kGuid)), detail.enciphered_detail));
  // In mode 0 the password takes no part, so an empty or arbitrary one opens the detail too.
  for (const std::string& password : {std::string(), std::string("anything")}) {
    OutwardDetail read = Reread(detail, password);
    ASSERT_TRUE(_CheckOutwardDetail(read));
    EXPECT_EQ(kKey, read.secret_key);
  }
  OutwardDetail other_guid = Reread(detail, "");
  other_guid.guid = "{another}";
  EXPECT_FALSE(_CheckOutwardDetail(other_guid));
}

TEST_F(OutwardDetailTest, DetailsThatDoNotOpen) {
  OutwardDetail detail = Record(1, "right");
  ASSERT_TRUE(_BuildOutwardDetail(detail));
  const Bytes good = detail.enciphered_detail;
  Bytes flipped = good;
  // The text has 38 + 1 + 32 + 1 + 32 = 104 bytes and is padded to 112. Changing the last cipher
  // byte garbles the whole last block, padding included. In the one-block case AES yields the
  // first 16 characters of the GUID, whose last one, '2' (0x32), is no valid padding length.
  flipped.back() ^= 0x5A;
  const struct {
    const char* name;
    std::string password;
    Bytes enciphered;
  } cases[] = {
      {"wrong password", "wrong", good},
      {"empty password", "", good},
      {"empty detail", "right", {}},
      {"truncated", "right", Bytes(good.begin(), good.end() - 1)},
      {"one block", "right", Bytes(good.begin(), good.begin() + 16)},
      {"last byte flipped", "right", flipped},
  };
  for (const auto& c : cases) {
    OutwardDetail read = Reread(detail, c.password);
    read.enciphered_detail = c.enciphered;
    EXPECT_FALSE(_CheckOutwardDetail(read)) << c.name;
    EXPECT_EQ("unchanged", read.secret_key) << c.name;
  }
}

TEST_F(OutwardDetailTest, TextsThatAreNoDetailText) {
  const std::string key = StringMd5Hex32("pw");
  // Enciphered correctly, but wrong once split: two or four pieces, a middle piece that is not 32
  // hexadecimal digits, or a signature in the wrong place.
  const char* texts[] = {
      "only,two",
      "a,0123456789abcdef0123456789abcdef,b,c",
      "guid,not-a-signature,key",
      "guid,0123456789abcdef0123456789abcde,key",
      ",,",
      "guid,,0123456789abcdef0123456789abcdef",
  };
  for (const char* text : texts) {
    // Both ciphers are tried because the check accepts either, and the rules for the text must
    // hold on both paths.
    for (int method : {0, 2}) {
      OutwardDetail read = Reread(Record(1, "pw"), "pw");
      ASSERT_TRUE(EncryptByMethod(method, B(key), B(text), &read.enciphered_detail));
      EXPECT_FALSE(_CheckOutwardDetail(read)) << text << " " << method;
      EXPECT_EQ("unchanged", read.secret_key);
    }
  }
  OutwardDetail upper = Reread(Record(1, "pw"), "pw");
  ASSERT_TRUE(EncryptByMethod(0, B(key), B("g,0123456789ABCDEF0123456789ABCDEF,k"),
                              &upper.enciphered_detail));
  ASSERT_TRUE(_CheckOutwardDetail(upper));
  EXPECT_EQ("k", upper.secret_key);
}

// An SM4 detail whose AES decipherment happens to end in valid padding gives garbage first;
// it must still open with SM4 instead of being refused.
TEST_F(OutwardDetailTest, Sm4DetailWhoseAesDeciphermentLooksPadded) {
  GetSDKConfig().crypt_type_of_outward = 2;
  bool found = false;
  // Garbage ends in valid padding about once in 256 times, so 20000 passwords give some 78 hits on
  // average and the loop normally stops early. If there were no hit, the final check on found
  // would fail instead of letting the test pass without having tried the case.
  for (int i = 0; i < 20000 && !found; ++i) {
    const std::string password = "candidate " + std::to_string(i);
    OutwardDetail detail = Record(1, password);
    ASSERT_TRUE(_BuildOutwardDetail(detail));
    const std::string aes_key = StringMd5Hex32(password);
    Bytes garbage;
    if (!DecryptByMethod(0, B(aes_key), detail.enciphered_detail, &garbage)) continue;
    found = true;
    OutwardDetail read = Reread(detail, password);
    ASSERT_TRUE(_CheckOutwardDetail(read)) << password;
    EXPECT_EQ(kKey, read.secret_key);
  }
  EXPECT_TRUE(found);
}

// A key the detail text cannot carry would make a document that never opens again.
TEST_F(OutwardDetailTest, PiecesThatWouldNotSplitBackAreRefused) {
  // The text is split at commas into exactly three pieces, so a comma in the GUID or the key would
  // yield a fourth. An empty key is refused as well.
  const struct {
    const char* guid;
    const char* key;
  } cases[] = {{kGuid, "key,with comma"},
               {kGuid, ",leading"},
               {kGuid, "trailing,"},
               {kGuid, ""},
               {"{GUID,}", kKey}};
  for (const auto& c : cases) {
    OutwardDetail detail = Record(1, "pw");
    detail.guid = c.guid;
    detail.secret_key = c.key;
    EXPECT_FALSE(_BuildOutwardDetail(detail)) << c.guid << " " << c.key;
    EXPECT_TRUE(detail.enciphered_detail.empty());
  }
}

TEST_F(OutwardDetailTest, WithoutTheFixedIvNothingIsEnciphered) {
  dvtest::TempDir dir;
  dvtest::WriteFile(dir.File("deployment.json"), "{}");
  ReloadDeploymentSettingsFrom(dir.File("deployment.json"));
  OutwardDetail detail = Record(1, "pw");
  EXPECT_FALSE(_BuildOutwardDetail(detail));
  EXPECT_TRUE(detail.enciphered_detail.empty());
  // Later tests need the IV again. The checks above are EXPECT and not ASSERT, so a failure there
  // cannot return early and skip this reload.
  ReloadDeploymentSettingsFrom("");
}

}  // namespace
