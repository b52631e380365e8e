#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <memory>
#include <string>

#include "container/container_checks.h"
#include "container/container_writer.h"
#include "document/mark_data.h"
#include "dvsecdoc/outward.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "foundation/lock_bytes.h"
#include "foundation/system_info.h"
#include "pipeline_fixture.h"

namespace {

using dv::ComPtr;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::StreamBytes;
using dvtest::U16;

// Has to equal the GUID that the fixture's Create gives a handle, because tests compare it with
// the GUID of handles on which they never set one.
constexpr char16_t kGuid[] = u"{11111111-2222-3333-4444-555555555555}";

// Security tickets and outward information are both looked up under this name.
std::u16string OnlineName() {
  dv::ScopedBstr name;
  GetNimbOnlineTransGuid(name.Put());
  return name.Str();
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// What a handle shows of the parts that creation changes.
struct HandleState {
  std::string key;
  std::string plain;
  bool outward = false;
  bool has_ticket = false;
  std::string crypt_type;
  std::string crypt_type_of_outward;
  IStream* cipher = nullptr;  // compared as an identity only
};

class OutwardDocuments : public dvtest::PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    UseCryptType(0);
    GetSDKConfig().crypt_type_of_outward = 0;
  }

  static SDKErrorCode MakeOutward(DVSecurityDocument* handle, const std::string& args) {
    // The temporary UTF-16 string lives until the end of the full expression, so the pointer stays
    // valid throughout the call.
    return DVCreateOutwardDocument(handle, U16(args).c_str());
  }
  static SDKErrorCode Check(DVSecurityDocument* handle, const std::string& args) {
    return DVCheckOutwardDocument(handle, U16(args).c_str());
  }

  static bool HasSecurityTicket(DVSecurityDocument* handle) {
    ComPtr<IStream> ticket;
    return SUCCEEDED(handle->GetCore()->GetSecurityTicket(OnlineName().c_str(), ticket.Put())) &&
           ticket;
  }

  static HandleState State(DVSecurityDocument* handle) {
    HandleState state;
    state.key = Text(handle->SecretKey());
    state.plain = Plain(handle);
    state.outward = handle->GetCore()->IsOutward();
    state.has_ticket = HasSecurityTicket(handle);
    state.crypt_type = Meta(handle, u"cryptType");
    state.crypt_type_of_outward = Meta(handle, u"cryptTypeOfOutward");
    ComPtr<IStream> cipher;
    handle->GetCipherStream(cipher.Put(), nullptr);
    // The reference is released when cipher goes out of scope, so the stored pointer may only be
    // compared and not used.
    state.cipher = cipher.Get();
    return state;
  }

  static void ExpectSameState(const HandleState& before, DVSecurityDocument* handle) {
    const HandleState now = State(handle);
    EXPECT_EQ(before.key, now.key);
    EXPECT_EQ(before.plain, now.plain);
    EXPECT_EQ(before.outward, now.outward);
    EXPECT_EQ(before.has_ticket, now.has_ticket);
    EXPECT_EQ(before.crypt_type, now.crypt_type);
    // The same pointer means that the handle holds its original cipher stream again, not a new one
    // with equal content.
    EXPECT_EQ(before.cipher, now.cipher);
    // An attribute cannot be removed: one that was absent may now be empty.
    if (before.crypt_type_of_outward == "<absent>") {
      EXPECT_TRUE(now.crypt_type_of_outward == "<absent>" || now.crypt_type_of_outward.empty());
    } else {
      EXPECT_EQ(before.crypt_type_of_outward, now.crypt_type_of_outward);
    }
  }

  // Exports the handle to a file and opens it again, without GUID or key.
  std::unique_ptr<DVSecurityDocument> ExportAndReopen(DVSecurityDocument* handle,
                                                      const std::string& name) {
    const std::string file = dir_.File(name);
    EXPECT_EQ(0, _exportDocument(handle, DocMedium::OfPath(Utf8ToWide(file))));
    auto reopened = std::make_unique<DVSecurityDocument>(-1);
    DocMedium medium = DocMedium::OfPath(Utf8ToWide(file));
    EXPECT_EQ(0, reopened->Init(&medium));
    return reopened;
  }

