#include "document/mark_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container_test_util.h"
#include "crypto/string_key_cipher.h"
#include "document/mark_json.h"
#include "document/mark_rules.h"
#include "dvsecdoc/marks.h"
#include "dvsecdoc/memory.h"
#include "fakes/fault_stream.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "support/test_support.h"

namespace {

using dvtest::MemoryStream;

// Uses the same parser as the code under test, with its depth limit. A failure is reported with
// the text but does not stop the calling test.
Json::Value J(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(dv::ParseMarkJson(text, &value)) << text;
  return value;
}

// Values are compared in this compact form, so the spacing of the literals in the tests does not
// matter.
std::string Text(const Json::Value& value) { return dv::CompactJson(value); }

// The level is 2^32 + 2 and would shrink to 2 if it passed through 32 bits anywhere. The "hostOwn"
// member, with mixed types, escapes and markup characters, stands for data that must come back
// unchanged although the checks ask nothing of it.
const char kMarkData[] = R"({
  "_mbguid": "{7E1A-MARK}",
  "_mbInfoGuid": "info-2",
  "_mbEncryptKeyPart": "00112233445566778899aabbccddeeff",
  "_curMBData": {"_status": 3, "_internalStatus": 2, "_mbInfoGuid": "info-2",
                 "_levelItem": {"_level": 4294967298, "_name": "secret"},
                 "_docName": "plan.docx", "_dateLastModified": 1700000000123,
                 "_permissionData": "{\"docrights\":[]}"},
  "_historyMBDatas": [{"_status": 1, "_internalStatus": 1, "_mbInfoGuid": "info-1"}],
  "hostOwn": {"list": [1, 2.5, "t", null, true, -7], "text": "Gr\u00fc\u00dfe <&\">"}
})";

class MarkDataTest : public testing::Test {
 protected:
  // Content is set at once because the key depends on it; a test that calls SetContent again
  // thereby changes the key.
  MarkDataTest() : handle_(kDocTypeWord) { SetContent("cipher stream bytes"); }
  // The deployment settings belong to the process, so they are reloaded in case UseSettings had
  // pointed them at a file in this test's folder.
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }

  void SetContent(const std::string& bytes) {
    handle_.SetCipherStream(MemoryStream(bytes).Get(), MemoryStream("info").Get());
  }
  // A missing attribute and an empty one both come out as empty text here.
  std::string Attribute(const char16_t* name) { return WideToUtf8(handle_.GetExtAttribute(name)); }
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  void SetAttribute(const char16_t* name, const std::string& value) {
    ASSERT_EQ(0, handle_.SetExtAttrite(name, Utf8ToWide(value).c_str()));
  }
  // Stores `bytes` as the enciphered mark data, under the current key.
  void StoreDeciphered(const std::string& bytes) {
    // The key's hex characters serve directly as key bytes; they are not decoded. Real data has a
    // Base64 layer inside the enciphered bytes as well as the one around them. This helper adds
    // only the outer one, so a caller passes Base64Encode(json) for well-formed data and anything
    // else for a broken inner layer.
    std::string key;
    ASSERT_EQ(0, GetDocMBKey(&handle_, &key));
    Bytes sealed;
    ASSERT_TRUE(EncryptByMethod(2, Bytes(key.begin(), key.end()), Bytes(bytes.begin(), bytes.end()),
                                &sealed));
    SetAttribute(kMarkDataAttribute, Base64Encode(std::string(sealed.begin(), sealed.end())));
  }
  SDKErrorCode Read(Json::Value* out) { return DVGetDocMBData(&handle_, out); }
  void UseSettings(const std::string& mark_key_constant) {
    // Starts from the existing settings so that only this one member differs. An empty argument
    // removes the member, which makes it the case of a missing constant.
    Json::Value settings = J(dvtest::ReadFile(DeploymentSettingsPath()));
    if (mark_key_constant.empty()) {
      settings.removeMember("mark_key_constant");
    } else {
      settings["mark_key_constant"] = mark_key_constant;
    }
    dvtest::WriteFile(dir_.File("deployment.json"), Text(settings));
    ReloadDeploymentSettingsFrom(dir_.File("deployment.json"));
  }

  dvtest::TempDir dir_;
  DVSecurityDocument handle_;
};

