/*
 * Drives the clipboard reader of DVGetClipboardMimeDatas against an in-memory clipboard filled
 * with DES-enciphered formats. Data is reached in two steps: the private key of the request opens
 * the describe, a JSON text, and the "key" member in it opens the formats stored under a protected
 * name. GetMimeTypes and GetMimeData look at the clipboard as it is at the time of the call, while
 * GetDescribeDoc and GetDescribeApp report what such a call last learned, so the tests call one of
 * the former first. Readers in one test share the fixture's clipboard but keep their own keys and
 * describe.
 */
#include "dvsecdoc/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "document/clipboard_mime_datas.h"
#include "fakes/memory_clipboard.h"
#include "foundation/config.h"
#include "foundation/logging.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The keys that are meant to work are exactly 8 bytes long, the size of a DES key.
constexpr char kPrivateKey[] = "private!";
constexpr char kDataKey[] = "data key";
constexpr char kDescribeName[] = "Corvane Document Security Describe";
// The member "x" has no getter; its presence must not disturb the others.
constexpr char kDescribe[] = R"({"key":"data key","doc":"report.nimb","app":"writer","x":1})";

// DES-ECB under the first 8 bytes of `key`, after the complement padding: one to eight
// copies of the inverse of the last byte.
Bytes DesSeal(const std::string& key, const std::string& plain) {
  // The text must not be empty, since the padding is derived from its last byte.
  Bytes data(plain.begin(), plain.end());
  // The inverse can't equal the last byte, so the end of the text stays recognizable. "hello" ends
  // in 0x6f and gets three bytes of 0x90.
  const uint8_t pad = static_cast<uint8_t>(~data.back());
  // Pushing before testing the size adds at least one byte, so a text of 8 bytes grows to 16.
  do data.push_back(pad);
  while (data.size() % 8 != 0);
  DesRoundKeys keys;
  EXPECT_TRUE(
      desKeySchedule(reinterpret_cast<const uint8_t*>(key.data()), DesDirection::kEncrypt, &keys));
  // Enciphers in place; the last argument counts blocks of 8 bytes, not bytes.
  desEcbCrypt(keys, data.data(), data.data(), data.size() / 8);
  return data;
}

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Lets unique_ptr give the object back through the library's own release function instead of
// delete.
struct Release {
  void operator()(IDVClipboardMimeDatas* datas) const { DVReleasePointer(datas); }
};
using Datas = std::unique_ptr<IDVClipboardMimeDatas, Release>;

class ClipboardTest : public ::testing::Test {
 protected:
  Datas Make(const std::string& request) {
    IDVClipboardMimeDatas* datas = nullptr;
    // A fatal assertion can't be used in a function that returns a value, so after a failure the
    // test goes on with a null pointer.
    EXPECT_EQ(0, DVGetClipboardMimeDatas(dvtest::U16(request).c_str(), &datas)) << request;
    return Datas(datas);
  }
  // The key goes into the JSON unescaped, so it must hold no quotes or backslashes.
  Datas Make(const std::string& key, bool show_all) {
    return Make(std::string("{\"private_key\":\"") + key +
                "\",\"show_all_types\":" + (show_all ? "true}" : "false}"));
  }
  void PutDescribe(const std::string& json, const std::string& key = kPrivateKey) {
    clipboard_.Put(kDescribeName, DesSeal(key, json));
  }
  // The prefix on the name is what marks a format as protected; the reader lists and takes names
  // without it.
  void PutProtected(const std::string& name, const std::string& plain,
                    const std::string& key = kDataKey) {
    clipboard_.Put("(security of nimb)" + name, DesSeal(key, plain));
  }
  // Sends error lines to a file and returns what was written since.
  void CaptureLog() {
    GetSDKConfig().logger_file = dir_.File("log");
    GetSDKConfig().logger_level = kLogError;
    GetLogStream(true);
  }
  std::string Log() {
    // Lines still in the stream's buffer would be missing from the file read next.
    std::fflush(GetLogStream(false));
    return dvtest::ReadFile(dir_.File("log"));
  }

  dvtest::TempDir dir_;
  dvtest::MemoryClipboard clipboard_;
};

