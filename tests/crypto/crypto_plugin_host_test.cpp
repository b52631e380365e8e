/*
 * Tests how crypto plug-ins are found, loaded and driven. A configuration lists dllpath values,
 * which become paths under the library's folder. The factories that load and match their identify
 * text are then asked in configuration order to create an object for a method number. A holder
 * owns that object, and the buffer, stream and by-method calls run through it. The fake plug-ins
 * log each call, so many checks compare the exact sequence. Because loading happens once, plug-ins
 * and configuration have to be in place before the first request for factories or the first Bind.
 */
#include "crypto/crypto_plugin_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/string_key_cipher.h"
#include "memory_stream.h"
#include "plugin_fixture.h"

namespace {

using dvtest::MemoryStream;
using dvtest::PluginFolder;
using dvtest::TempDir;

// An empty result means the path was refused. Otherwise backslashes become slashes, the folder is
// put in front, and ".so" is added unless the name already ends in it in either case. A bare ".so"
// has nothing before the suffix, so it still gets one. Only a component that is exactly ".." is
// refused, which is why "a..b/..c/d.." passes and ends in "d...so".
TEST(CryptoPluginPath, Table) {
  const struct {
    const char* dllpath;
    const char* path;
  } cases[] = {
      {"plugins\\alpha", "/lib/plugins/alpha.so"},
      {"plugins/alpha.so", "/lib/plugins/alpha.so"},
      {"alpha.SO", "/lib/alpha.SO"},
      {".so", "/lib/.so.so"},
      {"a.so.x", "/lib/a.so.x.so"},
      {"/etc/alpha", "/lib//etc/alpha.so"},
      {"", "/lib/.so"},
      {"\xC3\x28", ""},  // not UTF-8
      // A ".." component would lead out of the folder.
      {"../alpha", ""},
      {"plugins\\..\\..\\alpha", ""},
      {"plugins/..", ""},
      {"..", ""},
      {"a..b/..c/d..", "/lib/a..b/..c/d...so"},
      {"./alpha", "/lib/./alpha.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, CryptoPluginPath("/lib/", c.dllpath)) << c.dllpath;
  // The explicit length keeps the zero byte inside the string. A C function would stop there and
  // open a different file from the one that was checked.
  EXPECT_EQ("", CryptoPluginPath("/lib/", std::string("a\0b", 3)));
  // An overlong path is refused as a whole, not shortened.
  EXPECT_EQ("", CryptoPluginPath("/lib/", std::string(5000, 'a')));
}

class PluginHost : public PluginFolder {};

TEST_F(PluginHost, MissingConfigurationLoadsNothing) {
  EXPECT_TRUE(GetCryptoInterfaceFactories().empty());
  // Loading happens once: a configuration written later is not read.
  Install("fake_crypto_alpha");
  WriteConfig(Config({{"", "plugins/fake_crypto_alpha"}}));
  EXPECT_TRUE(GetCryptoInterfaceFactories().empty());
}

// Each configuration text, with every plug-in installed, and the count it accepts.
class PluginConfiguration : public PluginFolder,
                            public ::testing::WithParamInterface<std::pair<const char*, size_t>> {};

TEST_P(PluginConfiguration, AcceptedCount) {
  // Every plug-in is present for every row, so a count of 0 comes from the configuration text or
  // the plug-in itself. The exception is the row that names "plugins/missing".
  for (const char* name :
       {"fake_crypto_alpha", "fake_crypto_beta", "fake_crypto_null", "fake_crypto_noexport"}) {
    Install(name);
  }
  // The two odd names serve single rows: UPPER.SO shows that an upper-case suffix is not extended,
  // and .so.so, placed one level up, is the file that dllpath ".so" leads to.
  Install("fake_crypto_alpha", "UPPER.SO");
  Install("fake_crypto_beta", "../.so.so");
  WriteConfig(GetParam().first);
  EXPECT_EQ(GetParam().second, GetCryptoInterfaceFactories().size()) << GetParam().first;
}

// The top level must be an array, and entries with missing or wrongly typed fields are skipped
// without spoiling the others. The configured identify must be a case-sensitive prefix of what the
// plug-in reports: "ABCD" accepts "ABCD-alpha", while "abcd" and the longer "ABCD-alphaX" do not.
// An empty one accepts any plug-in here.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginConfiguration,
    ::testing::Values(
        std::make_pair("not json", 0),
        std::make_pair("{\"identify\":\"\",\"dllpath\":\"plugins/fake_crypto_alpha\"}", 0),
        std::make_pair(
            "[null, 5, \"x\", [], {\"identify\":1,\"dllpath\":\"plugins/fake_crypto_alpha\"},"
            "{\"dllpath\":\"plugins/fake_crypto_alpha\"},{\"identify\":\"\",\"dllpath\":7}]",
            0),
        std::make_pair(
            "// comment\n[{\"identify\":\"\",\"dllpath\":\"plugins\\\\fake_crypto_alpha\"}]", 1),
        std::make_pair("[{\"identify\":\"\",\"dllpath\":\"plugins/fake_crypto_alpha.so\"}]", 1),
        std::make_pair("[{\"identify\":\"\",\"dllpath\":\"plugins/UPPER.SO\"}]", 1),
        std::make_pair("[{\"identify\":\"\",\"dllpath\":\".so\"}]", 1),
        std::make_pair("[{\"identify\":\"\",\"dllpath\":\"plugins/missing\"}]", 0),
        std::make_pair("[{\"identify\":\"\",\"dllpath\":\"plugins/fake_crypto_null\"},"
                       "{\"identify\":\"\",\"dllpath\":\"plugins/fake_crypto_noexport\"}]",
                       0),
        std::make_pair("[{\"identify\":\"\",\"dllpath\":\"plugins/fake_crypto_alpha\"},"
                       "{\"identify\":\"\",\"dllpath\":\"plugins/fake_crypto_beta\"}]",
                       2),
        // identify prefixes: alpha reports "ABCD-alpha", beta "AB"
        std::make_pair("[{\"identify\":\"ABCD\",\"dllpath\":\"plugins/fake_crypto_alpha\"}]", 1),
        std::make_pair("[{\"identify\":\"ABCD-alpha\",\"dllpath\":\"plugins/fake_crypto_alpha\"}]",
                       1),
        std::make_pair("[{\"identify\":\"ABCD-alphaX\",\"dllpath\":\"plugins/fake_crypto_alpha\"}]",
                       0),
        std::make_pair("[{\"identify\":\"abcd\",\"dllpath\":\"plugins/fake_crypto_alpha\"}]", 0),
        std::make_pair("[{\"identify\":\"ABC\",\"dllpath\":\"plugins/fake_crypto_beta\"}]", 0)));

TEST_F(PluginHost, AbsoluteDllpathIsUnderTheFolder) {
  const std::string file = Install("fake_crypto_alpha");
  // Drops the three characters of ".so", which the host adds again. The file exists at this
  // absolute path, so an empty list shows that the path was looked up below the folder instead.
  WriteConfig(Config({{"", file.substr(0, file.size() - 3)}}));
  EXPECT_TRUE(GetCryptoInterfaceFactories().empty());
}

// A symbolic link is followed only while it stays inside the library's folder.
TEST_F(PluginHost, SymbolicLinksLeadingOutAreRefused) {
  const std::string inside = Install("fake_crypto_alpha");
  TempDir outside;
  const std::string stray = outside.path() + "/stray.so";
  // The stray file is a working plug-in, so it would load if either outward link were followed.
  // That makes the count of 1 below proof of refusal and not of a bad file.
  std::filesystem::copy_file(std::string(DV_FAKE_PLUGIN_DIR) + "/fake_crypto_beta.so", stray);
  std::filesystem::create_symlink(stray, dir_.path() + "/plugins/out.so");
  std::filesystem::create_symlink(outside.path(), dir_.path() + "/plugins/outdir");
  std::filesystem::create_symlink(inside, dir_.path() + "/plugins/in.so");
  WriteConfig(Config({{"", "plugins/out"}, {"", "plugins/outdir/stray"}, {"", "plugins/in"}}));
  ASSERT_EQ(1u, GetCryptoInterfaceFactories().size());
  EXPECT_STREQ("ABCD-alpha", GetCryptoInterfaceFactories()[0]->GetIdentify());
}

TEST_F(PluginHost, ParentComponentIsRefused) {
  Install("fake_crypto_alpha");
  // The path leads back to an installed plug-in inside the folder. It is refused all the same,
  // because the rule looks at the components and not at where they end up.
  WriteConfig(Config({{"", "plugins/../plugins/fake_crypto_alpha"}}));
  EXPECT_TRUE(GetCryptoInterfaceFactories().empty());
}

// A null identify is handled like empty text: the configured "A" is no prefix of it, the empty one
// is, so one of the two entries is accepted.
TEST_F(PluginHost, NullIdentifyMatchesOnlyEmptyText) {
  Install("fake_crypto_alpha");
  Install("fake_crypto_beta");
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeNullIdentify);
  SetBehaviour("fake_crypto_beta.so", dvtest::kFakeNullIdentify);
  WriteConfig(Config({{"A", "plugins/fake_crypto_alpha"}, {"", "plugins/fake_crypto_beta"}}));
  EXPECT_EQ(1u, GetCryptoInterfaceFactories().size());
}

// Alpha comes first in the configuration and is therefore asked first. The tests use method 7 for
// alpha, 9 for beta and 12 for a method that neither supports.
class BoundPlugins : public PluginFolder {
 protected:
  void SetUp() override {
    PluginFolder::SetUp();
    Install("fake_crypto_alpha");
    Install("fake_crypto_beta");
    WriteConfig(
        Config({{"ABCD", "plugins/fake_crypto_alpha"}, {"AB", "plugins/fake_crypto_beta"}}));
  }
  std::string Alpha() { return CallLog("fake_crypto_alpha.so"); }
  std::string Beta() { return CallLog("fake_crypto_beta.so"); }
};

// The inner scopes end the holders before the logs are read, so that Destroy is already recorded.
// The second and third arguments of Bind arrive as Control 8 and Control 10.
TEST_F(BoundPlugins, FirstSupportingFactoryWins) {
  {
    XSecDocOfDVCryptoInterface holder;
    ASSERT_TRUE(holder.Bind(7, 1, 3));
    EXPECT_EQ(7, holder.kind());
  }
  EXPECT_EQ("Supports 7\nCreate 7\nControl 8 int 1\nControl 10 int 3\nDestroy\n", Alpha());
  // Beta's log is empty, so the search stopped at alpha without even a Supports call.
  EXPECT_EQ("", Beta());
  {
    XSecDocOfDVCryptoInterface holder;
    ASSERT_TRUE(holder.Bind(9, 2, 0));
  }
  EXPECT_EQ("Supports 9\nCreate 9\nControl 8 int 2\nControl 10 int 0\nDestroy\n", Beta());
  XSecDocOfDVCryptoInterface unsupported;
  EXPECT_FALSE(unsupported.Bind(12, 1, 3));
}

// Once a factory claims the method, its failure is final. A Supports call alone would have left a
// line in beta's log.
TEST_F(BoundPlugins, NullCreateFailsWithoutAskingTheNext) {
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeCreateNull);
  XSecDocOfDVCryptoInterface holder;
  EXPECT_FALSE(holder.Bind(7, 1, 3));
  EXPECT_EQ("", Beta());
}