TEST_F(MarkDataTest, DocumentWithoutMarkData) {
  Json::Value out = J(R"({"kept":1})");
  // A failed read must leave the caller's value as it was, which the "kept" member shows.
  EXPECT_EQ(8, Read(&out));
  EXPECT_EQ(R"({"kept":1})", Text(out));
  char16_t* guid = nullptr;
  int64_t level = 0;
  int32_t status = 0;
  EXPECT_EQ(1, DVGetDocMBGUID(&handle_, &guid));
  EXPECT_EQ(1, DVGetDocMBLevel(&handle_, &level));
  EXPECT_EQ(1, DVGetDocMBStatus(&handle_, &status));
  // An empty status counts as missing and is not read as 0.
  SetAttribute(kMarkStatusAttribute, "");
  EXPECT_EQ(1, DVGetDocMBStatus(&handle_, &status));
}

// The handle holds no mark data, so a null output checked only after the lookup would give 8 or 1.
// Code 2 shows that the arguments come first.
TEST_F(MarkDataTest, NullArguments) {
  Json::Value out;
  std::string key;
  char16_t* guid = nullptr;
  int64_t level = 0;
  int32_t status = 0;
  EXPECT_EQ(2, DVGetDocMBData(nullptr, &out));
  EXPECT_EQ(2, DVGetDocMBData(&handle_, nullptr));
  EXPECT_EQ(2, DVUpdateDocMBData(nullptr, J(kMarkData)));
  EXPECT_EQ(2, GetDocMBKey(nullptr, &key));
  EXPECT_EQ(2, GetDocMBKey(&handle_, nullptr));
  EXPECT_EQ(2, DVGetDocMBGUID(nullptr, &guid));
  EXPECT_EQ(2, DVGetDocMBGUID(&handle_, nullptr));
  EXPECT_EQ(2, DVGetDocMBLevel(nullptr, &level));
  EXPECT_EQ(2, DVGetDocMBLevel(&handle_, nullptr));
  EXPECT_EQ(2, DVGetDocMBStatus(nullptr, &status));
  EXPECT_EQ(2, DVGetDocMBStatus(&handle_, nullptr));
}

TEST_F(MarkDataTest, WrittenDataReadsBackWithItsPlainCopies) {
  const Json::Value data = J(kMarkData);
  ASSERT_EQ(0, DVUpdateDocMBData(&handle_, data));
  Json::Value out;
  ASSERT_EQ(0, Read(&out));
  EXPECT_EQ(Text(data), Text(out));
  EXPECT_EQ("3", Attribute(kMarkStatusAttribute));
  EXPECT_EQ("4294967298", Attribute(kMarkLevelAttribute));
  EXPECT_EQ("{7E1A-MARK}", Attribute(kMarkGuidAttribute));
  EXPECT_EQ("info-2", Attribute(kMarkInfoGuidAttribute));
  // No crypt type was set before, which counts as 0, and 0 | 0x8000 is 32768.
  EXPECT_EQ("32768", Attribute(kCryptTypeAttribute));

  char16_t* guid = nullptr;
  int64_t level = 0;
  int32_t status = 0;
  ASSERT_EQ(0, DVGetDocMBGUID(&handle_, &guid));
  EXPECT_EQ(u"{7E1A-MARK}", std::u16string(guid));
  // The GUID comes back as memory that the caller owns and has to release with DVFreeWchar.
  DVFreeWchar(guid);
  ASSERT_EQ(0, DVGetDocMBLevel(&handle_, &level));
  EXPECT_EQ(4294967298, level);
  ASSERT_EQ(0, DVGetDocMBStatus(&handle_, &status));
  EXPECT_EQ(3, status);
}

TEST_F(MarkDataTest, CryptTypeGainsTheMarkBitOnce) {
  const struct {
    const char* before;  // null: missing
    const char* after;
  } kCases[] = {{nullptr, "32768"}, {"0", "32768"}, {"5", "32773"},   {"32773", "32773"},
                {"", "32768"},      {"-1", "-1"},   {"7 x", "32775"}, {"4294967301", "32773"},
                {"-7", "-7"},       {"-40000", "-40000"}};
  for (const auto& c : kCases) {
    DVSecurityDocument handle(kDocTypeWord);
    if (c.before) handle.SetExtAttrite(kCryptTypeAttribute, Utf8ToWide(c.before).c_str());
    ASSERT_EQ(0, DVUpdateDocMBData(&handle, J(kMarkData)));
    EXPECT_EQ(c.after, WideToUtf8(handle.GetExtAttribute(kCryptTypeAttribute))) << c.before;
    ASSERT_EQ(0, DVUpdateDocMBData(&handle, J(kMarkData)));
    EXPECT_EQ(c.after, WideToUtf8(handle.GetExtAttribute(kCryptTypeAttribute))) << c.before;
  }
}