TEST_F(ClipboardTest, ListsAndDeciphersProtectedFormats) {
  PutProtected("text/plain", "hello");
  clipboard_.Put("text/html", "<b>plain</b>");
  // Put after a protected format on purpose: the describe need not come first on the clipboard.
  PutDescribe(kDescribe);
  // The size 6 keeps the two zero bytes at the end. The padding after them is 0xff twice, so they
  // must survive deciphering.
  PutProtected("PNG", std::string("\x89PNG\0\0", 6));
  const Datas datas = Make(kPrivateKey, false);
  EXPECT_EQ("", datas->GetDescribeDoc());  // nothing read before the first call
  EXPECT_EQ((std::vector<std::string>{"text/plain", "PNG"}), datas->GetMimeTypes());
  EXPECT_EQ(B("hello"), datas->GetMimeData("text/plain"));
  EXPECT_EQ(B(std::string("\x89PNG\0\0", 6)), datas->GetMimeData("PNG"));
  EXPECT_EQ(Bytes(), datas->GetMimeData("text/html"));  // only on the clipboard unprotected
  EXPECT_EQ(Bytes(), datas->GetMimeData("text/rtf"));   // protected name, not present
  EXPECT_EQ(Bytes(), datas->GetMimeData("text/unknown"));
  EXPECT_EQ(Bytes(), datas->GetMimeData(kDescribeName));  // without show_all_types
  EXPECT_EQ("report.nimb", datas->GetDescribeDoc());
  EXPECT_EQ("writer", datas->GetDescribeApp());
}

TEST_F(ClipboardTest, EveryProtectedNameInItsClipboardOrder) {
  const std::vector<std::string> names = {"Corvane Image Data",
                                          "Corvane Nimb 6.0 Format",
                                          "Corvane Nimb 9.0 Format",
                                          "Nimb Presentation 6.0 Format",
                                          "PowerPoint 14.0 Slides Package",
                                          "Corvane Nimp 10.0 Format",
                                          "Nimb Spreadsheets 6.0 Format",
                                          "XML Spreadsheet",
                                          "Nimc Internal Shape",
                                          "Corvane Auto Format",
                                          "Corvane Data Descriptor",
                                          "Corvane MAIL 6.0 Format",
                                          "Nimb Drawing Shape Format",
                                          "text/plain",
                                          "Embedded Object",
                                          "Rich Text Format",
                                          "text/rtf",
                                          "text/richtext",
                                          "text/html",
                                          "Office Drawing Shape Format",
                                          "Embed Source",
                                          "txt as html",
                                          "image/bmp",
                                          "CF_DIB",
                                          "CF_ENHMETAFILE",
                                          "CF_METAFILEPICT",
                                          "Hyperlink",
                                          "PNG",
                                          "JFIF",
                                          "GIF",
                                          "JPG",
                                          "text/uri-list",
                                          "application/x-qt-image",
                                          "msSourceUrl",
                                          "Visio 11.0 Shapes",
                                          "AutoCAD.r19",
                                          "Art::GVML ClipFormat",
                                          "Art::Table ClipFormat",
                                          "Art::Text ClipFormat",
                                          "Corvane Drag Pic Format",
                                          "Object Descriptor"};
  PutDescribe(kDescribe);
  std::vector<std::string> expected;
  // Filling the clipboard backwards makes a listing in the order of `names` fail; the clipboard's
  // order is expected.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    PutProtected(*it, "data of " + *it);
    expected.push_back(*it);
  }
  PutProtected("text/plain", "again");  // listed twice, read from the first
  expected.push_back("text/plain");
  const Datas datas = Make(kPrivateKey, false);
  EXPECT_EQ(expected, datas->GetMimeTypes());
  // For "text/plain" this also proves that the first entry wins, as the later one holds "again".
  for (const std::string& name : names) EXPECT_EQ(B("data of " + name), datas->GetMimeData(name));
}

TEST_F(ClipboardTest, NoDescribeGivesNothingAndEmptiesTheDescribe) {
  PutDescribe(kDescribe);
  PutProtected("text/plain", "hello");
  const Datas datas = Make(kPrivateKey, true);
  // The comma operator makes GetMimeTypes run first; without it no describe would have been read
  // and the document name would be empty.
  ASSERT_EQ("report.nimb", (datas->GetMimeTypes(), datas->GetDescribeDoc()));
  clipboard_.Clear();
  PutProtected("text/plain", "hello");
  // The reader has just held the right key, yet with the describe gone it must not use it for the
  // format still present.
  EXPECT_TRUE(datas->GetMimeTypes().empty());
  EXPECT_EQ(Bytes(), datas->GetMimeData("text/plain"));
  EXPECT_EQ(Bytes(), datas->GetMimeData(kDescribeName));
  EXPECT_EQ("", datas->GetDescribeDoc());
  EXPECT_EQ("", datas->GetDescribeApp());
}