// Each object must be destroyed exactly once, even when a factory returns the same pointer twice.
// The second holder has to refuse it without taking ownership, or the shared object would be
// destroyed twice when the scope ends.
TEST_F(BoundPlugins, DestroyOncePerObject) {
  { XSecDocOfDVCryptoInterface unbound; }
  EXPECT_EQ(0, DestroyCount("fake_crypto_alpha.so"));
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeCreateSameObject);
  {
    XSecDocOfDVCryptoInterface first, second;
    ASSERT_TRUE(first.Bind(7, 1, 3));
    EXPECT_FALSE(second.Bind(7, 1, 3));  // the factory handed out an object already owned
    EXPECT_FALSE(first.Bind(8, 1, 3));   // bound at most once
  }
  EXPECT_EQ(1, DestroyCount("fake_crypto_alpha.so"));
}

// The object already exists when the control call fails, so the failed Bind must not leak it.
TEST_F(BoundPlugins, FailedControlStillDestroys) {
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeFailSetUsage);
  {
    XSecDocOfDVCryptoInterface holder;
    EXPECT_FALSE(holder.Bind(7, 1, 3));
  }
  EXPECT_EQ(1, DestroyCount("fake_crypto_alpha.so"));
}

TEST_F(BoundPlugins, BufferCipherCalls) {
  const Bytes key = {1, 2, 3}, iv(16, 9), input(10, 'x');
  Bytes sealed, opened;
  {
    XSecDocOfDVCryptoInterface holder;
    ASSERT_TRUE(holder.Bind(7, 1, 3));
    ASSERT_TRUE(holder.EncryptBuffer(key, iv, input, &sealed));
  }
  EXPECT_EQ(
      "Supports 7\nCreate 7\nControl 8 int 1\nControl 10 int 3\nControl 12 none\n"
      "Control 2 bytes 3\nControl 4 bytes 16\nUpdate 10\nGetOutput 10\nFinal\nDestroy\n",
      Alpha());
  EXPECT_EQ(10u, sealed.size());
  EXPECT_NE(input, sealed);
  // Decryption uses a newly bound holder, so it cannot depend on state left over from encrypting.
  XSecDocOfDVCryptoInterface holder;
  ASSERT_TRUE(holder.Bind(7, 1, 3));
  ASSERT_TRUE(holder.DecryptBuffer(key, iv, sealed, &opened));
  EXPECT_EQ(input, opened);
}