  Json::Value IndependentCheck(const std::string& name, const std::string& secret) {
    return ParseJson(dvtest::CommandOutput("/usr/bin/python3 " + dvtest::SourceDir() +
                                "/tests/document/check_outward.py " + dir_.File(name) + " " +
                                DeploymentSettingsPath() + " '" + secret + "'"));
  }
};

// Each type and each cipher of the detail: made from an open protected document, written
// to a file, read by an independent reader, reopened and checked back to the plaintext.
TEST_F(OutwardDocuments, RoundTripThroughAFile) {
  // The secret is the password handed to the Python reader. It is empty for type 2, where the
  // detail's key comes from the GUID, and the watermark of type 4 is expected to be dropped.
  const struct {
    std::string args;
    std::string secret;
    int expected_mode;
    const char* watermark;
  } cases[] = {
      {R"({"type":2,"watermark":"Confidential"})", "", 0, "Confidential"},
      {R"({"type":3,"password":"pass word","watermark":"For ACME"})", "pass word", 1, "For ACME"},
      {R"({"type":4,"password":"only a password","watermark":"dropped"})", "only a password", 1,
       ""},
  };
  const std::string plain = PatternBytes(9000, 5);
  for (int32_t outward_type : {0, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args + " crypt type of outward " + std::to_string(outward_type));
      // Has to be set before the document is made outward, because creation reads the setting and
      // records it in the cryptTypeOfOutward attribute.
      GetSDKConfig().crypt_type_of_outward = outward_type;
      auto handle = Create(plain);
      ASSERT_TRUE(handle);
      const std::string old_key = Text(handle->SecretKey());
      ASSERT_EQ(0, MakeOutward(handle.get(), c.args));
      EXPECT_TRUE(handle->GetCore()->IsOutward());
      EXPECT_FALSE(HasSecurityTicket(handle.get()));
      // The content is enciphered again under a new key, so the key used before creation is not
      // the one that the outward file hands out.
      EXPECT_NE(old_key, Text(handle->SecretKey()));
      // The document's own crypt type stays as it was; the cipher chosen for outward use goes into
      // a separate attribute.
      EXPECT_EQ("0", Meta(handle.get(), u"cryptType"));
      EXPECT_EQ(std::to_string(outward_type), Meta(handle.get(), u"cryptTypeOfOutward"));
      EXPECT_EQ(plain, Plain(handle.get()));

      auto reopened = ExportAndReopen(handle.get(), "outward.doc");
      const Json::Value checked = IndependentCheck("outward.doc", c.secret);
      EXPECT_EQ(c.expected_mode, checked["mode"].asInt());
      EXPECT_EQ(c.watermark, checked["watermark"].asString());
      EXPECT_EQ("NimbOutwardTicket", checked["ticket_name"].asString());
      EXPECT_EQ(outward_type == 0 ? "aes" : "sm4", checked["cipher"].asString());
      EXPECT_EQ(WideToUtf8(kGuid) + "," + Text(handle->CipherSignature()) + "," +
                    Text(handle->SecretKey()),
                checked["text"].asString());

      ASSERT_TRUE(reopened->GetCore()->IsOutward());
      // An outward document can be recognised before any password is given, but it has neither
      // GUID nor key until the check takes them out of the detail.
      EXPECT_EQ("", Text(reopened->GUID()));
      EXPECT_EQ("<null>", Text(reopened->SecretKey()));
      ASSERT_EQ(0, Check(reopened.get(), c.args));
      EXPECT_EQ(WideToUtf8(kGuid), Text(reopened->GUID()));
      EXPECT_EQ(Text(handle->SecretKey()), Text(reopened->SecretKey()));
      EXPECT_EQ(plain, Plain(reopened.get()));
    }
  }
}

