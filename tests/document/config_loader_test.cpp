/*
 * Feeds JSON texts to DVSetConfig and checks three results: the code of each call, the SDKConfig
 * record, and the sizes of the RSA and SM9 key lists. A table row runs its steps in order on the
 * process-wide state, so a later step sees what earlier ones set. The expected record is a copy
 * taken before the first step and changed by the row's callback. Separate tests cover null and
 * malformed text, deep nesting and the log target. The last one loads SM9 keys through the
 * configuration and then deciphers a golden key made with the fake libgm.so.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/golden_key.h"
#include "crypto/key_fixtures.h"
#include "crypto/private_key_store.h"
#include "dvsecdoc/config.h"
#include "foundation/config.h"
#include "foundation/hashing.h"
#include "foundation/system_info.h"

namespace {

using dvtest::U16;

// Every field DVSetConfig may write, one per line, for readable differences.
std::string Record(const SDKConfig& c) {
  std::ostringstream out;
  out << "asymmetric_encryption_type=" << c.asymmetric_encryption_type
      << "\ncrypt_type_of_outward=" << c.crypt_type_of_outward << "\ncrypt_type=" << c.crypt_type
      << "\ncrypt_mode=" << c.crypt_mode << "\ncrypt_session_id=" << c.crypt_session_id
      << "\npin=" << c.pin << "\ncrypt_block_size=" << c.crypt_block_size
      << "\nlogger_level=" << c.logger_level << "\nlogger_file=" << c.logger_file
      << "\nsupport_multi_server=" << c.support_multi_server << "\nserver_id=" << c.server_id
      << "\nunit_test_flag=" << c.unit_test_flag << "\n";
  // The private key lists are not part of this text, so the table test compares their sizes
  // separately.
  return out.str();
}

// One DVSetConfig call and the code it must return. Nothing is reset between the steps of a case.
struct Step {
  std::string json;  // "@KEYS@" stands for the key fixture folder
  SDKErrorCode code;
};

// One table row. The name also becomes the gtest parameter name, so it must be unique and hold
// only letters, digits and underscores.
struct ConfigCase {
  const char* name;
  std::vector<Step> steps;
  std::function<void(SDKConfig&)> expect;  // the record's changes from its defaults
  // Absolute size after the last step, not a growth. When a list of three files has a missing
  // second one, the call returns 7 and the count is 1: the first key stays and the third file is
  // not loaded.
  size_t rsa_keys;
  // Filled instead of the RSA list once asymmetric_encryption_type is 1. Sm9KeysGoToTheSm9List
  // loads one key before the switch and two with it, and expects 1 and 2, so changing the type
  // neither moves nor drops the earlier key.
  size_t sm9_keys;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

// For rows whose record must stay as it was, whether the call succeeds or is refused. A real
// function is needed because calling an empty std::function throws.
void None(SDKConfig&) {}

// Rows pin two different reactions to bad values. A member of the wrong JSON type or outside the
// int32 range is skipped and the call still returns 0. A well-typed value that breaks a rule ends
// the call with an error code, and settings applied before it stay in the record.
const std::vector<ConfigCase>& Cases() {
  static const std::vector<ConfigCase> cases = {
      {"EmptyObject", {{"{}", 0}}, None, 0, 0},
      {"ArrayRoot", {{"[]", 2}}, None, 0, 0},
      {"NumberRoot", {{"5", 2}}, None, 0, 0},
      {"StringRoot", {{"\"crypt_type\"", 2}}, None, 0, 0},
      {"NotJson", {{"crypt_type=1", 2}}, None, 0, 0},
      {"EmptyText", {{"", 2}}, None, 0, 0},
      {"BreaksOffInTheMiddle",
       {{R"({"logger":{"logger_level":3},"crypt_type":4,"crypt_mode":1,)", 2}},
       None,
       0,
       0},
      {"CommentsAllowed",
       {{"{ /* block */ \"crypt_mode\": 2, // line\n \"crypt_type\": 5 }", 0}},
       [](SDKConfig& c) {
         c.crypt_mode = 2;
         c.crypt_type = 5;
       },
       0,
       0},
      {"EveryKey",
       {{R"({"logger":{"logger_level":5,"logger_file":""},"asymmetric_encryption_type":1,
            "private_keys":"","crypt_type_of_outward":6,"crypt_type":3,"unit_test_flag":true,
            "crypt_mode":4,"crypt_session_id":"S1","pin":"123456","crypt_block_size":4096,
            "support_multi_server":true,"server_id":"srv","unknown":1})",
         0}},
       [](SDKConfig& c) {
         // The block size is taken because crypt_type is not 0, and the server id because
         // multi-server support is on. The unknown member changes nothing, and the empty
         // private_keys text leaves both lists empty.
         c.logger_level = 5;
         c.asymmetric_encryption_type = 1;
         c.crypt_type_of_outward = 6;
         c.crypt_type = 3;
         c.unit_test_flag = true;
         c.crypt_mode = 4;
         c.crypt_session_id = "S1";
         c.pin = "123456";
         c.crypt_block_size = 4096;
         c.support_multi_server = true;
         c.server_id = "srv";
       },
       0,
       0},
      {"WrongTypesAreIgnored",
       {{R"({"crypt_type":"1","crypt_mode":1.5,"crypt_type_of_outward":4294967296,
            "unit_test_flag":1,"crypt_session_id":5,"pin":123456,"support_multi_server":"true",
            "logger":"x","asymmetric_encryption_type":"7","private_keys":["x.pem"]})",
         0}},
       None,
       0,
       0},
      {"WrongLoggerMembersAreIgnored",
       {{R"({"logger":{"logger_level":"3","logger_file":7}})", 0}},
       None,
       0,
       0},
      {"IntegersWrittenAsReals",
       {{R"({"crypt_type":1.0,"crypt_mode":1e3,"crypt_type_of_outward":-2147483648})", 0}},
       [](SDKConfig& c) {
         // A real counts as an integer when it has no fraction: 1.0 gives 1 and 1e3 gives 1000,
         // while the 1.5 in WrongTypesAreIgnored is skipped. The last value is the lowest int32.
         c.crypt_type = 1;
         c.crypt_mode = 1000;
         c.crypt_type_of_outward = -2147483648;
       },
       0,
       0},
      {"IntegersOutsideInt32AreIgnored",
       {{R"({"crypt_type":2147483648,"crypt_mode":-2147483649,"crypt_type_of_outward":2147483647})",
         0}},
       [](SDKConfig& c) { c.crypt_type_of_outward = 2147483647; },
       0,
       0},
      {"AsymmetricTypeOutOfRangeKeepsEarlierKeys",
       {{R"({"logger":{"logger_level":3},"asymmetric_encryption_type":-1,"crypt_type":2})", 2}},
       [](SDKConfig& c) { c.logger_level = 3; },
       0,
       0},
      {"AsymmetricTypeTwo", {{R"({"asymmetric_encryption_type":2})", 2}}, None, 0, 0},
      {"ShortPinUnderCryptType3",
       {{R"({"crypt_type":3,"pin":"12345","support_multi_server":true})", 9000}},
       [](SDKConfig& c) {
         // Five bytes are one too few, yet the pin is stored before the call ends with 9000. The
         // multi-server flag comes after the pin in the order of application and therefore stays
         // off.
         c.crypt_type = 3;
         c.pin = "12345";
       },
       0,
       0},
      {"LongPinUnderCryptType1",
       {{R"({"crypt_type":1,"pin":"12345678901234567"})", 9000}},
       [](SDKConfig& c) {
         // 17 bytes, one more than the longest pin that PinBoundsUnderCryptType1 accepts.
         c.crypt_type = 1;
         c.pin = "12345678901234567";
       },
       0,
       0},
      {"PinBoundsUnderCryptType1",
       {{R"({"crypt_type":1,"pin":"123456"})", 0}, {R"({"pin":"1234567890123456"})", 0}},
       [](SDKConfig& c) {
         // Both ends of the range pass: 6 bytes in the first step, 16 in the second. The second
         // text has no crypt_type and is checked against the 1 left by the first.
         c.crypt_type = 1;
         c.pin = "1234567890123456";
       },
       0,
       0},
      {"PinLengthCountsBytes",
       {{"{\"crypt_type\":1,\"pin\":\"\xc3\xa9\xc3\xa9\xc3\xa9\"}", 0}},
       [](SDKConfig& c) {
         // Three characters of two UTF-8 bytes each make 6 bytes, which meets the minimum. A count
         // of characters would give 3 and refuse the pin.
         c.crypt_type = 1;
         c.pin = "\xc3\xa9\xc3\xa9\xc3\xa9";
       },
       0,
       0},
      {"ShortPinUnderCryptType0",
       {{R"({"pin":"12345"})", 0}},
       [](SDKConfig& c) { c.pin = "12345"; },
       0,
       0},
      {"PinRuleUsesTheEarlierCryptType",
       {{R"({"crypt_type":3})", 0}, {R"({"pin":"1"})", 9000}},
       [](SDKConfig& c) {
         // The second call names no crypt_type, so the stored 3 brings the length rule into force.
         // Under type 0 a short pin is accepted.
         c.crypt_type = 3;
         c.pin = "1";
       },
       0,
       0},
      {"BlockSizeIgnoredUnderCryptType0", {{R"({"crypt_block_size":4096})", 0}}, None, 0, 0},
      {"BlockSizeReadAfterCryptTypeOfTheSameObject",
       {{R"({"crypt_block_size":4096,"crypt_type":3})", 0}},
       [](SDKConfig& c) {
         // The block size stands first in the text but is still kept, so the order of application
         // is the loader's own and not that of the JSON members.
         c.crypt_type = 3;
         c.crypt_block_size = 4096;
       },
       0,
       0},
      {"BlockSizeZero",
       {{R"({"crypt_type":3,"crypt_block_size":0})", 0}},
       [](SDKConfig& c) {
         // Zero is accepted here; NegativeBlockSizeStopsTheCall shows that -1 is refused.
         c.crypt_type = 3;
         c.crypt_block_size = 0;
       },
       0,
       0},
      {"NegativeBlockSizeStopsTheCall",
       {{R"({"crypt_type":3,"pin":"123456","crypt_block_size":-1,"support_multi_server":true})",
         2}},
       [](SDKConfig& c) {
         // Type and pin are applied before the block size and survive its refusal. The block size
         // keeps its earlier value, and the multi-server flag is not reached.
         c.crypt_type = 3;
         c.pin = "123456";
       },
       0,
       0},
      {"ServerIdAloneIsIgnored", {{R"({"server_id":"s1"})", 0}}, None, 0, 0},
      {"MultiServerWithServerId",
       {{R"({"server_id":"s1","support_multi_server":true})", 0}},
       [](SDKConfig& c) {
         // The flag is applied before the server id whatever their order in the text; otherwise
         // this id would be ignored, as in ServerIdAloneIsIgnored.
         c.support_multi_server = true;
         c.server_id = "s1";
       },
       0,
       0},
      {"LaterServerIdReplaces",
       {{R"({"support_multi_server":true,"server_id":"s1"})", 0}, {R"({"server_id":"s2"})", 0}},
       [](SDKConfig& c) {
         // The second text carries only the id. It is taken because the flag from the first call
         // is still on.
         c.support_multi_server = true;
         c.server_id = "s2";
       },
       0,
       0},
      {"MultiServerOffKeepsTheServerId",
       {{R"({"support_multi_server":true,"server_id":"s1"})", 0},
        {R"({"support_multi_server":false,"server_id":"s3"})", 0}},
       [](SDKConfig& c) { c.server_id = "s1"; },
       0,
       0},
      {"PrivateKeysLoad",
       {{R"({"private_keys":"@KEYS@rsa2048.pkcs8.pem;@KEYS@rsa1024.pkcs1.pem"})", 0}},
       None,
       2,
       0},
      {"PrivateKeysFailingFileKeepsTheEarlierOnes",
       {{R"({"private_keys":"@KEYS@rsa1024.pkcs8.pem;@KEYS@missing.pem;@KEYS@rsa2048.pkcs8.pem",
            "crypt_type":2})",
         7}},
       None,
       1,
       0},
      {"PrivateKeysRefusedPem",
       {{R"({"logger":{"logger_level":2},"private_keys":"@KEYS@rsa1024.cert.pem"})", 7}},
       [](SDKConfig& c) { c.logger_level = 2; },
       0,
       0},
      {"PrivateKeysReplaceTheEarlierOnes",
       {{R"({"private_keys":"@KEYS@rsa2048.pkcs8.pem;@KEYS@rsa1024.pkcs1.pem"})", 0},
        {R"({"private_keys":"@KEYS@rsa3072.pkcs1.pem"})", 0}},
       None,
       1,
       0},
      {"PrivateKeysOfSeparatorsOnlyClear",
       {{R"({"private_keys":"@KEYS@rsa2048.pkcs8.pem"})", 0}, {R"({"private_keys":";;"})", 0}},
       None,
       0,
       0},
      {"Sm9KeysGoToTheSm9List",
       {{R"({"private_keys":"@KEYS@rsa2048.pkcs8.pem"})", 0},
        {R"({"private_keys":"@KEYS@rsa1024.pkcs8.pem;;@KEYS@rsa2048.pkcs8.pem",
             "asymmetric_encryption_type":1})",
         0}},
       [](SDKConfig& c) { c.asymmetric_encryption_type = 1; },
       1,
       2},
      {"Sm9ClearLeavesRsaKeys",
       {{R"({"private_keys":"@KEYS@rsa2048.pkcs8.pem"})", 0},
        {R"({"asymmetric_encryption_type":1,"private_keys":"@KEYS@rsa2048.pkcs8.pem"})", 0},
        {R"({"private_keys":""})", 0}},
       [](SDKConfig& c) { c.asymmetric_encryption_type = 1; },
       1,
       0},
      {"LoggerLevelAndStandardOutput",
       {{R"({"logger":{"logger_level":17,"logger_file":""}})", 0}},
       [](SDKConfig& c) { c.logger_level = 17; },
       0,
       0},
  };
  return cases;
}