// This fake holds its output back until Final. Ten bytes go in and 16 come out, so a caller that
// collected only the Update output would return nothing. The size is 16 and not 19 because the old
// contents are replaced.
TEST_F(BoundPlugins, BufferCipherTakesFinalOutput) {
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeBufferAll);
  XSecDocOfDVCryptoInterface holder;
  ASSERT_TRUE(holder.Bind(7, 1, 3));
  Bytes output = {1, 2, 3};
  ASSERT_TRUE(holder.EncryptBuffer({1}, Bytes(16, 0), Bytes(10, 'a'), &output));
  EXPECT_EQ(16u, output.size());
  EXPECT_EQ(std::string::npos, Alpha().find("GetOutput 0"));  // no GetOutput for 0 bytes
}

TEST_F(BoundPlugins, FailingFinalFailsBufferAndStream) {
  SetBehaviour("fake_crypto_alpha.so", dvtest::kFakeFailFinal);
  XSecDocOfDVCryptoInterface holder;
  ASSERT_TRUE(holder.Bind(7, 1, 3));
  Bytes output = {1, 2, 3};
  EXPECT_FALSE(holder.EncryptBuffer({1}, Bytes(16, 0), Bytes(10, 'a'), &output));
  // The result is handed over only after Final succeeds, so the caller's three bytes are still
  // there.
  EXPECT_EQ((Bytes{1, 2, 3}), output);
  MemoryStream source(std::string(5000, 'a')), out;
  EXPECT_FALSE(CryptStreamWithInterface(holder.cryptoInterface(), &source, &out));
  EXPECT_FALSE(holder.EncryptBuffer({1}, Bytes(16, 0), Bytes(10, 'a'), &output));
}

