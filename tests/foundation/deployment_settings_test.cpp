/*
 * Exercises the typed readers of the deployment settings, first on the shipped file and then on
 * temporary ones. The readers take no file argument, so each reload decides what all later calls
 * in the process see. Refused strings leave the output alone, whereas refused lists empty it.
 */
#include "foundation/deployment_settings.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(DeploymentSettingsTest, ShippedFileSitsBesideTheProgram) {
  std::string id;
  ASSERT_TRUE(GetDeploymentString("crypt_session_id", &id)) << DeploymentSettingsPath();
  EXPECT_EQ(32u, id.size());
  std::string iv;
  EXPECT_TRUE(GetDeploymentHexBytes("string_key_iv", 16, &iv));
  EXPECT_EQ(16u, iv.size());
  std::string signer;
  EXPECT_TRUE(GetDeploymentMemberString("vendor_signer_names", "kdc", &signer));
  EXPECT_EQ("Zhengzhou Xindajiean Information Technology Co.,Ltd", signer);
  // The old entry shows that a successful read replaces the list instead of appending to it.
  std::vector<std::string> hosts = {"stale"};
  EXPECT_TRUE(GetDeploymentStringList("refused_hosts", &hosts));
  EXPECT_TRUE(hosts.empty());
}

TEST(DeploymentSettingsTest, TypedAccessorsRefuseWrongValues) {
  dvtest::TempDir dir;
  const std::string path = dir.File("deployment.json");
  dvtest::WriteFile(path, R"({
    "text": "value", "number": 5, "hex": "00ff10", "odd": "abc", "nothex": "zz",
    "list": ["a", "b"], "mixed": ["a", 1], "notlist": "a",
    "vendors": {"kdc": "K", "ukey": 7}
  })");
  ReloadDeploymentSettingsFrom(path);
  std::string s = "unchanged";
  EXPECT_TRUE(GetDeploymentString("text", &s));
  EXPECT_EQ("value", s);
  s = "unchanged";
  EXPECT_FALSE(GetDeploymentString("number", &s));
  EXPECT_FALSE(GetDeploymentString("absent", &s));
  // Still the old text after both refusals, so a caller can preset a default.
  EXPECT_EQ("unchanged", s);
  EXPECT_TRUE(GetDeploymentHexBytes("hex", 3, &s));
  // The explicit length is needed because the first byte is zero and would otherwise end the text.
  EXPECT_EQ(std::string("\x00\xff\x10", 3), s);
  // Zero accepts any length; the value has three bytes, so asking for four is refused.
  EXPECT_TRUE(GetDeploymentHexBytes("hex", 0, &s));
  EXPECT_FALSE(GetDeploymentHexBytes("hex", 4, &s));
  // Three digits do not make whole bytes.
  EXPECT_FALSE(GetDeploymentHexBytes("odd", 0, &s));
  EXPECT_FALSE(GetDeploymentHexBytes("nothex", 0, &s));
  std::vector<std::string> list;
  EXPECT_TRUE(GetDeploymentStringList("list", &list));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), list);
  EXPECT_FALSE(GetDeploymentStringList("mixed", &list));
  // The valid "a" before the number is not kept.
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(GetDeploymentStringList("notlist", &list));
  // An absent list counts as success, unlike an absent string.
  EXPECT_TRUE(GetDeploymentStringList("absent", &list));
  s = "unchanged";
  EXPECT_TRUE(GetDeploymentMemberString("vendors", "kdc", &s));
  EXPECT_EQ("K", s);
  s = "unchanged";
  EXPECT_FALSE(GetDeploymentMemberString("vendors", "ukey", &s));
  EXPECT_FALSE(GetDeploymentMemberString("vendors", "absent", &s));
  // "text" exists but is a string, so it has no members to look up.
  EXPECT_FALSE(GetDeploymentMemberString("text", "kdc", &s));
  EXPECT_FALSE(GetDeploymentMemberString("absent", "kdc", &s));
  EXPECT_EQ("unchanged", s);
}

TEST(DeploymentSettingsTest, MissingOrMalformedFileGivesNoValues) {
  dvtest::TempDir dir;
  // The last two are valid JSON, but their top level is not an object.
  for (const char* content : {"", "{ not json", "[1, 2]", "\"text\""}) {
    const std::string path = dir.File("d.json");
    dvtest::WriteFile(path, content);
    ReloadDeploymentSettingsFrom(path);
    std::string s;
    EXPECT_FALSE(GetDeploymentString("crypt_session_id", &s)) << content;
  }
  ReloadDeploymentSettingsFrom(dir.File("missing.json"));
  std::string s;
  EXPECT_FALSE(GetDeploymentString("crypt_session_id", &s));
  ReloadDeploymentSettingsFrom("");
  EXPECT_TRUE(GetDeploymentString("crypt_session_id", &s));
}