TEST_F(ClipboardTest, DescribeThatIsNotJsonIsLogged) {
  CaptureLog();
  // Sealed with the right key, so deciphering succeeds and only the parsing fails. The two log
  // checks below tell these stages apart.
  PutDescribe("{\"key\": \"data key\", oops");
  PutProtected("text/plain", "hello");
  const Datas datas = Make(kPrivateKey, true);
  EXPECT_TRUE(datas->GetMimeTypes().empty());
  EXPECT_EQ(Bytes(), datas->GetMimeData("text/plain"));
  EXPECT_NE(std::string::npos, Log().find("parse json failed!"));
  EXPECT_EQ(std::string::npos, Log().find("desDecrypt failed!"));
}

// Each case fails for its own reason. The sealed describe has 64 bytes (59 of text, 5 of padding),
// so the first case has 63. The short key would match if it were filled up with zeros, which shows
// that it isn't. The oversized data has 1,048,584 bytes, still a multiple of 8, so its length
// alone passes that test.
TEST_F(ClipboardTest, DescribeThatDoesNotDecipherIsLogged) {
  const struct {
    const char* what;
    Bytes data;
    const char* private_key;
  } cases[] = {
      {"length not a multiple of 8", Bytes(DesSeal(kPrivateKey, kDescribe).size() - 1, 7),
       kPrivateKey},
      {"private key shorter than 8 bytes", DesSeal(std::string("short\0\0\0", 8), kDescribe),
       "short"},
      {"wrong key, so wrong padding", DesSeal("another!", kDescribe), kPrivateKey},
      {"larger than a describe can be", Bytes((1 << 20) + 8, 0), kPrivateKey},
  };
  for (const auto& c : cases) {
    CaptureLog();
    clipboard_.Clear();
    clipboard_.Put(kDescribeName, c.data);
    PutProtected("text/plain", "hello");
    const Datas datas = Make(c.private_key, true);
    EXPECT_TRUE(datas->GetMimeTypes().empty()) << c.what;
    EXPECT_EQ(Bytes(), datas->GetMimeData("text/plain")) << c.what;
    EXPECT_NE(std::string::npos, Log().find("desDecrypt failed!")) << c.what;
  }
}

// Empty describe data is no error: the formats are listed, but with no key learned their data
// comes back empty.
TEST_F(ClipboardTest, EmptyDescribePassesWithEmptyKeys) {
  clipboard_.Put(kDescribeName, Bytes());
  PutProtected("text/plain", "hello");
  const Datas datas = Make(kPrivateKey, false);
  EXPECT_EQ(std::vector<std::string>{"text/plain"}, datas->GetMimeTypes());
  EXPECT_EQ(Bytes(), datas->GetMimeData("text/plain"));
}

// Empty describe data keeps the describe read before, key included; a clipboard without
// a describe forgets all of it, its text as well, so a later empty describe offers none.
TEST_F(ClipboardTest, EmptyDescribeKeepsOnlyWhatIsStillKnown) {
  PutDescribe(kDescribe);
  const Datas datas = Make(kPrivateKey, true);
  // GetMimeData reads the describe by itself; no earlier GetMimeTypes is needed.
  ASSERT_EQ(B(kDescribe), datas->GetMimeData(kDescribeName));

  clipboard_.Clear();
  clipboard_.Put(kDescribeName, Bytes());
  PutProtected("GIF", "kept key");
  EXPECT_EQ(B("kept key"), datas->GetMimeData("GIF"));
  // The clipboard's describe is empty now, so this text can only be the one remembered.
  EXPECT_EQ(B(kDescribe), datas->GetMimeData(kDescribeName));
  EXPECT_EQ("report.nimb", datas->GetDescribeDoc());

  clipboard_.Clear();
  PutProtected("GIF", "kept key");
  // This call matters beyond its check: it makes the reader see a clipboard without a describe,
  // which is when it forgets the old one. Skipping it would leave the key in place for the steps
  // below.
  EXPECT_TRUE(datas->GetMimeTypes().empty());
  clipboard_.Put(kDescribeName, Bytes());
  // The describe is listed first although it was put after "GIF".
  EXPECT_EQ((std::vector<std::string>{kDescribeName, "GIF"}), datas->GetMimeTypes());
  EXPECT_EQ(Bytes(), datas->GetMimeData(kDescribeName));
  EXPECT_EQ(Bytes(), datas->GetMimeData("GIF"));
  EXPECT_EQ("", datas->GetDescribeDoc());
}