std::string WithKeyFolder(std::string json) {
  const std::string marker = "@KEYS@";
  const std::string folder = dvtest::KeyPath("");
  // Each search resumes at the start of the inserted folder, so the loop ends only if the folder
  // path does not itself contain the marker. File names follow the marker directly, so the folder
  // must end with its separator.
  for (size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at)) {
    json.replace(at, marker.size(), folder);
  }
  return json;
}

// Holds no state of its own. The rows' key counts are right only if both global lists are empty
// when a row starts.
class DVSetConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(DVSetConfigTest, AppliesKeysInOrder) {
  const ConfigCase& c = GetParam();
  // A copy, taken before the first step, so the calls below cannot change it.
  SDKConfig expected = GetSDKConfig();
  c.expect(expected);
  for (const Step& step : c.steps) {
    EXPECT_EQ(step.code, DVSetConfig(U16(WithKeyFolder(step.json)).c_str())) << step.json;
  }
  EXPECT_EQ(Record(expected), Record(GetSDKConfig()));
  EXPECT_EQ(c.rsa_keys, RsaPrivateKeyList.size());
  EXPECT_EQ(c.sm9_keys, Sm9PrivateKeyList.size());
}

INSTANTIATE_TEST_SUITE_P(Table, DVSetConfigTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DVSetConfigEdgeTest, NullOrMalformedUtf16TextGivesInvalidArgument) {
  const std::string before = Record(GetSDKConfig());
  EXPECT_EQ(2, DVSetConfig(nullptr));
  // 0xD800 is the first half of a surrogate pair with no second half after it. It sits inside a
  // quoted name, so the text would be valid JSON if that one unit could be converted.
  const char16_t lone_surrogate[] = {u'{', u'"', 0xD800, u'"', u':', u'1', u'}', 0};
  EXPECT_EQ(2, DVSetConfig(lone_surrogate));
  EXPECT_EQ(before, Record(GetSDKConfig()));
}