TEST_F(OutwardDocuments, StoredModeNotTheCallersTypeChoosesTheKey) {
  auto handle = Create("three");
  ASSERT_TRUE(handle);
  ASSERT_EQ(0, MakeOutward(handle.get(), R"({"type":3,"password":"pw","watermark":"w"})"));
  auto reopened = ExportAndReopen(handle.get(), "three.doc");
  EXPECT_EQ(2, Check(reopened.get(), R"({"type":4})"));  // breaks its own rule
  // The document was made with type 3 and is opened with type 4. Both store mode 1, so the
  // password alone decides. The call before it fails while the arguments are parsed, since type 4
  // needs a password.
  ASSERT_EQ(0, Check(reopened.get(), R"({"type":4,"password":"pw"})"));
  EXPECT_EQ("three", Plain(reopened.get()));

  auto watermarked = Create("two");
  ASSERT_TRUE(watermarked);
  ASSERT_EQ(0, MakeOutward(watermarked.get(), R"({"type":2,"watermark":"w"})"));
  auto reopened_two = ExportAndReopen(watermarked.get(), "two.doc");
  // The watermark only has to be present to satisfy the rule for type 2; it is not compared with
  // the stored one.
  ASSERT_EQ(0, Check(reopened_two.get(), R"({"type":2,"watermark":"anything"})"));
  EXPECT_EQ("two", Plain(reopened_two.get()));
}

TEST_F(OutwardDocuments, CheckingTheHandleThatMadeIt) {
  auto handle = Create("same handle");
  ASSERT_TRUE(handle);
  ASSERT_EQ(0, MakeOutward(handle.get(), R"({"type":4,"password":"pw"})"));
  const std::string key = Text(handle->SecretKey());
  // Overwrites the key so that the right one can only come back out of the stored detail.
  handle->SetSecretKey(u"forgotten");
  ASSERT_EQ(0, Check(handle.get(), R"({"type":4,"password":"pw"})"));
  EXPECT_EQ(key, Text(handle->SecretKey()));
  EXPECT_EQ("same handle", Plain(handle.get()));
  // The handle still holds the ticket texts it was opened with; checking must not write
  // them back into the outward document.
  EXPECT_FALSE(HasSecurityTicket(handle.get()));
}

TEST_F(OutwardDocuments, WrongPasswordLeavesTheHandleAsItWas) {
  auto handle = Create("secret content");
  ASSERT_TRUE(handle);
  ASSERT_EQ(0, MakeOutward(handle.get(), R"({"type":4,"password":"right"})"));
  auto reopened = ExportAndReopen(handle.get(), "pw.doc");
  reopened->SetSecretKey(u"stale");
  // Compared with "right", these differ completely, in one letter's case, or by a missing last
  // letter. Both password types are covered.
  for (const char* args : {R"({"type":4,"password":"wrong"})", R"({"type":4,"password":"Right"})",
                           R"({"type":3,"password":"righ","watermark":"w"})"}) {
    EXPECT_EQ(2, Check(reopened.get(), args)) << args;
    EXPECT_EQ("", Text(reopened->GUID()));
    EXPECT_EQ("stale", Text(reopened->SecretKey()));
  }
  // The watermark rule alone opens nothing of a password document.
  EXPECT_EQ(2, Check(reopened.get(), R"({"type":2,"watermark":"w"})"));
  EXPECT_EQ("stale", Text(reopened->SecretKey()));
}

TEST_F(OutwardDocuments, DocumentThatIsNotOutward) {
  auto handle = Create("ordinary");
  ASSERT_TRUE(handle);
  const std::string key = Text(handle->SecretKey());
  // The arguments are valid, so the answer is 2000 for a document without outward information and
  // not 2 for bad arguments.
  EXPECT_EQ(2000, Check(handle.get(), R"({"type":4,"password":"pw"})"));
  EXPECT_EQ(key, Text(handle->SecretKey()));
  EXPECT_EQ(WideToUtf8(kGuid), Text(handle->GUID()));
}

TEST_F(OutwardDocuments, NullArguments) {
  auto handle = Create("x");
  ASSERT_TRUE(handle);
  const std::u16string args = u"{\"type\":4,\"password\":\"pw\"}";
  EXPECT_EQ(2, DVCreateOutwardDocument(nullptr, args.c_str()));
  EXPECT_EQ(2, DVCreateOutwardDocument(handle.get(), nullptr));
  EXPECT_EQ(2, DVCheckOutwardDocument(nullptr, args.c_str()));
  EXPECT_EQ(2, DVCheckOutwardDocument(handle.get(), nullptr));
  EXPECT_FALSE(handle->GetCore()->IsOutward());
}