// The describe text ends at its first zero byte: 59 + 15 = 74 bytes are sealed, and the first 59
// come back.
TEST_F(ClipboardTest, ShowAllTypesOffersTheDescribeText) {
  PutDescribe(std::string(kDescribe) + std::string("\0trailing bytes", 15));
  const Datas datas = Make(kPrivateKey, true);
  EXPECT_EQ(std::vector<std::string>{kDescribeName}, datas->GetMimeTypes());
  EXPECT_EQ(B(kDescribe), datas->GetMimeData(kDescribeName));
}

TEST_F(ClipboardTest, MembersOfOtherTypesStayEmpty) {
  const char* describes[] = {R"({"key": 5, "doc": ["report"], "app": null})", "[1, 2]",
                             "\"just a text\"", "/* comment */ {}"};
  for (const char* describe : describes) {
    clipboard_.Clear();
    PutDescribe(describe);
    PutProtected("text/plain", "hello");
    const Datas datas = Make(kPrivateKey, false);
    // A describe that fails to parse would give an empty list, so this shows that all four texts
    // are accepted, the one with a comment included. They just yield no key and no names.
    EXPECT_EQ(std::vector<std::string>{"text/plain"}, datas->GetMimeTypes()) << describe;
    EXPECT_EQ(Bytes(), datas->GetMimeData("text/plain")) << describe;
    EXPECT_EQ("", datas->GetDescribeDoc()) << describe;
    EXPECT_EQ("", datas->GetDescribeApp()) << describe;
  }
}

TEST_F(ClipboardTest, ReadersWithOtherKeysDecipherForThemselves) {
  PutDescribe(kDescribe);
  PutProtected("text/plain", "hello");
  const Datas right = Make(kPrivateKey, false);
  const Datas wrong = Make("another!", false);
  EXPECT_EQ(B("hello"), right->GetMimeData("text/plain"));
  EXPECT_EQ(Bytes(), wrong->GetMimeData("text/plain"));
  // Asked again after the other reader failed, to show that the failure left this reader's key
  // alone.
  EXPECT_EQ(B("hello"), right->GetMimeData("text/plain"));
}

// A reader must not take another reader's describe for its own: here the second
// clipboard's describe is only for the second reader's key.
TEST_F(ClipboardTest, DescribeReadByAnotherReaderIsNotTakenAsOwn) {
  PutDescribe(kDescribe);
  PutProtected("text/plain", "first");
  const Datas first = Make(kPrivateKey, false);
  ASSERT_EQ(B("first"), first->GetMimeData("text/plain"));

  clipboard_.Clear();
  PutDescribe(R"({"key":"other ky","doc":"secret.nimb"})", "another!");
  PutProtected("text/plain", "second", "other ky");
  const Datas second = Make("another!", false);
  // The second reader goes first so that the latest successful reading of this clipboard belongs
  // to another key.
  ASSERT_EQ(B("second"), second->GetMimeData("text/plain"));
  EXPECT_EQ(Bytes(), first->GetMimeData("text/plain"));
  // Neither the other reader's "secret.nimb" nor the earlier "report.nimb" may appear.
  EXPECT_EQ("", first->GetDescribeDoc());
}

TEST_F(ClipboardTest, FollowsClipboardChanges) {
  PutDescribe(kDescribe);
  PutProtected("text/plain", "one");
  const Datas datas = Make(kPrivateKey, false);
  ASSERT_EQ(B("one"), datas->GetMimeData("text/plain"));
  clipboard_.Clear();
  PutDescribe(R"({"key":"new keys","doc":"next.nimb","app":"sheet"})");
  // Sealed with the new data key, so a reader that held on to the old one would fail here.
  PutProtected("GIF", "two", "new keys");
  EXPECT_EQ(std::vector<std::string>{"GIF"}, datas->GetMimeTypes());
  EXPECT_EQ(B("two"), datas->GetMimeData("GIF"));
  EXPECT_EQ("next.nimb", datas->GetDescribeDoc());
  EXPECT_EQ("sheet", datas->GetDescribeApp());
}