TEST_F(MarkDataTest, InvalidDataWritesNothing) {
  // Each change spoils one thing in otherwise good data. The numeric cases lie just outside what
  // is stored: 2^40 does not fit the 32-bit status and 2^63 is one more than a signed 64-bit level
  // can hold. The GUID with a zero inside is built with its length, 7, because the zero would
  // otherwise end the literal.
  const struct {
    const char* what;
    std::function<void(Json::Value&)> change;
  } kCases[] = {
      {"no current item", [](Json::Value& d) { d.removeMember("_curMBData"); }},
      {"null current item", [](Json::Value& d) { d["_curMBData"] = Json::Value(); }},
      {"current item an array", [](Json::Value& d) { d["_curMBData"] = J("[{}]"); }},
      {"mark GUID a number", [](Json::Value& d) { d["_mbguid"] = 7; }},
      {"no mark GUID", [](Json::Value& d) { d.removeMember("_mbguid"); }},
      {"status as text", [](Json::Value& d) { d["_curMBData"]["_status"] = "3"; }},
      {"status with a fraction", [](Json::Value& d) { d["_curMBData"]["_status"] = 3.5; }},
      {"status beyond 32 bits",
       [](Json::Value& d) { d["_curMBData"]["_status"] = Json::Int64{1} << 40; }},
      {"info GUID null", [](Json::Value& d) { d["_curMBData"]["_mbInfoGuid"] = Json::Value(); }},
      {"mark GUID a lone surrogate", [](Json::Value& d) { d["_mbguid"] = J(R"(["\udc00"])")[0]; }},
      {"mark GUID malformed UTF-8", [](Json::Value& d) { d["_mbguid"] = "{7E1A-\xff}"; }},
      {"info GUID with a zero",
       [](Json::Value& d) { d["_curMBData"]["_mbInfoGuid"] = std::string("info\0-2", 7); }},
      {"no level item", [](Json::Value& d) { d["_curMBData"].removeMember("_levelItem"); }},
      {"level item a text", [](Json::Value& d) { d["_curMBData"]["_levelItem"] = "2"; }},
      {"level as text", [](Json::Value& d) { d["_curMBData"]["_levelItem"]["_level"] = "2"; }},
      {"level beyond 64 bits",
       [](Json::Value& d) { d["_curMBData"]["_levelItem"]["_level"] = Json::UInt64{1} << 63; }},
      {"not an object", [](Json::Value& d) { d = J("[1]"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new handle for each case, so that attributes from an earlier one cannot hide or fake a
    // write.
    DVSecurityDocument handle(kDocTypeWord);
    Json::Value data = J(kMarkData);
    c.change(data);
    EXPECT_EQ(2, DVUpdateDocMBData(&handle, data));
    // The crypt type is on the list too: a mark bit without mark data would make the content look
    // like another type. All checks therefore have to come before the first write.
    for (const char16_t* name : {kMarkDataAttribute, kMarkStatusAttribute, kMarkLevelAttribute,
                                 kMarkGuidAttribute, kMarkInfoGuidAttribute, kCryptTypeAttribute}) {
      EXPECT_EQ(u"", handle.GetExtAttribute(name)) << WideToUtf8(name);
    }
  }
}

// Ext data without a "meta" element refuses every attribute: the write's failure maps to 1.
TEST_F(MarkDataTest, RefusedAttributeWriteIsMapped) {
  ASSERT_HR_OK(handle_.GetCore()->ImportExtData(MemoryStream("<ext><other/></ext>").Get()));
  EXPECT_EQ(1, DVUpdateDocMBData(&handle_, J(kMarkData)));
  EXPECT_TRUE(Attribute(kMarkDataAttribute).empty());
}

TEST_F(MarkDataTest, IntegralRealsAndTheIntegerLevelAreStoredAsDecimals) {
  Json::Value data = J(kMarkData);
  // A real number is accepted if it has no fraction, and its attribute reads "2", not "2.0"; 3.5
  // is refused in the test above. The enciphered JSON keeps the value as the real it was.
  data["_curMBData"]["_status"] = 2.0;
  data["_curMBData"]["_levelItem"]["_level"] = 2;
  ASSERT_EQ(0, DVUpdateDocMBData(&handle_, data));
  EXPECT_EQ("2", Attribute(kMarkStatusAttribute));
  EXPECT_EQ("2", Attribute(kMarkLevelAttribute));
  Json::Value out;
  ASSERT_EQ(0, Read(&out));
  EXPECT_TRUE(out["_curMBData"]["_status"].isDouble());  // stored as given
}

TEST_F(MarkDataTest, ReEncryptedContentLeavesOnlyThePlainCopies) {
  ASSERT_EQ(0, DVUpdateDocMBData(&handle_, J(kMarkData)));
  // Replacing the streams alone does this; no attribute is touched. Code 8 is the same as for a
  // document that never had mark data, so a caller cannot tell the two apart by it.
  SetContent("content encrypted again");
  Json::Value out;
  EXPECT_EQ(8, Read(&out));
  char16_t* guid = nullptr;
  ASSERT_EQ(0, DVGetDocMBGUID(&handle_, &guid));
  EXPECT_EQ(u"{7E1A-MARK}", std::u16string(guid));
  DVFreeWchar(guid);
  int32_t status = 0;
  ASSERT_EQ(0, DVGetDocMBStatus(&handle_, &status));
  EXPECT_EQ(3, status);
}

TEST_F(MarkDataTest, KeyFollowsTheCipherStream) {
  std::string first, second, without;
  ASSERT_EQ(0, GetDocMBKey(&handle_, &first));
  EXPECT_EQ(32u, first.size());
  SetContent("other");
  ASSERT_EQ(0, GetDocMBKey(&handle_, &second));
  EXPECT_NE(first, second);
  DVSecurityDocument bare(kDocTypeWord);  // no cipher stream: the constant alone
  ASSERT_EQ(0, GetDocMBKey(&bare, &without));
  std::string constant;
  ASSERT_TRUE(GetDeploymentString("mark_key_constant", &constant));
  // Without a cipher stream the key is the MD5 hex text of the constant alone. It is still a full
  // key, and the handle can store mark data and read it back under it.
  EXPECT_EQ(StringMd5Hex32(constant), without);
  ASSERT_EQ(0, DVUpdateDocMBData(&bare, J(kMarkData)));
  Json::Value out;
  ASSERT_EQ(0, DVGetDocMBData(&bare, &out));
  EXPECT_EQ(Text(J(kMarkData)), Text(out));
}

// A cipher stream that holds content the key cannot be formed from must not give the key
// of an empty stream: data enciphered under it would not open once the content reads.
TEST_F(MarkDataTest, UnreadableCipherStreamGivesNoKey) {
  dvtest::FaultPlan unreadable;
  // The stream holds 19 bytes, so the read breaks off after the first ones have come through. The
  // other plan fails the query for the size, without which an unreadable stream might pass for an
  // empty one.
  unreadable.read_fails_at = 10;
  dvtest::FaultPlan no_size;
  no_size.stat_fails_at = 0;
  for (const dvtest::FaultPlan& plan : {unreadable, no_size}) {
    DVSecurityDocument handle(kDocTypeWord);
    handle.SetCipherStream(dvtest::FaultStream::Create("cipher stream bytes", plan).Get(),
                           MemoryStream("info").Get());
    std::string key;
    EXPECT_EQ(1, GetDocMBKey(&handle, &key));
    // The key's failure is 1 from GetDocMBKey itself but 1002 from the update. Neither the data
    // nor the mark bit may have been written by then.
    EXPECT_EQ(1002, DVUpdateDocMBData(&handle, J(kMarkData)));
    EXPECT_EQ(u"", handle.GetExtAttribute(kMarkDataAttribute));
    EXPECT_EQ(u"", handle.GetExtAttribute(kCryptTypeAttribute));
  }
  std::string constant, key;  // an empty stream is keyed like none
  ASSERT_TRUE(GetDeploymentString("mark_key_constant", &constant));
  SetContent("");
  ASSERT_EQ(0, GetDocMBKey(&handle_, &key));
  EXPECT_EQ(StringMd5Hex32(constant), key);
}

TEST_F(MarkDataTest, MissingOrMalformedKeyConstant) {
  ASSERT_EQ(0, DVUpdateDocMBData(&handle_, J(kMarkData)));
  const std::string stored = Attribute(kMarkDataAttribute);
  // The constant has to be exactly 32 lower-case hex digits. The cases are a missing one, one of
  // 31 digits, one in capitals and one that ends in a letter outside the hex range.
  for (const char* constant :
       {"", "c7d905224e538750a218949d96e9f0b", "C7D905224E538750A218949D96E9F0BE",
        "c7d905224e538750a218949d96e9f0bg"}) {
    SCOPED_TRACE(constant);
    UseSettings(constant);
    std::string key;
    EXPECT_EQ(1, GetDocMBKey(&handle_, &key));
    Json::Value out;
    // The same fault shows as three codes, depending on the call: 1 for the key, 8 for the read
    // and 1002 for the update. The read fails although the stored data was written correctly.
    EXPECT_EQ(8, Read(&out));
    DVSecurityDocument other(kDocTypeWord);
    EXPECT_EQ(1002, DVUpdateDocMBData(&other, J(kMarkData)));
    EXPECT_EQ(u"", other.GetExtAttribute(kMarkDataAttribute));
    EXPECT_EQ(u"", other.GetExtAttribute(kCryptTypeAttribute));
  }
}

TEST_F(MarkDataTest, StoredDataThatDoesNotOpen) {
  // 48 bytes make whole 16-byte blocks, so that case has to fail on the content, while 15 bytes
  // fail already on the length. Text that is not Base64 ends in the same code.
  const struct {
    const char* what;
    std::string attribute;
  } kCases[] = {
      {"not Base64", "!!!!"},
      {"Base64 of bytes no key opens", Base64Encode(std::string(48, '\x5a'))},
      {"a cut block", Base64Encode(std::string(15, '\x01'))},
  };
  for (const auto& c : kCases) {
    SetAttribute(kMarkDataAttribute, c.attribute);
    Json::Value out;
    EXPECT_EQ(8, Read(&out)) << c.what;
  }
}

// Deciphered bytes that do not encode a JSON object are what a wrong key gives when its
// padding happens to check out, so they read as data that cannot be deciphered.
TEST_F(MarkDataTest, DecipheredTextThatIsNotAnObject) {
  const std::string deep(200000, '[');
  const struct {
    const char* what;
    std::string deciphered;
    SDKErrorCode code;
  } kCases[] = {
      {"an array", Base64Encode("[1,2]"), 8},
      {"a number", Base64Encode("7"), 8},
      {"broken JSON", Base64Encode("{\"a\":"), 8},
      {"not Base64 at all", "****", 8},
      {"deep nesting", Base64Encode(deep), 8},
      {"deep nesting in an object", Base64Encode("{\"a\":" + deep), 8},
      {"an object with a comment", Base64Encode("/* c */ {\"a\":1} // end"), 0},
      {"an object up to a zero byte", Base64Encode("{\"b\":2}") + std::string(1, '\0') + "garbage",
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StoreDeciphered(c.deciphered);
    Json::Value out;
    EXPECT_EQ(c.code, Read(&out));
  }
}

// Each re-encryption keys the stored data anew; whatever the content, the stale data
// reads as data that cannot be deciphered, also when the wrong key's padding checks out.
TEST_F(MarkDataTest, StaleDataAfterRandomReEncryptionsCannotBeDeciphered) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<int> byte(0, 255);
  auto random_bytes = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    return bytes;
  };
  int wrong_answers = 0;
  SDKErrorCode wrong_code = 0;
  for (int i = 0; i < 4000; ++i) {
    SetContent(random_bytes(64));
    Json::Value data = J(kMarkData);
    data["_mbEncryptKeyPart"] = GenerateRandomHexId();
    ASSERT_EQ(0, DVUpdateDocMBData(&handle_, data));
    SetContent(random_bytes(64));
    Json::Value out;
    const SDKErrorCode code = Read(&out);
    if (code != 8) {
      ++wrong_answers;
      wrong_code = code;
    }
  }
  EXPECT_EQ(0, wrong_answers) << "last wrong answer " << wrong_code;
}

TEST_F(MarkDataTest, LargeAndDeepDataRoundTrips) {
  Json::Value data = J(kMarkData);
  // One mebibyte of text, and below it 900 nested arrays, which stay under the depth that the
  // reader refuses.
  data["big"] = std::string(1 << 20, 'x');
  std::string nested;
  for (int i = 0; i < 900; ++i) nested += "[";
  for (int i = 0; i < 900; ++i) nested += "]";
  data["nested"] = J(nested);
  ASSERT_EQ(0, DVUpdateDocMBData(&handle_, data));
  Json::Value out;
  ASSERT_EQ(0, Read(&out));
  EXPECT_EQ(Text(data), Text(out));
}

// The rules move a current item one level deeper, into the history; data nested to the
// reader's limit there must be refused rather than stored unreadable.
TEST_F(MarkDataTest, DataTooDeepToReadBackIsRefused) {
  Json::Value new_data;
  // Searches downwards for the deepest nesting that the parser still takes, so the test does not
  // depend on the limit's exact value. ParseMarkJson is called directly because J would report
  // each refused depth as a failure.
  for (int depth = 1100; depth > 0; --depth) {
    const std::string text = R"({"_mbguid":"g","_curMBData":{"_status":1,"_internalStatus":1,)"
                             R"("_mbInfoGuid":"i","_levelItem":{"_level":1},"x":)" +
                             std::string(depth, '[') + std::string(depth, ']') + "}}";
    if (dv::ParseMarkJson(text, &new_data)) break;
  }
  ASSERT_TRUE(new_data.isObject());
  Json::Value recorded;
  // In new_data the arrays lie inside two levels, the object and its current item. In the history
  // they lie inside three: the object, the list and the item. That one level more takes them past
  // the limit.
  ASSERT_EQ(0, ConstructNewMBData(new_data, Json::Value(), &recorded, true, false));
  // The update has to find this out before it stores anything, as the data could be written but
  // never read again.
  EXPECT_EQ(2, DVUpdateDocMBData(&handle_, recorded));
  EXPECT_TRUE(Attribute(kMarkDataAttribute).empty());
  EXPECT_TRUE(Attribute(kCryptTypeAttribute).empty());

  ASSERT_EQ(0, DVUpdateDocMBData(&handle_, new_data));  // at the limit itself it reads back
  Json::Value out;
  ASSERT_EQ(0, Read(&out));
  EXPECT_EQ(Text(new_data), Text(out));
}

// ---------------------------------------------------------------------------------------
// Through a real container: written by the container writer, read by its reader and by an
// independent decipherment with olefile and Python's cryptography.

TEST_F(MarkDataTest, ContainerRoundTripAndIndependentDecipherment) {
  ASSERT_TRUE(dvtest::PrepareTemplates(dir_.path()));
  auto handle = std::make_unique<DVSecurityDocument>(kDocTypeWord);
  handle->SetCipherStream(MemoryStream(dvtest::PatternBytes(5000, 3)).Get(),
                          MemoryStream("encryption info").Get());
  ASSERT_EQ(0, handle->SetGUID(u"{DOC-GUID}"));
  ASSERT_EQ(0, handle->SetTicket(kOnlineTicketName, Utf8ToWide(Base64Encode("t")).c_str()));
  ASSERT_EQ(0, handle->SetExtAttrite(kCryptTypeAttribute, u"2"));
  const Json::Value data = J(kMarkData);
  ASSERT_EQ(0, DVUpdateDocMBData(handle.get(), data));
  const std::string file = dir_.File("marked.docx");
  ASSERT_HR_OK(dvtest::ExportHandle(handle.get(), DocMedium::OfPath(Utf8ToWide(file))));
  handle.reset();

  DVSecurityDocument reopened(-1);
  DocMedium medium = DocMedium::OfPath(Utf8ToWide(file));
  ASSERT_EQ(0, reopened.Init(&medium));
  Json::Value out;
  ASSERT_EQ(0, DVGetDocMBData(&reopened, &out));
  EXPECT_EQ(Text(data), Text(out));
  int64_t level = 0;
  ASSERT_EQ(0, DVGetDocMBLevel(&reopened, &level));
  EXPECT_EQ(4294967298, level);

  const std::string stream = WideToUtf8(FindDocTypeInfo(kDocTypeWord)->content_stream_name);
  const std::string answer =
      dvtest::CommandOutput("/usr/bin/python3 " + dvtest::SourceDir() + "/tests/document/check_mark_data.py " +
                 file + " " + stream + " " + DeploymentSettingsPath());
  const Json::Value checked = J(answer);
  EXPECT_EQ(Text(data), checked["text"].asString());
  const Json::Value& meta = checked["meta"];
  EXPECT_EQ("32770", meta["cryptType"].asString());
  EXPECT_EQ("3", meta["securityMBStatus"].asString());
  EXPECT_EQ("4294967298", meta["securityMBLevel"].asString());
  EXPECT_EQ("{7E1A-MARK}", meta["securityMBGuid"].asString());
  EXPECT_EQ("info-2", meta["securityMBInfoGuid"].asString());
}

}  // namespace