TEST(DVSetConfigEdgeTest, DeepNestingIsRefusedWithoutCrashing) {
  // The brackets are balanced, so only the depth can be the reason for the refusal. A parser that
  // recursed for each bracket without a limit could exhaust the stack here.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(2, DVSetConfig(U16(deep).c_str()));
}

TEST(DVSetConfigEdgeTest, LoggerFileIsReopenedAtOnce) {
  dvtest::TempDir dir;
  const std::string first = dir.File("first.log");
  const std::string second = dir.File("second.log");
  ASSERT_EQ(0,
            DVSetConfig(
                U16(R"({"logger":{"logger_level":1,"logger_file":")" + first + R"("}})").c_str()));
  // An array root is refused without changing any setting, so this call only adds an error line to
  // the first log. The type 9 below does the same for the second.
  EXPECT_EQ(2, DVSetConfig(u"[]"));
  ASSERT_EQ(0, DVSetConfig(U16(R"({"logger":{"logger_file":")" + second + R"("}})").c_str()));
  EXPECT_EQ(2, DVSetConfig(u"{\"asymmetric_encryption_type\":9}"));
  const std::string first_log = dvtest::ReadFile(first);
  const std::string second_log = dvtest::ReadFile(second);
  EXPECT_NE(std::string::npos, first_log.find("[DVSetConfig]")) << first_log;
  EXPECT_NE(std::string::npos, first_log.find("Error Code: 2"));
  EXPECT_NE(std::string::npos, second_log.find("Error Code: 2")) << second_log;
  // First and last occurrence coincide, so the first log holds the error exactly once and the
  // later failure went to the second file alone.
  EXPECT_EQ(first_log.find("Error Code: 2"), first_log.rfind("Error Code: 2"));
}