TEST_F(ClipboardTest, FailingOrThrowingClipboardGivesEmptyAnswers) {
  using Fault = dvtest::MemoryClipboard::Fault;
  PutDescribe(kDescribe);
  PutProtected("text/plain", "hello");
  const Datas datas = Make(kPrivateKey, false);
  // Proves that the setup works, so the empty answers below come from the faults.
  ASSERT_EQ(B("hello"), datas->GetMimeData("text/plain"));
  for (Fault fault : {Fault::kFail, Fault::kThrow}) {
    clipboard_.set_read_fault(fault);
    EXPECT_TRUE(datas->GetMimeTypes().empty());
    EXPECT_EQ(Bytes(), datas->GetMimeData("text/plain"));
    // Cleared before the next fault is set, so that reading and listing are each tested alone. An
    // exception from the clipboard must not leave the reader's methods.
    clipboard_.set_read_fault(Fault::kNone);
    clipboard_.set_list_fault(fault);
    EXPECT_TRUE(datas->GetMimeTypes().empty());
    EXPECT_EQ(Bytes(), datas->GetMimeData("text/plain"));
    clipboard_.set_list_fault(Fault::kNone);
  }
}

TEST_F(ClipboardTest, DefaultClipboardHoldsNothing) {
  // Null puts the library's default clipboard in place of the fixture's.
  DVSetClipboard(nullptr);
  const Datas datas = Make(kPrivateKey, true);
  EXPECT_TRUE(datas->GetMimeTypes().empty());
  EXPECT_EQ(Bytes(), datas->GetMimeData(kDescribeName));
}

// DesSeal relies on the project's own DES code; a describe enciphered by openssl checks the reader
// against an independent implementation.
TEST_F(ClipboardTest, DescribeEncipheredByOpenSsl) {
  // The complement padding is added here; openssl enciphers without its own.
  std::string padded = kDescribe;
  // The describe ends in "}" (0x7d), so five bytes of 0x82 bring its 59 bytes to 64.
  do padded.push_back(static_cast<char>(~'}'));
  while (padded.size() % 8 != 0);
  dvtest::WriteFile(dir_.File("in"), padded);
  // Single DES is in OpenSSL's legacy provider, which has to be loaded by name, and naming it
  // means the default one must be named too. Without -nopad, openssl would add a block of its own
  // padding.
  const std::string command = "openssl enc -des-ecb -provider legacy -provider default -nopad -K " +
                              std::string("7072697661746521") + " -in " + dir_.File("in") +
                              " -out " + dir_.File("out") +
                              " 2>/dev/null";  // the key is "private!"
  // Fatal, because without the output file the checks below would say nothing about the reader.
  ASSERT_EQ(0, std::system(command.c_str()));
  clipboard_.Put(kDescribeName, dvtest::ReadFile(dir_.File("out")));
  PutProtected("text/plain", "hello");
  const Datas datas = Make(kPrivateKey, false);
  EXPECT_EQ(B("hello"), datas->GetMimeData("text/plain"));
  EXPECT_EQ("report.nimb", datas->GetDescribeDoc());
}

TEST_F(ClipboardTest, RequestsThatAreNotObjectsAreRefused) {
  // A marker that is never dereferenced; it shows at the end that refused requests don't write to
  // the output pointer.
  IDVClipboardMimeDatas* const kept = reinterpret_cast<IDVClipboardMimeDatas*>(0x1);
  IDVClipboardMimeDatas* datas = kept;
  EXPECT_EQ(2, DVGetClipboardMimeDatas(nullptr, &datas));
  EXPECT_EQ(2, DVGetClipboardMimeDatas(u"{}", nullptr));
  for (const char* request : {"", "nonsense", "[]", "5", "\"text\"", "{\"private_key\":"}) {
    EXPECT_EQ(2, DVGetClipboardMimeDatas(dvtest::U16(request).c_str(), &datas)) << request;
  }
  EXPECT_EQ(kept, datas);
  // Releasing a null pointer must be harmless; the cast gives the null its type.
  DVReleasePointer(static_cast<IDVClipboardMimeDatas*>(nullptr));
}

TEST_F(ClipboardTest, RequestMembersOfOtherTypesAreIgnored) {
  PutDescribe(kDescribe);
  PutProtected("text/plain", "hello");
  // The number has eight digits and would make a key of valid length if it were turned into text.
  const Datas datas = Make(R"({"private_key": 12345678, "show_all_types": "yes"})");
  EXPECT_TRUE(datas->GetMimeTypes().empty());  // no key: the describe does not decipher
  const Datas keyed = Make(R"({"private_key": "private!", "show_all_types": 1})");
  // The number 1 doesn't count as true, or the describe's name would be listed as well.
  EXPECT_EQ(std::vector<std::string>{"text/plain"}, keyed->GetMimeTypes());
}

}  // namespace