TEST_F(BoundPlugins, StreamCipherBlocksAndTruncates) {
  XSecDocOfDVCryptoInterface holder;
  ASSERT_TRUE(holder.Bind(7, 1, 0));
  // CryptStreamWithInterface receives only the plug-in object, so the direction has to be set on
  // it beforehand.
  ASSERT_TRUE(CryptoControl(holder.cryptoInterface(), CryptoControlId::Encrypt));
  // The output starts longer than the input and must end at exactly 10000 bytes. The log shows the
  // split into blocks: 4096 + 4096 + 1808 = 10000.
  MemoryStream source(std::string(10000, 'a')), out(std::string(20000, 'z'));
  ASSERT_TRUE(CryptStreamWithInterface(holder.cryptoInterface(), &source, &out));
  EXPECT_EQ(10000u, out.data().size());
  EXPECT_EQ(1, out.commits);
  EXPECT_NE(std::string::npos,
            Alpha().find("Update 4096\nGetOutput 4096\nUpdate 4096\n"
                         "GetOutput 4096\nUpdate 1808\nGetOutput 1808\nFinal\n"));
  MemoryStream failing(std::string(100, 'a'));
  // The source must answer Stat; if that fails, the whole call fails.
  failing.fail_stat = true;
  EXPECT_FALSE(CryptStreamWithInterface(holder.cryptoInterface(), &failing, &out));
}

TEST_F(BoundPlugins, ByMethodUsesThePlugin) {
  // The zero in the middle would cut the key to one byte if it were handled as a C string. The log
  // line "Control 2 bytes 3" proves the full length arrived. The caller passes no iv, yet the
  // plug-in receives 16 bytes through Control 4.
  const Bytes key = {'k', 0, 'y'};  // plug-ins get the key bytes as they are
  Bytes sealed = {0xEE}, opened = {0xEE};
  ASSERT_TRUE(EncryptByMethod(7, key, Bytes(5, 'q'), &sealed));
  EXPECT_EQ(5u, sealed.size());  // replaced, not appended
  ASSERT_TRUE(DecryptByMethod(7, key, sealed, &opened));
  EXPECT_EQ(Bytes(5, 'q'), opened);
  EXPECT_NE(std::string::npos, Alpha().find("Control 8 int 1\nControl 10 int 3\nControl 12 none\n"
                                            "Control 2 bytes 3\nControl 4 bytes 16\n"));
  EXPECT_FALSE(DecryptByMethod(12, key, sealed, &opened));
}

}  // namespace