TEST(DVSetConfigEdgeTest, EmptyLoggerFileSendsLaterLinesToStandardOutput) {
  ::testing::internal::CaptureStdout();
  const SDKErrorCode first =
      DVSetConfig(u"{\"logger\":{\"logger_level\":17,\"logger_file\":\"\"}}");
  const SDKErrorCode second = DVSetConfig(u"[]");
  // Ends the capture before the checks, so that their failure messages reach the console.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, first);
  EXPECT_EQ(2, second);
  EXPECT_NE(std::string::npos, out.find("[DVSetConfig]")) << out;
  EXPECT_NE(std::string::npos, out.find("Enter func successful!")) << out;
  EXPECT_NE(std::string::npos, out.find("Leave func successful!")) << out;
  EXPECT_NE(std::string::npos, out.find("Error Code: 2")) << out;
}

// One "<length>:<part>" item of a golden-key text, enciphered for the fake SM9 key `secret`
// by the fake libgm.so beside the test program; empty when the fake cannot be used.
std::string FakeSm9Item(const std::string& secret, const std::string& plain) {
  using KeyFn = void* (*)(const uint8_t*, int);
  using EncryptFn = int (*)(void*, const uint8_t*, int, uint8_t*, int*);
  void* gm = dlopen((GetCurrentModuleDirUtf8() + "libgm.so").c_str(), RTLD_NOW);
  if (!gm) return std::string();
  const auto public_key = reinterpret_cast<KeyFn>(dlsym(gm, "GetPublicKeyFromDer"));
  const auto encrypt = reinterpret_cast<EncryptFn>(dlsym(gm, "SM9Encrypt"));
  // Leaves 16 bytes beyond the plaintext for the cipher. The length passed to the fake is the
  // buffer's capacity on entry and the bytes used on return.
  std::string cipher(plain.size() + 16, '\0');
  int length = static_cast<int>(cipher.size());
  const std::string der = "FAKE-SM9-KEY:" + secret;
  void* key = public_key ? public_key(reinterpret_cast<const uint8_t*>(der.data()),
                                      static_cast<int>(der.size()))
                         : nullptr;
  // A missing symbol or a refused key ends up here as false, so one check after dlclose covers
  // every failure.
  const bool ok =
      key && encrypt &&
      encrypt(key, reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size()),
              reinterpret_cast<uint8_t*>(&cipher[0]), &length);
  dlclose(gm);
  if (!ok) return std::string();
  cipher.resize(static_cast<size_t>(length));
  const std::string part = Base64Encode(cipher);
  // The prefix counts Base64 characters, not cipher bytes: a 20-byte cipher becomes 28 characters
  // and the item starts with "28:".
  return std::to_string(part.size()) + ":" + part;
}