TEST_F(OutwardDocuments, BadArgumentsChangeNothing) {
  auto handle = Create("kept");
  ASSERT_TRUE(handle);
  const HandleState before = State(handle.get());
  for (const char* args : {R"({"type":2})", R"({"type":5,"password":"p"})", "[4]", "{", ""}) {
    EXPECT_EQ(2, MakeOutward(handle.get(), args)) << args;
  }
  ExpectSameState(before, handle.get());
}

// The handle has not been given its key: creation fails in the decryption, before the
// tickets are touched.
TEST_F(OutwardDocuments, DocumentWithoutItsKey) {
  auto handle = Create("locked");
  ASSERT_TRUE(handle);
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  ASSERT_EQ(0, _exportDocument(handle.get(), DocMedium::OfStorage(memory.storage.Get())));
  auto reopened = Reopen(DocMedium::OfStorage(memory.storage.Get()), nullptr);
  // Confirms that the ticket survived the export, otherwise finding it after the failed call would
  // prove nothing.
  ASSERT_TRUE(HasSecurityTicket(reopened.get()));
  EXPECT_NE(0, MakeOutward(reopened.get(), R"({"type":4,"password":"pw"})"));
  EXPECT_TRUE(HasSecurityTicket(reopened.get()));
  EXPECT_FALSE(reopened->GetCore()->IsOutward());
}

// Failures after the tickets were dropped put back tickets, content, key and attributes.
TEST_F(OutwardDocuments, FailedCreationKeepsTheDocument) {
  auto handle = Create("must survive");
  ASSERT_TRUE(handle);
  const HandleState before = State(handle.get());
  // The failures below drop the ticket and put it back, so the document must have one to begin
  // with.
  ASSERT_TRUE(before.has_ticket);

  // The re-encryption fails: no plug-in serves this kind.
  GetSDKConfig().crypt_type_of_outward = 77;
  EXPECT_NE(0, MakeOutward(handle.get(), R"({"type":4,"password":"pw"})"));
  ExpectSameState(before, handle.get());

  // The detail cannot be enciphered: the fixed IV is missing.
  GetSDKConfig().crypt_type_of_outward = 0;
  Json::Value settings = ParseJson(dvtest::ReadFile(DeploymentSettingsPath()));
  // Only the IV is taken out of the real settings, so the steps that come before the detail is
  // enciphered still work and the failure occurs late.
  settings.removeMember("string_key_iv");
  dvtest::WriteFile(dir_.File("deployment.json"), settings.toStyledString());
  ReloadDeploymentSettingsFrom(dir_.File("deployment.json"));
  // EXPECT lets the test go on to the reload below when this fails; an early return would leave
  // later tests without the IV.
  EXPECT_EQ(2, MakeOutward(handle.get(), R"({"type":4,"password":"pw"})"));
  ReloadDeploymentSettingsFrom("");
  ExpectSameState(before, handle.get());

  // And afterwards the document is made outward as usual.
  ASSERT_EQ(0, MakeOutward(handle.get(), R"({"type":4,"password":"pw"})"));
  EXPECT_EQ("must survive", Plain(handle.get()));
}

// A document without a GUID cannot carry outward information: 2000, and nothing changes.
TEST_F(OutwardDocuments, DocumentWithoutGuid) {
  auto handle = std::make_unique<DVSecurityDocument>(0);
  ComPtr<IStream> in = MemoryStream("no guid yet");
  ASSERT_EQ(0, _CreateSecDocument(handle.get(), in.Get()));
  const HandleState before = State(handle.get());
  // The arguments are valid, so 2000 stands for the document's missing GUID, which both the detail
  // text and the mode 0 key need.
  EXPECT_EQ(2000, MakeOutward(handle.get(), R"({"type":2,"watermark":"w"})"));
  ExpectSameState(before, handle.get());
}

