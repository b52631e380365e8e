#include "devices/text_sealing.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "foundation/config.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "support/test_support.h"

namespace {

struct Pair {
  const char* name;  // the checker's name of the pair
  std::string (*seal)(const std::string&);
  std::string (*unseal)(const std::string&);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Pair& pair, std::ostream* os) { *os << pair.name; }

// The names serve as the script's argument, as the words looked for in `spoils` and as test name
// suffixes, for which GoogleTest wants letters and digits.
const Pair kPairs[] = {{"kdc", KdcSealText, KdcUnsealText}, {"ukey", UKeySealText, UKeyUnsealText}};

std::string Pattern(size_t size) { return dvtest::SteppedBytes(size, 37, 11); }

class TextSealing : public ::testing::TestWithParam<Pair> {
 protected:
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }

  // Seals or unseals `input` with tests/devices/seal_check.py (Python's cryptography).
  std::string Check(const std::string& mode, const std::string& input) {
    dvtest::WriteFile(dir_.File("in"), input);
    // Removing the old output keeps a failed run from passing off an earlier result as its own.
    std::remove(dir_.File("out").c_str());
    // The line goes through the shell. The quotes let the session id hold spaces, but it must not
    // hold a single quote itself.
    const std::string line =
        "/usr/bin/python3 " + dvtest::SourceDir() + "/tests/devices/seal_check.py " +
        GetParam().name + " " + DeploymentSettingsPath() + " '" + GetSDKConfig().crypt_session_id +
        "' " + mode + " " + dir_.File("in") + " " + dir_.File("out") + " 2>/dev/null";
    EXPECT_EQ(0, std::system(line.c_str())) << line;
    return dvtest::ReadFile(dir_.File("out"));
  }
  std::string Seal(const std::string& plain) { return GetParam().seal(plain); }
  std::string Unseal(const std::string& sealed) { return GetParam().unseal(sealed); }

  dvtest::TempDir dir_;
};

TEST_P(TextSealing, MatchesPythonCryptographyBothWays) {
  for (size_t size : {0, 1, 15, 16, 32, 48, 54, 200}) {
    const std::string plain = Pattern(size);
    const std::string ours = Seal(plain);
    ASSERT_FALSE(ours.empty()) << size;
    // Comparing the texts directly works because sealing is deterministic: the same key, IV and
    // plaintext give the same characters.
    EXPECT_EQ(Check("seal", plain), ours) << size;
    EXPECT_EQ(plain, Check("unseal", ours)) << size;
    EXPECT_EQ(plain, Unseal(Check("seal", plain))) << size;
  }
}

TEST_P(TextSealing, LinesOfSeventyTwoWithoutTrailingLineFeed) {
  const struct {
    size_t plain_size;
    // Padding always adds 1 to 16 bytes: 47 bytes become 48, or 64 characters on one line, while
    // 48 become 64, or 88 characters and one line feed, 89 in all. 200 bytes become 208, which is
    // 280 characters with three line feeds.
    size_t sealed_size;  // with the line feeds
  } cases[] = {{0, 24}, {32, 64}, {47, 64}, {48, 89}, {200, 280 + 3}};
  for (const auto& c : cases) {
    const std::string sealed = Seal(Pattern(c.plain_size));
    EXPECT_EQ(c.sealed_size, sealed.size()) << c.plain_size;
    for (size_t i = 0; i < sealed.size(); ++i) {
      // A full line takes 73 places with its line feed, so line feeds stand at 72, 145 and 218.
      EXPECT_EQ(i % 73 == 72, sealed[i] == '\n') << c.plain_size << " at " << i;
    }
    EXPECT_NE('\n', sealed.back());
  }
}

TEST_P(TextSealing, LineFeedsRemovedOrMadeCrLfStillUnseal) {
  const std::string plain = Pattern(150);
  const std::string sealed = Seal(plain);
  ASSERT_NE(std::string::npos, sealed.find('\n'));
  std::string joined, crlf;
  for (char c : sealed) {
    if (c == '\n') crlf += '\r';
    if (c != '\n') joined += c;
    crlf += c;
  }
  EXPECT_EQ(plain, Unseal(joined));
  EXPECT_EQ(plain, Unseal(crlf + "\r\n"));
}

TEST_P(TextSealing, DamagedTextsUnsealToNothing) {
  const std::string sealed = Seal("0123456789abcdef0123456789abcdef");
  // A changed character in the second of three blocks garbles the padding of the third.
  std::string garbled = sealed;
  // Character 30 holds bits of bytes 22 and 23, inside the second block's range of 16 to 31. The
  // 32 plain bytes fill two blocks, so the third is nothing but padding and damage anywhere in it
  // shows.
  garbled[30] = garbled[30] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      "",
      "\n \t",
      "!!!!",
      sealed.substr(0, sealed.size() - 4),  // 45 bytes
      Base64Encode(std::string(15, 'x')),   // shorter than a block
      garbled,
  };
  for (const std::string& text : cases) EXPECT_EQ("", Unseal(text)) << text;
}

