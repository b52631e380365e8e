/*
 * Checks the system queries: choosing a network hardware address, finding the module's folder and
 * file name, handing out fixed GUID texts, and parsing XML from memory. The address choice is
 * tested on hand-made interface lists, and the live query only for the shape of its text, since
 * that depends on the machine. The path tests compare the folder, the file name and their UTF-8
 * and UTF-16 forms with one another.
 */
#include "foundation/system_info.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "foundation/conversions.h"
#include "platform/bstr.h"

namespace {

dv::NetworkInterface Iface(const char* name, unsigned index, bool loopback, bool ipv4,
                           std::vector<uint8_t> mac) {
  dv::NetworkInterface entry;
  entry.name = name;
  entry.index = index;
  entry.loopback = loopback;
  entry.has_ipv4 = ipv4;
  entry.hardware_address = std::move(mac);
  return entry;
}

}  // namespace

TEST(MacAddressTest, ChoosesFirstNonLoopbackIpv4InterfaceWithHardwareAddress) {
  const std::vector<uint8_t> mac1 = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const std::vector<uint8_t> mac2 = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
  struct Case {
    std::vector<dv::NetworkInterface> list;
    std::string expected;
  };
  // An entry must pass three tests at once. In the first list loopback is skipped, in the second
  // eth0 lacks IPv4, and in the third tun0 has no hardware address. In the fourth nothing
  // qualifies, although lo carries a full address, so the text is empty.
  const Case cases[] = {
      {{Iface("lo", 1, true, true, {0, 0, 0, 0, 0, 0}), Iface("eth0", 2, false, true, mac1)},
       "00-1A-2B-3C-4D-5E"},
      {{Iface("eth0", 2, false, false, mac1), Iface("eth1", 3, false, true, mac2)},
       "DE-AD-BE-EF-00-01"},
      {{Iface("tun0", 2, false, true, {}), Iface("eth1", 3, false, true, mac2)},
       "DE-AD-BE-EF-00-01"},
      {{Iface("tun0", 2, false, true, {}), Iface("lo", 1, true, true, mac1)}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ChooseMacAddress(c.list));
}

TEST(MacAddressTest, LiveListGivesTextOfTheExpectedShape) {
  const std::string mac = GetMacAddress();
  // A machine without a suitable interface is a valid setup, so the test is skipped instead of
  // failing.
  if (mac.empty()) GTEST_SKIP() << "no interface with IPv4 and a hardware address";
  ASSERT_NE("-", mac);
  EXPECT_EQ(2u, mac.find('-'));
  EXPECT_EQ(std::string::npos, mac.find_first_not_of("0123456789ABCDEF-"));
}

TEST(ModulePathTest, FolderEndsWithSlashAndHoldsTheFile) {
  const std::string dir = GetCurrentModuleDirUtf8();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ('/', dir.front());
  EXPECT_EQ('/', dir.back());
  char16_t buffer[4096];
  const uint32_t n = SecSDK_GetCurrentModuleFileName(buffer, 4096);
  // The returned count leaves out the terminator, so it serves directly as the string length.
  const std::string file = WideToUtf8(std::u16string(buffer, n));
  EXPECT_EQ(0u, file.find(dir));
  // No slash after the folder part means the folder is the file's direct parent, not one further
  // up.
  EXPECT_EQ(std::string::npos, file.find('/', dir.size()));
  EXPECT_EQ(Utf8ToWide(dir), GetCurrentModuleDir());
}

TEST(ModulePathTest, FileNameIsCutToTheBuffer) {
  // Filled with ones so that a zero in the last place must have been written by the call. Five
  // units hold four characters and the terminator.
  char16_t small[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(4u, SecSDK_GetCurrentModuleFileName(small, 5));
  EXPECT_EQ(0, small[4]);
  EXPECT_EQ(0u, SecSDK_GetCurrentModuleFileName(nullptr, 5));
  EXPECT_EQ(0u, SecSDK_GetCurrentModuleFileName(small, 0));
}

TEST(TransformGuidTest, Texts) {
  dv::ScopedBstr personal, online, enterprise;
  ASSERT_EQ(S_OK, GetPersonalOSDGuid(personal.Put()));
  ASSERT_EQ(S_OK, GetNimbOnlineTransGuid(online.Put()));
  ASSERT_EQ(S_OK, GetEnterpriseOSDGuid(enterprise.Put()));
  EXPECT_EQ(u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}", personal.Str());
  // The two calls share one text, while the enterprise text differs.
  EXPECT_EQ(personal.Str(), online.Str());
  EXPECT_EQ(u"{ED1FA402-65C7-4B5E-99E4-41C5BC3FD077}", enterprise.Str());
  EXPECT_NE(personal.Get(), online.Get());  // each call hands out its own copy
  EXPECT_EQ(S_OK, GetPersonalOSDGuid(nullptr));
}

TEST(ParseXmlBufferTest, GoodAndBadDocuments) {
  TiXmlDocument good;
  EXPECT_TRUE(ParseXmlBuffer(&good, "<root><meta a=\"1\"/></root>", TIXML_ENCODING_UTF8));
  ASSERT_NE(nullptr, good.RootElement());
  EXPECT_STREQ("root", good.RootElement()->Value());
  TiXmlDocument bad;
  // The meta element is never closed, so the end tag of root does not match.
  EXPECT_FALSE(ParseXmlBuffer(&bad, "<root><meta></root>", TIXML_ENCODING_UTF8));
  TiXmlDocument empty;
  EXPECT_FALSE(ParseXmlBuffer(&empty, "", TIXML_ENCODING_UTF8));
  EXPECT_FALSE(ParseXmlBuffer(&empty, nullptr, TIXML_ENCODING_UTF8));
}