// A classified document: the content is decrypted with the key part of its mark data, and a
// failed creation keeps the mark flag bit of its recorded type.
TEST_F(OutwardDocuments, DocumentWithMarkData) {
  UseCryptType(4);
  auto handle = NewHandle();
  // The same key part goes to _UpdateDocument and into _mbEncryptKeyPart. If the two differed,
  // creation could not decrypt the content with the part that it finds in the mark data.
  const std::string part = GenerateRandomHexId();
  ComPtr<IStream> in = MemoryStream(PatternBytes(3000, 4));
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), part));
  Json::Value data(Json::objectValue);
  data["_mbguid"] = "{mark}";
  data["_curMBData"]["_status"] = 1;
  data["_curMBData"]["_mbInfoGuid"] = "{info}";
  data["_curMBData"]["_levelItem"]["_level"] = 2;
  data["_mbEncryptKeyPart"] = part;
  ASSERT_EQ(0, DVUpdateDocMBData(handle.get(), data));
  const HandleState before = State(handle.get());
  // Storing the mark data sets a flag bit in the recorded type: 4 | 0x8000 is 4 + 32768, so the
  // attribute reads "32772". The failed creation below must bring back this value and not the bare
  // 4.
  ASSERT_EQ(std::to_string(4 | 0x8000), before.crypt_type);

  GetSDKConfig().crypt_type_of_outward = 77;
  EXPECT_NE(0, MakeOutward(handle.get(), R"({"type":4,"password":"pw"})"));
  ExpectSameState(before, handle.get());

  GetSDKConfig().crypt_type_of_outward = 5;
  ASSERT_EQ(0, MakeOutward(handle.get(), R"({"type":4,"password":"pw"})"));
  auto reopened = ExportAndReopen(handle.get(), "marked.doc");
  ASSERT_EQ(0, Check(reopened.get(), R"({"type":4,"password":"pw"})"));
  EXPECT_EQ(PatternBytes(3000, 4), Plain(reopened.get()));
}

// Outward information damaged in the file: the check answers a code and leaves the handle.
TEST_F(OutwardDocuments, DamagedOutwardInformation) {
  auto handle = Create("damaged");
  ASSERT_TRUE(handle);
  ASSERT_EQ(0, MakeOutward(handle.get(), R"({"type":4,"password":"pw"})"));
  ComPtr<IStorage> outward;
  ASSERT_HR_OK(handle->GetCore()->GetOutwardInfo(OnlineName().c_str(), outward.Put()));
  OutwardDetail stored;
  ASSERT_HR_OK(_TxReadOutwardInfo(outward.Get(), &stored));

  // Each row changes one thing. A keep_bytes of SIZE_MAX cuts nothing and a flip of 0 leaves the
  // last byte alone. The 17 bytes are not a whole number of 16-byte blocks, so neither cipher can
  // open them. A missing stream answers 2000, and a detail that is there but does not open answers
  // 2.
  const struct {
    const char* name;
    SDKErrorCode code;
    bool drop_detail_stream;
    size_t keep_bytes;  // of the enciphered detail
    uint8_t flip;       // xor into its last byte
  } cases[] = {
      {"no detail stream", 2000, true, SIZE_MAX, 0},
      {"enciphered detail cut", 2, false, 17, 0},
      {"enciphered detail flipped", 2, false, SIZE_MAX, 0x40},
  };
  for (const auto& c : cases) {
    ComPtr<IStorage> damaged;
    ASSERT_HR_OK(CreateStorageOnHGlobal(damaged.Put()));
    // A copy, so that the damage done in one row does not carry over to the next.
    OutwardDetail copy = stored;
    if (c.keep_bytes < copy.enciphered_detail.size()) copy.enciphered_detail.resize(c.keep_bytes);
    // Comes after the cut, so that it acts on the last byte that is actually written.
    copy.enciphered_detail.back() ^= c.flip;
    ASSERT_HR_OK(_TxWriteOutwardInfo(damaged.Get(), copy));
    if (c.drop_detail_stream) {
      // The stream is written first and then removed, which leaves the rest of the outward
      // information intact.
      ASSERT_HR_OK(damaged->DestroyElement(u"NimbOutwardDetail"));
    }
    // This handle has outward information but no GUID or content of its own, so a GUID that
    // appeared after the check could only have come from the damaged detail.
    DVSecurityDocument target(0);
    ASSERT_HR_OK(target.GetCore()->SetOutwardInfo(OnlineName().c_str(), damaged.Get()));
    target.SetSecretKey(u"stale");
    EXPECT_EQ(c.code, Check(&target, R"({"type":4,"password":"pw"})")) << c.name;
    EXPECT_EQ("stale", Text(target.SecretKey())) << c.name;
    EXPECT_EQ("", Text(target.GUID())) << c.name;
  }
}

}  // namespace