// SM9 keys that reach the store only through "private_keys" still open SM9 tickets: the
// configuration road installs the SM9 binding on its own.
TEST(DVSetConfigSm9Test, KeysOfTheConfigurationOpenSm9Tickets) {
  // Removes a binding that an earlier test in the same process may have left, which would let the
  // decryption succeed without the configuration's help.
  SetSm9DecryptFunction(nullptr);
  dvtest::TempDir dir;
  std::string paths;
  for (const char* secret : {"beta", "alpha"}) {  // listed as alpha, beta
    dvtest::WriteFile(dir.File(secret), std::string("FAKE-SM9-KEY:") + secret);
    paths += dir.File(secret) + ";";
  }
  const std::string json = R"({"asymmetric_encryption_type":1,"private_keys":")" + paths + "\"}";
  ASSERT_EQ(0, DVSetConfig(U16(json).c_str()));
  // Each half is enciphered for a different key, so the joined result needs both files to have
  // been loaded.
  const std::string text = FakeSm9Item("alpha", "0123") + FakeSm9Item("beta", "4567");
  // FakeSm9Item returns an empty string when the fake is unusable. Without this check that would
  // surface as a confusing decryption failure.
  ASSERT_NE(std::string::npos, text.find(':')) << "libgm.so is not beside the test program";
  std::string key;
  ASSERT_HR_OK(_DecryptGoldenKey(text, &key, kKeyTypeSm9));
  EXPECT_EQ("01234567", key);
}

}  // namespace