// Each case spoils one setting of the shipped file (null: drops it); only the pairs it
// names lose their key or IV, the other one still seals.
TEST_P(TextSealing, MissingOrMalformedSettingsSealNothing) {
  // Sealed while the settings are still good, so that a failure to unseal below comes from the
  // spoiled setting.
  const std::string sealed = Seal("password");
  Json::Value shipped;
  ASSERT_TRUE(Json::Reader().parse(dvtest::ReadFile(DeploymentSettingsPath()), shipped));
  const struct {
    const char* key;
    const char* value;   // a JSON text
    const char* spoils;  // the pairs that no longer seal
  } cases[] = {
      {"kdc_seal_constant", nullptr, "kdc"},
      {"kdc_seal_constant", R"("abcde")", "kdc"},
      {"kdc_seal_constant", R"("abcdefg")", "kdc"},
      {"kdc_seal_constant", "6", "kdc"},
      {"ukey_seal_secret", nullptr, "ukey"},
      {"ukey_seal_secret", R"("012345678901234567890123456789012345678")", "ukey"},
      {"ukey_seal_secret", R"("01234567890123456789012345678901234567890")", "ukey"},
      {"ukey_seal_secret", "40", "ukey"},
      {"ukey_seal_iv", nullptr, "ukey"},
      {"ukey_seal_iv", R"("000102030405060708090a0b0c0d0e")", "ukey"},
      {"ukey_seal_iv", R"("000102030405060708090a0b0c0d0e0f10")", "ukey"},
      {"ukey_seal_iv", R"("0g0102030405060708090a0b0c0d0e0f")", "ukey"},
      {"ukey_seal_iv", "16", "ukey"},
      {"", "not json", "kdc ukey"},
  };
  for (const auto& c : cases) {
    std::string file = c.value ? c.value : "";
    // An empty key means that the value is the whole file, which spoils both pairs at once.
    // Otherwise one entry is replaced or dropped in a copy of the shipped settings.
    if (*c.key) {
      Json::Value settings = shipped;
      if (c.value) {
        ASSERT_TRUE(Json::Reader().parse(c.value, settings[c.key])) << c.value;
      } else {
        settings.removeMember(c.key);
      }
      file = Json::FastWriter().write(settings);
    }
    dvtest::WriteFile(dir_.File("deployment.json"), file);
    ReloadDeploymentSettingsFrom(dir_.File("deployment.json"));
    const bool spoiled = std::string(c.spoils).find(GetParam().name) != std::string::npos;
    const std::string what = std::string(c.key) + " " + (c.value ? c.value : "dropped");
    EXPECT_EQ(spoiled, Seal("password").empty()) << what;
    EXPECT_EQ(spoiled ? "" : "password", Unseal(sealed)) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, TextSealing, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextSealingKeys, KeysFollowTheirSources) {
  std::string constant, secret;
  ASSERT_TRUE(GetDeploymentString("kdc_seal_constant", &constant));
  ASSERT_TRUE(GetDeploymentString("ukey_seal_secret", &secret));
  const std::string session = GetSDKConfig().crypt_session_id;
  // The session id comes before the constant in the hashed text. The ukey key leaves the session
  // id out, so it stays the same when the id changes below.
  EXPECT_EQ(HexEncode(Md5OfString(session + constant)), GetKdcSealKey());
  EXPECT_EQ(HexEncode(Md5OfString(secret)), GetUKeySealKey());
  GetSDKConfig().crypt_session_id = "another session";
  EXPECT_EQ(HexEncode(Md5OfString("another session" + constant)), GetKdcSealKey());
  EXPECT_EQ(HexEncode(Md5OfString(secret)), GetUKeySealKey());
}

TEST(TextSealingKeys, SessionIdChangeTakesEffectAtTheNextCall) {
  const std::string first = GetSDKConfig().crypt_session_id;
  const std::string sealed = KdcSealText("0123456789abcdef0123456789abcdef");
  GetSDKConfig().crypt_session_id = "0000000000000000000000000000000F";
  // 32 bytes seal to 48 with no room for a check value, so only bad padding can give a wrong key
  // away.
  EXPECT_EQ("", KdcUnsealText(sealed));
  EXPECT_NE(sealed, KdcSealText("0123456789abcdef0123456789abcdef"));
  // With the old id back, the first text opens again, so the key has to follow the id as it is at
  // each call.
  GetSDKConfig().crypt_session_id = first;
  EXPECT_EQ("0123456789abcdef0123456789abcdef", KdcUnsealText(sealed));
}

TEST(TextSealingKeys, PairsAreNotInterchangeable) {
  const std::string plain = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ("", UKeyUnsealText(KdcSealText(plain)));
  EXPECT_EQ("", KdcUnsealText(UKeySealText(plain)));
}

}  // namespace
