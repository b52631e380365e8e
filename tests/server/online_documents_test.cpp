#include "server/online_documents.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/doc_types.h"
#include "container/document_permissions.h"
#include "container/rights_json.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container_test_util.h"
#include "crypto/string_key_cipher.h"
#include "document/mark_data.h"
#include "dvsecdoc/online_documents.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "server/server_connection.h"
#include "server/server_fixture.h"
#include "server/unit_test_responder.h"

namespace {

using dvtest::RecordedRequest;
using dvtest::Reply;
using dvtest::U16;
using dvtest::Utf8;

// Stops nothing on a bad text: the test is marked failed and continues with the value the parser
// left, since ASSERT cannot be used in a function that returns a value.
Json::Value J(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(dv::ParseJsonText(text, &value)) << text;
  return value;
}

// Computes the expected docsign independently of the document, from the same bytes that
// MakeDocument puts in the cipher stream.
std::string Md5Hex(const std::string& bytes) { return HexEncode(Md5OfString(bytes)); }

// Status 3 makes docmbissued true, and the level 4294967298 does not fit in 32 bits, so a narrowed
// level would show up as 2.
const char kMarkData[] = R"({"_mbguid":"{MARK-1}","_mbInfoGuid":"info-2",
  "_mbEncryptKeyPart":"00112233445566778899aabbccddeeff",
  "_curMBData":{"_status":3,"_internalStatus":2,"_mbInfoGuid":"info-2",
                "_levelItem":{"_level":4294967298,"_name":"secret"}},
  "_historyMBDatas":[{"_status":3,"_internalStatus":2,"_mbInfoGuid":"info-2"}]})";

// The docid is 2^53 + 1, which a double cannot hold: reading it through a floating-point value
// would give 9007199254740992 and fail the comparison.
const char kCreateAnswer[] =
    R"({"docencdata":"T04=","offlinedocencdata":"T0ZG","goldenkeyencdata":"R0s=",)"
    R"("docguid":"{G-1}","docid":9007199254740993})";
// The creatorid is above 2^32, so a 32-bit copy would change it. The principalid is text here but
// a number in tagDVDocumentPermission, so the open has to convert it.
const char kOpenAnswer[] =
    R"({"docsecretkey":"k2","docid":77,"creatorid":5000000001,)"
    R"("docrights":{"principalid":"42","principaltype":2,"operationids":[2,3]}})";

// Frees the text an export handed out; one object is meant for one successful result, as a second
// would overwrite the pointer.
struct WideOut {
  char16_t* text = nullptr;
  ~WideOut() { DVFreeWchar(text); }
  std::string str() const { return Utf8(text); }
};

class OnlineDocumentsTest : public dvtest::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The shipped settings (mark key constant, string-key IV) with no refused hosts.
    UseSettings(dvtest::ReadFile(dvtest::SourceDir() + "/cfgs/deployment.json"));
    connect_ = std::make_unique<DVWindowsOnlineServerConnect>(object_.get(), 0, false);
    connect_->SetSessionId(u"s1");
    document_ = MakeDocument(kDocTypeWord);
  }
  void TearDown() override {
    GetSDKConfig().unit_test_flag = false;
    ServerFixture::TearDown();
  }
  static std::unique_ptr<DVSecurityDocument> MakeDocument(int32_t type) {
    auto document = std::make_unique<DVSecurityDocument>(type);
    document->SetCipherStream(dvtest::MemoryStream("cipher stream bytes").Get(),
                              dvtest::MemoryStream("info").Get());
    document->SetSecretKey(u"0123456789abcdef0123456789abcdef");
    return document;
  }
  void Versions(const std::string& answer) {
    server_.Answer(dv::kPathVersions, Reply(200, answer));
    ASSERT_EQ(0, object_->GetVersions());
  }
  std::string Attribute(const char16_t* name) {
    return WideToUtf8(document_->GetExtAttribute(name));
  }
  std::string Ticket(const char16_t* name) { return Utf8(document_->Ticket(name)); }
  // The one request sent besides the time and versions requests, its body parsed.
  Json::Value SentBody(const std::string& target) {
    std::vector<RecordedRequest> sent;
    for (RecordedRequest& request : Sent()) {
      if (request.target != dv::kPathVersions) sent.push_back(request);
    }
    EXPECT_EQ(1u, sent.size());
    if (sent.empty()) return Json::Value();
    EXPECT_EQ("POST", sent[0].method);
    EXPECT_EQ(target, sent[0].target);
    EXPECT_EQ(std::vector<std::string>{"nimb_sid=s1;"}, sent[0].Values("Cookie"));
    return J(sent[0].body);
  }
  void MarkDocument(const std::string& data) {
    ASSERT_EQ(0, DVUpdateDocMBData(document_.get(), J(data)));
  }
  // Stores `json` as the enciphered mark data, whatever it holds.
  void StoreMarkData(const std::string& json) {
    const std::string bytes = Base64Encode(json);
    std::string key;
    ASSERT_EQ(0, GetDocMBKey(document_.get(), &key));
    Bytes sealed;
    ASSERT_TRUE(EncryptByMethod(2, Bytes(key.begin(), key.end()), Bytes(bytes.begin(), bytes.end()),
                                &sealed));
    ASSERT_EQ(0, document_->SetExtAttrite(
                     kMarkDataAttribute,
                     Utf8ToWide(Base64Encode(std::string(sealed.begin(), sealed.end()))).c_str()));
  }
  SDKErrorCode Create(const Json::Value& extra = Json::Value(), const char16_t* name = u"a.docx",
                      IDVDocumentPermissions* set = nullptr) {
    return DVCreateOnlineDoc(connect_.get(), document_.get(), extra, name, set);
  }
  SDKErrorCode Open(int64_t* creator = nullptr, tagDVDocumentPermission* right = nullptr) {
    return DVOpenOnlineDoc(connect_.get(), document_.get(), Json::Value(), creator, right, nullptr);
  }
  SDKErrorCode Update(IDVDocumentPermissions* set = nullptr, const char16_t* name = nullptr) {
    return DVUpdateOnlineDoc(connect_.get(), document_.get(), Json::Value(), u"old", u"oldext",
                             u"aes", set, name);
  }
  // Gives the document the tickets and GUID of a registered document.
  void Register() {
    ASSERT_EQ(0, document_->SetTicket(kOnlineTicketName, u"T04="));
    ASSERT_EQ(0, document_->SetGUID(u"{G-1}"));
    document_->SetDocName(u"kept.docx");
  }

  // Declared before document_ and so destroyed after it: a handle can still refer to the
  // connection when it goes away.
  std::unique_ptr<DVWindowsOnlineServerConnect> connect_;
  std::unique_ptr<DVSecurityDocument> document_;
};

TEST_F(OnlineDocumentsTest, CreateSendsTheDocumentAndStoresWhatTheServerIssues) {
  Versions(R"({"encrypt_method":"sm4"})");
  ASSERT_EQ(0, UpdateTicketEncryptType(connect_.get(), document_.get()));
  server_.Answer(dv::kPathDocNew, Reply(200, kCreateAnswer));
  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {2, 42, 0x41};
  set.Add(&one);
  ASSERT_EQ(0, Create(J(R"({"host":[1],"docname":"over"})"), u"plan.docx", &set));

  const Json::Value body = SentBody(dv::kPathDocNew);
  EXPECT_EQ(J(R"({"host":[1],"docname":"plan.docx",
      "docrights":[{"principalid":"42","principaltype":2,"operationids":[3,2]}],
      "doccontenttype":0,"encrypt_method":"sm4","goldenkey_encrypt_method":"rsa",
      "server_id":"","docsecretkey":"0123456789abcdef0123456789abcdef"})")["docrights"],
            body["docrights"]);
  EXPECT_EQ("plan.docx", body["docname"].asString());
  EXPECT_EQ(Md5Hex("cipher stream bytes"), body["docsign"].asString());
  EXPECT_EQ(Utf8(document_->ExtraDataSign()), body["extdatasign"].asString());
  EXPECT_EQ("0123456789abcdef0123456789abcdef", body["docsecretkey"].asString());
  EXPECT_TRUE(body["doccontenttype"].isInt());
  EXPECT_EQ(0, body["doccontenttype"].asInt());
  EXPECT_EQ("sm4", body["encrypt_method"].asString());
  EXPECT_EQ("rsa", body["goldenkey_encrypt_method"].asString());
  EXPECT_TRUE(body["server_id"].isString());
  EXPECT_EQ("", body["server_id"].asString());
  EXPECT_EQ(J("[1]"), body["host"]);
  EXPECT_FALSE(body.isMember("modifyrights"));

  EXPECT_EQ("T04=", Ticket(kOnlineTicketName));
  EXPECT_EQ("T0ZG", Ticket(kOfflineTicketName));
  EXPECT_EQ("R0s=", Ticket(kGoldenKeyTicketName));
  EXPECT_EQ("{G-1}", Utf8(document_->GUID()));
  EXPECT_EQ(9007199254740993, document_->DocID());
  EXPECT_EQ("plan.docx", Utf8(document_->DocName()));
  EXPECT_EQ(connect_.get(), document_->ServerConnect());
}

TEST_F(OnlineDocumentsTest, CreateOfAPdfWithoutNameOrPermissions) {
  document_ = MakeDocument(kDocTypePdf);
  server_.Answer(dv::kPathDocNew, Reply(200, kCreateAnswer));
  DVDocumentPermissions empty;
  ASSERT_EQ(0, Create(Json::Value(), nullptr, &empty));
  const Json::Value body = SentBody(dv::kPathDocNew);
  EXPECT_EQ(1, body["doccontenttype"].asInt());
  EXPECT_EQ("", body["docname"].asString());
  EXPECT_FALSE(body.isMember("docrights"));
  EXPECT_EQ("", body["encrypt_method"].asString());  // never announced
  EXPECT_EQ(nullptr, document_->DocName());
}

TEST_F(OnlineDocumentsTest, HostileCreateAnswersGive5001AndKeepWhatWasStoredBefore) {
  const struct {
    const char* answer;
    int status;
    SDKErrorCode code;
    const char* online_ticket;  // stored before the failure ("" none)
    const char* guid;
  } cases[] = {
      {R"({"docencdata":"T04=","docguid":"{G-1}"})", 200, 5001, "T04=", "{G-1}"},
      {R"({"docencdata":"T04=","docguid":"{G-1}","docid":1e300})", 200, 5001, "T04=", "{G-1}"},
      {R"({"docencdata":"T04=","docguid":"{G-1}","docid":"5"})", 200, 5001, "T04=", "{G-1}"},
      {R"({"docencdata":"T04=","docguid":"{G-1}","docid":18446744073709551615})", 200, 5001,
       "T04=", "{G-1}"},
      {R"({"docencdata":"T04=","docguid":5,"docid":1})", 200, 5001, "T04=", ""},
      {R"({"docencdata":"T04=","docguid":"","docid":1})", 200, 5001, "T04=", ""},
      {R"({"docencdata":7,"docguid":"{G-1}","docid":1})", 200, 5001, "", ""},
      {R"({"docencdata":"","docguid":"{G-1}","docid":1})", 200, 5001, "", ""},
      // A text the handle would cut at its NUL is refused, not stored shortened.
      {R"({"docencdata":"T04=\u0000X","docguid":"{G-1}","docid":1})", 200, 5001, "", ""},
      {R"({"docencdata":"T04=","docguid":"\u0000{G-1}","docid":1})", 200, 5001, "T04=", ""},
      {"{\"docencdata\":\"\xff\xfe\",\"docguid\":\"{G-1}\",\"docid\":1}", 200, 5001, "", ""},
      {R"([{"docencdata":"T04="}])", 200, 5001, "", ""},
      {R"({"docencdata":"T04=",)", 200, 5001, "", ""},
      {"", 200, 5001, "", ""},
      {R"({"code":410001})", 500, 6007, "", ""},
      {R"({"code":"410001"})", 500, 6003, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    document_ = MakeDocument(kDocTypeWord);
    server_.Answer(dv::kPathDocNew, Reply(c.status, c.answer));
    EXPECT_EQ(c.code, Create());
    EXPECT_EQ(c.online_ticket, Ticket(kOnlineTicketName));
    EXPECT_EQ(c.guid, Utf8(document_->GUID()));
    EXPECT_EQ(nullptr, document_->ServerConnect());
    EXPECT_EQ(nullptr, document_->DocName());
  }
}

TEST_F(OnlineDocumentsTest, OptionalTicketsOfAnotherTypeAreSkipped) {
  server_.Answer(dv::kPathDocNew,
                 Reply(200, R"({"docencdata":"T04=","offlinedocencdata":null,)"
                            R"("goldenkeyencdata":{"x":1},"docguid":"{G-1}","docid":-1})"));
  ASSERT_EQ(0, Create());
  EXPECT_EQ(nullptr, document_->Ticket(kOfflineTicketName));
  EXPECT_EQ(nullptr, document_->Ticket(kGoldenKeyTicketName));
  EXPECT_EQ(-1, document_->DocID());
}

TEST_F(OnlineDocumentsTest, ArgumentFailuresGive2WithoutARequest) {
  // A connection without a server object, which the calls must refuse just like a null connection.
  DVWindowsOnlineServerConnect serverless(nullptr, 0, false);
  DVSecurityDocument untyped(kDocTypeNone);
  DVSecurityDocument* d = document_.get();
  IDVServerConnect* c = connect_.get();
  const Json::Value none;
  // The extra value has to be an object or null; none is null and passes, an array does not.
  const Json::Value array = J("[1]");
  const struct {
    const char* what;
    SDKErrorCode code;
  } cases[] = {
      {"create null connection", DVCreateOnlineDoc(nullptr, d, none, nullptr, nullptr)},
      {"create null document", DVCreateOnlineDoc(c, nullptr, none, nullptr, nullptr)},
      {"create serverless", DVCreateOnlineDoc(&serverless, d, none, nullptr, nullptr)},
      {"create untyped", DVCreateOnlineDoc(c, &untyped, none, nullptr, nullptr)},
      {"create array extra", DVCreateOnlineDoc(c, d, array, nullptr, nullptr)},
      {"open null connection", DVOpenOnlineDoc(nullptr, d, none, nullptr, nullptr, nullptr)},
      {"open null document", DVOpenOnlineDoc(c, nullptr, none, nullptr, nullptr, nullptr)},
      {"open serverless", DVOpenOnlineDoc(&serverless, d, none, nullptr, nullptr, nullptr)},
      {"open array extra", DVOpenOnlineDoc(c, d, array, nullptr, nullptr, nullptr)},
      {"update null connection",
       DVUpdateOnlineDoc(nullptr, d, none, nullptr, nullptr, nullptr, nullptr, nullptr)},
      {"update serverless",
       DVUpdateOnlineDoc(&serverless, d, none, nullptr, nullptr, nullptr, nullptr, nullptr)},
      {"update null document",
       DVUpdateOnlineDoc(c, nullptr, none, nullptr, nullptr, nullptr, nullptr, nullptr)},
      {"ciphers null document", UpdateTicketEncryptType(c, nullptr)},
      {"ciphers serverless", UpdateTicketEncryptType(&serverless, d)},
      {"ciphers null connection", UpdateTicketEncryptType(nullptr, d)},
      {"exchange null connection", DVExchangeEx(nullptr, d, nullptr, nullptr)},
      {"exchange null document", DVExchangeEx(c, nullptr, nullptr, nullptr)},
      {"exchange serverless", DVExchange(&serverless, d)},
      {"register null document", DVRegOnlineSecurityDocument(c, nullptr, u"a.docx")},
      {"register serverless", DVRegOnlineSecurityDocument(&serverless, d, u"a.docx")},
      {"mark fields null document", DVAddExtraDataToPostData(nullptr, nullptr)},
  };
  // The calls already ran while the table was filled; this loop compares the codes. Its c hides
  // the connection pointer of the same name.
  for (const auto& c : cases) EXPECT_EQ(2, c.code) << c.what;
  EXPECT_TRUE(Sent().empty());
}

TEST_F(OnlineDocumentsTest, PersonalUsersUseTheV3PathsWithTheSameBodies) {
  const char* paths[][2] = {{dv::kPathDocNew, dv::kPathPersonalDocNew},
                            {dv::kPathDocOpen, dv::kPathPersonalDocOpen},
                            {dv::kPathDocSave, dv::kPathPersonalDocSave}};
  std::vector<std::string> bodies[2];
  for (int personal = 0; personal < 2; ++personal) {
    connect_->SetPersonalUser(personal == 1);
    document_ = MakeDocument(kDocTypeWord);
    for (const auto& path : paths) {
      server_.Answer(path[personal],
                     Reply(200, std::string(kCreateAnswer, sizeof(kCreateAnswer) - 2) +
                                    R"(,"docsecretkey":"k","creatorid":1,)"
                                    R"("docrights":{"principalid":"1",)"
                                    R"("principaltype":2,"operationids":[]}})"));
    }
    EXPECT_EQ(0, Create());
    EXPECT_EQ(0, Open());
    EXPECT_EQ(0, Update());
    std::vector<std::string> targets;
    for (const RecordedRequest& request : Sent()) {
      targets.push_back(request.target);
      bodies[personal].push_back(request.body);
    }
    EXPECT_EQ(
        (std::vector<std::string>{paths[0][personal], paths[1][personal], paths[2][personal]}),
        std::vector<std::string>(targets.end() - 3, targets.end()));
  }
  ASSERT_EQ(6u, bodies[1].size());
  EXPECT_EQ(std::vector<std::string>(bodies[0].end() - 3, bodies[0].end()),
            std::vector<std::string>(bodies[1].end() - 3, bodies[1].end()));
}

TEST_F(OnlineDocumentsTest, OpenSendsTheTicketAndStoresKeyCreatorAndOwnRight) {
  Register();
  ASSERT_EQ(0, document_->SetTicket(kOfflineTicketName, u"T0ZG"));
  ASSERT_EQ(0, document_->SetExtAttrite(kTicketCipherAttribute, u"sm4"));
  server_.Answer(dv::kPathDocOpen, Reply(200, kOpenAnswer));
  int64_t creator = 0;
  tagDVDocumentPermission right = {};
  ASSERT_EQ(0, DVOpenOnlineDoc(connect_.get(), document_.get(), J(R"({"docmbguid":"x"})"), &creator,
                               &right, u"given.docx"));
  const Json::Value body = SentBody(dv::kPathDocOpen);
  EXPECT_EQ(J(std::string(R"({"docguid":"{G-1}","docsign":")") + Md5Hex("cipher stream bytes") +
              R"(","extdatasign":")" + Utf8(document_->ExtraDataSign()) +
              R"(","docencdata":"T04=","offlinedocencdata":"T0ZG","docname":"given.docx",)"
              R"("decrypt_method":"sm4","docmbguid":"x"})"),
            body);
  EXPECT_EQ("k2", Utf8(document_->SecretKey()));
  EXPECT_EQ(77, document_->DocID());
  EXPECT_EQ(5000000001, document_->GetCore()->GetCreatorId());
  EXPECT_EQ(5000000001, creator);
  EXPECT_EQ(2, right.principaltype);
  EXPECT_EQ(42, right.principalid);
  EXPECT_EQ(RightsBitsOfOperationId(2) | RightsBitsOfOperationId(3), right.rights);
  dv::ComPtr<IXUserRight> mine;
  ASSERT_HR_OK(document_->GetCore()->GetRights()->GetMyRight(mine.Put()));
  EXPECT_EQ(u"42", std::u16string(mine->GetPrincipalId()));
  EXPECT_EQ(2, mine->GetPrincipalType());
  EXPECT_EQ(static_cast<int32_t>(right.rights), mine->GetMask());
  EXPECT_EQ(connect_.get(), document_->ServerConnect());
}

TEST_F(OnlineDocumentsTest, OpenWithoutOfflineTicketOrNameSendsTheHandlesName) {
  Register();
  server_.Answer(dv::kPathDocOpen, Reply(200, kOpenAnswer));
  ASSERT_EQ(0, Open());
  const Json::Value body = SentBody(dv::kPathDocOpen);
  EXPECT_FALSE(body.isMember("offlinedocencdata"));
  EXPECT_EQ("kept.docx", body["docname"].asString());
  EXPECT_EQ("", body["decrypt_method"].asString());
}

TEST_F(OnlineDocumentsTest, HostileOpenAnswers) {
  const struct {
    const char* answer;
    SDKErrorCode code;
    const char* key;  // stored before the failure
  } cases[] = {
      {R"({"docsecretkey":"k2","docid":77,"docrights":{"principalid":"1","principaltype":2,)"
       R"("operationids":[]}})",
       5001, "k2"},
      {R"({"docsecretkey":"k2","docid":77,"creatorid":null,"docrights":{}})", 5001, "k2"},
      {R"({"docsecretkey":"k2","docid":77,"creatorid":1.5,"docrights":{}})", 5001, "k2"},
      {R"({"docsecretkey":"k2","docid":77,"creatorid":1})", 5001, "k2"},
      {R"({"docsecretkey":"k2","docid":77,"creatorid":1,"docrights":null})", 5001, "k2"},
      {R"({"docsecretkey":"k2","docid":77,"creatorid":1,"docrights":[]})", 5001, "k2"},
      {R"({"docsecretkey":"k2","docid":77,"creatorid":1,"docrights":{"principalid":"1",)"
       R"("principaltype":1e20,"operationids":[]}})",
       5001, "k2"},
      {R"({"docsecretkey":"k2","docid":true,"creatorid":1,"docrights":{}})", 5001, "k2"},
      {R"({"docsecretkey":["k2"],"docid":77})", 5001, "0123456789abcdef0123456789abcdef"},
      {R"({"docsecretkey":"\u0000","docid":77})", 5001, "0123456789abcdef0123456789abcdef"},
      {R"({"docsecretkey":"k2\u0000k3","docid":77})", 5001, "0123456789abcdef0123456789abcdef"},
      {R"("text")", 5001, "0123456789abcdef0123456789abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    document_ = MakeDocument(kDocTypeWord);
    Register();
    server_.Answer(dv::kPathDocOpen, Reply(200, c.answer));
    EXPECT_EQ(c.code, DVExchange(connect_.get(), document_.get()));
    EXPECT_EQ(c.key, Utf8(document_->SecretKey()));
    EXPECT_EQ(nullptr, document_->ServerConnect());
  }
}

TEST_F(OnlineDocumentsTest, UpdateSendsOldAndNewSignaturesAndStoresTheNewTickets) {
  Register();
  ASSERT_EQ(0, document_->SetExtAttrite(kTicketCipherAttribute, u"sm4"));
  ASSERT_EQ(0, document_->SetExtAttrite(kGoldenKeyCipherAttribute, u"sm9"));
  server_.Answer(dv::kPathDocSave,
                 Reply(200, R"({"docencdata":"TkVX","docguid":"{G-2}","docid":8})"));
  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {1, 7, 0x01};
  set.Add(&one);
  ASSERT_EQ(0, Update(&set));
  const Json::Value body = SentBody(dv::kPathDocSave);
  EXPECT_EQ(J(std::string(R"({"docoldsign":"old","extdatasign":"oldext","docnewsign":")") +
              Md5Hex("cipher stream bytes") + R"(","extdatanewsign":")" +
              Utf8(document_->ExtraDataSign()) +
              R"(","docsecretkey":"0123456789abcdef0123456789abcdef",)"
              R"("docrights":[{"principalid":"7","principaltype":1,"operationids":[3]}],)"
              R"("modifyrights":true,"docencdata":"T04=","docguid":"{G-1}",)"
              R"("docname":"kept.docx","encrypt_method":"sm4",)"
              R"("goldenkey_encrypt_method":"sm9","decrypt_method":"aes"})"),
            body);
  EXPECT_EQ("TkVX", Ticket(kOnlineTicketName));
  EXPECT_EQ("{G-2}", Utf8(document_->GUID()));
  EXPECT_EQ(8, document_->DocID());
  EXPECT_EQ("kept.docx", Utf8(document_->DocName()));
  EXPECT_EQ(connect_.get(), document_->ServerConnect());
}

TEST_F(OnlineDocumentsTest, UpdateWithAnEmptySetSendsNoRightsAndAFailedAnswerBindsNothing) {
  Register();
  ASSERT_EQ(0, document_->SetTicket(kOfflineTicketName, u"T0ZG"));
  server_.Answer(dv::kPathDocSave, Reply(200, R"({"docencdata":"TkVX","docid":8})"));
  DVDocumentPermissions empty;
  EXPECT_EQ(5001, Update(&empty, u"new.docx"));
  const Json::Value body = SentBody(dv::kPathDocSave);
  EXPECT_FALSE(body.isMember("docrights"));
  EXPECT_FALSE(body.isMember("modifyrights"));
  EXPECT_EQ("T0ZG", body["offlinedocencdata"].asString());
  EXPECT_EQ("new.docx", body["docname"].asString());
  EXPECT_EQ("TkVX", Ticket(kOnlineTicketName));
  EXPECT_EQ("kept.docx", Utf8(document_->DocName()));
  EXPECT_EQ(nullptr, document_->ServerConnect());
}

// The bodies as sent, byte for byte: members in ascending byte order of their keys, the
// extra JSON's members kept unless the operation writes its own, optional members left out.
TEST_F(OnlineDocumentsTest, DocumentRequestBodiesAreSentExactly) {
  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {2, 42, 0x41};
  set.Add(&one);
  DVDocumentPermissions empty;
  const struct {
    const char* what;
    const char* target;
    std::function<void()> run;
    const char* body;  // "$SIGN" and "$EXT" stand for the document's two signatures
  } cases[] = {
      {"create", dv::kPathDocNew,
       [&] {
         ASSERT_EQ(0, document_->SetExtAttrite(kTicketCipherAttribute, u"sm4"));
         ASSERT_EQ(0, document_->SetExtAttrite(kGoldenKeyCipherAttribute, u"rsa"));
         Create(J(R"({"host":[1],"docname":"over","docrights":"x"})"), u"plan.docx", &set);
       },
       R"({"doccontenttype":0,"docname":"plan.docx","docrights":[{"operationids":[3,2],)"
       R"("principalid":"42","principaltype":2}],)"
       R"("docsecretkey":"0123456789abcdef0123456789abcdef","docsign":"$SIGN",)"
       R"("encrypt_method":"sm4","extdatasign":"$EXT","goldenkey_encrypt_method":"rsa",)"
       R"("host":[1],"server_id":""})"},
      {"create pdf, empty set, server id", dv::kPathDocNew,
       [&] {
         document_ = MakeDocument(kDocTypePdf);
         GetSDKConfig().support_multi_server = true;
         ASSERT_EQ(0, document_->SetExtAttrite(u"server_id", u"srv-9"));
         Create(J(R"({"docrights":"kept","modifyrights":false})"), nullptr, &empty);
       },
       R"({"doccontenttype":1,"docname":"","docrights":"kept",)"
       R"("docsecretkey":"0123456789abcdef0123456789abcdef","docsign":"$SIGN",)"
       R"("encrypt_method":"","extdatasign":"$EXT","goldenkey_encrypt_method":"",)"
       R"("modifyrights":false,"server_id":"srv-9"})"},
      {"open", dv::kPathDocOpen,
       [&] {
         Register();
         ASSERT_EQ(0, document_->SetTicket(kOfflineTicketName, u"T0ZG"));
         ASSERT_EQ(0, document_->SetExtAttrite(kTicketCipherAttribute, u"sm4"));
         DVOpenOnlineDoc(connect_.get(), document_.get(), J(R"({"docmbguid":"x","docsign":"y"})"),
                         nullptr, nullptr, u"given.docx");
       },
       R"({"decrypt_method":"sm4","docencdata":"T04=","docguid":"{G-1}","docmbguid":"x",)"
       R"("docname":"given.docx","docsign":"$SIGN","extdatasign":"$EXT",)"
       R"("offlinedocencdata":"T0ZG"})"},
      {"open without offline ticket or name", dv::kPathDocOpen,
       [&] {
         Register();
         DVOpenOnlineDoc(connect_.get(), document_.get(), J(R"({"offlinedocencdata":"E"})"),
                         nullptr, nullptr, nullptr);
       },
       R"({"decrypt_method":"","docencdata":"T04=","docguid":"{G-1}","docname":"kept.docx",)"
       R"("docsign":"$SIGN","extdatasign":"$EXT","offlinedocencdata":"E"})"},
      {"save", dv::kPathDocSave,
       [&] {
         Register();
         ASSERT_EQ(0, document_->SetExtAttrite(kTicketCipherAttribute, u"sm4"));
         ASSERT_EQ(0, document_->SetExtAttrite(kGoldenKeyCipherAttribute, u"sm9"));
         DVUpdateOnlineDoc(connect_.get(), document_.get(), J(R"({"host":"h"})"), u"old", u"oldext",
                           u"aes", &set, nullptr);
       },
       R"({"decrypt_method":"aes","docencdata":"T04=","docguid":"{G-1}","docname":"kept.docx",)"
       R"("docnewsign":"$SIGN","docoldsign":"old","docrights":[{"operationids":[3,2],)"
       R"("principalid":"42","principaltype":2}],)"
       R"("docsecretkey":"0123456789abcdef0123456789abcdef","encrypt_method":"sm4",)"
       R"("extdatanewsign":"$EXT","extdatasign":"oldext","goldenkey_encrypt_method":"sm9",)"
       R"("host":"h","modifyrights":true})"},
      {"save with an empty set and null texts", dv::kPathDocSave,
       [&] {
         Register();
         ASSERT_EQ(0, document_->SetTicket(kOfflineTicketName, u"T0ZG"));
         DVUpdateOnlineDoc(connect_.get(), document_.get(), J(R"({"modifyrights":0})"), nullptr,
                           nullptr, nullptr, &empty, u"new.docx");
       },
       R"({"decrypt_method":"","docencdata":"T04=","docguid":"{G-1}","docname":"new.docx",)"
       R"("docnewsign":"$SIGN","docoldsign":"",)"
       R"("docsecretkey":"0123456789abcdef0123456789abcdef","encrypt_method":"",)"
       R"("extdatanewsign":"$EXT","extdatasign":"","goldenkey_encrypt_method":"",)"
       R"("modifyrights":0,"offlinedocencdata":"T0ZG"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    document_ = MakeDocument(kDocTypeWord);
    server_.Answer(c.target, Reply(200, "{}"));
    const size_t before = Sent().size();
    c.run();
    const std::vector<RecordedRequest> sent = Sent();
    ASSERT_EQ(before + 1, sent.size());
    EXPECT_EQ(c.target, sent.back().target);
    std::string expected = c.body;
    const std::string sign = Md5Hex("cipher stream bytes");
    const std::string ext = Utf8(document_->ExtraDataSign());
    expected.replace(expected.find("$SIGN"), 5, sign);
    expected.replace(expected.find("$EXT"), 4, ext);
    EXPECT_EQ(expected, sent.back().body);
  }
}

TEST_F(OnlineDocumentsTest, TicketCiphersComeFromTheVersionsAnswer) {
  const struct {
    const char* versions;
    const char* ticket;
    const char* goldenkey;
  } cases[] = {
      {R"({"encrypt_method":"sm4"})", "sm4", "rsa"},
      {R"({"encrypt_method":5,"goldenkey_encrypt_method":"sm9"})", "aes", "sm9"},
      {R"({"encrypt_method":null,"goldenkey_encrypt_method":["sm9"]})", "aes", "rsa"},
      {R"([1,2])", "aes", "rsa"},
      // A text holding a NUL would be kept cut short at it: such a member counts as missing.
      {R"({"encrypt_method":"aes\u0000sm4","goldenkey_encrypt_method":"sm9\u0000"})", "aes", "rsa"},
      {R"({"encrypt_method":"sm4\u0000","goldenkey_encrypt_method":"sm9"})", "aes", "sm9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.versions);
    Versions(c.versions);
    ASSERT_EQ(0, UpdateTicketEncryptType(connect_.get(), document_.get()));
    EXPECT_EQ(c.ticket, Attribute(kTicketCipherAttribute));
    EXPECT_EQ(c.goldenkey, Attribute(kGoldenKeyCipherAttribute));
  }
  // Before any versions answer: the defaults.
  MakeServer(server_.Url(""));
  DVWindowsOnlineServerConnect fresh(object_.get(), 0, false);
  document_ = MakeDocument(kDocTypeWord);
  ASSERT_EQ(0, UpdateTicketEncryptType(&fresh, document_.get()));
  EXPECT_EQ("aes", Attribute(kTicketCipherAttribute));
}

TEST_F(OnlineDocumentsTest, AnOutwardDocumentKeepsItsTicketCiphers) {
  Versions(R"({"encrypt_method":"sm4"})");
  for (const dvtest::SampleSpec& spec : dvtest::StandardSamples()) {
    if (spec.with_outward) document_ = dvtest::MakeHandle(spec);
  }
  ASSERT_TRUE(document_);
  // SetUp already filled document_, so it is this check that shows an outward sample was found in
  // the loop.
  ASSERT_TRUE(document_->GetCore()->IsOutward());
  // Succeeds without writing: both attributes stay empty although the server announced sm4.
  EXPECT_EQ(0, UpdateTicketEncryptType(connect_.get(), document_.get()));
  EXPECT_EQ("", Attribute(kTicketCipherAttribute));
  EXPECT_EQ("", Attribute(kGoldenKeyCipherAttribute));
}

TEST_F(OnlineDocumentsTest, ExchangeWithoutMarkDataSendsNoMarkFieldsAndClearsTheMaskFlag) {
  Register();
  document_->GetCore()->SetCryptTypeMaskFlag(1);
  server_.Answer(dv::kPathDocOpen, Reply(200, kOpenAnswer));
  ASSERT_EQ(0, DVExchange(connect_.get(), document_.get()));
  const Json::Value body = SentBody(dv::kPathDocOpen);
  for (const char* key : {"docmbguid", "docmbstatus", "docmbissued", "docmblevel"}) {
    EXPECT_FALSE(body.isMember(key)) << key;
  }
  EXPECT_EQ(0, document_->GetCore()->GetCryptTypeMaskFlag());
}

TEST_F(OnlineDocumentsTest, ExchangeWithMarkDataSendsTheMarkFieldsAndSetsTheMaskFlag) {
  Register();
  MarkDocument(kMarkData);
  server_.Answer(dv::kPathDocOpen, Reply(200, kOpenAnswer));
  int64_t creator = 0;
  tagDVDocumentPermission right = {};
  ASSERT_EQ(0, DVExchangeEx(connect_.get(), document_.get(), &creator, &right));
  const Json::Value body = SentBody(dv::kPathDocOpen);
  EXPECT_EQ("{MARK-1}", body["docmbguid"].asString());
  EXPECT_TRUE(body["docmbstatus"].isInt());
  EXPECT_EQ(3, body["docmbstatus"].asInt());
  EXPECT_EQ(true, body["docmbissued"].asBool());
  EXPECT_TRUE(body["docmbissued"].isBool());
  EXPECT_EQ(4294967298, body["docmblevel"].asInt64());
  EXPECT_EQ(1, document_->GetCore()->GetCryptTypeMaskFlag());
  EXPECT_EQ(5000000001, creator);
  EXPECT_EQ(42, right.principalid);
}

TEST_F(OnlineDocumentsTest, MalformedMarkDataStillLetsTheExchangeGoAhead) {
  Register();
  StoreMarkData(R"({"_mbguid":7,"_curMBData":{"_status":"3"}})");
  Json::Value fields;
  EXPECT_EQ(2, DVAddExtraDataToPostData(document_.get(), &fields));
  EXPECT_EQ(J(R"({"docmbguid":7})"), fields);
  server_.Answer(dv::kPathDocOpen, Reply(200, kOpenAnswer));
  ASSERT_EQ(0, DVExchange(connect_.get(), document_.get()));
  const Json::Value body = SentBody(dv::kPathDocOpen);
  EXPECT_EQ(7, body["docmbguid"].asInt());
  EXPECT_FALSE(body.isMember("docmbstatus"));
  EXPECT_EQ(1, document_->GetCore()->GetCryptTypeMaskFlag());
}

TEST_F(OnlineDocumentsTest, MarkFieldsOfDecodedMarkData) {
  // Fields are added in the order guid, status with issued, level, and those added before a
  // failure remain. The guid is copied as it is, null included, and becomes "" when missing. A
  // status converts when it fits: null gives 0, true gives 1, 4.9 gives 4. 3e10 and 4294967296
  // exceed 32 bits and give 2, as do arrays and objects.
  const struct {
    const char* data;
    SDKErrorCode code;
    const char* fields;
  } cases[] = {
      {R"({"_curMBData":{"_levelItem":{}}})", 0,
       R"({"docmbguid":"","docmbstatus":0,"docmbissued":false,"docmblevel":""})"},
      {R"({"_mbguid":null,"_curMBData":{"_status":null,"_levelItem":{"_level":"L"}}})", 0,
       R"({"docmbguid":null,"docmbstatus":0,"docmbissued":false,"docmblevel":"L"})"},
      {R"({"_mbguid":"g","_curMBData":{"_status":true,"_levelItem":{"_level":2}}})", 0,
       R"({"docmbguid":"g","docmbstatus":1,"docmbissued":false,"docmblevel":2})"},
      {R"({"_mbguid":"g","_curMBData":{"_status":4.9,"_levelItem":{"_level":2}}})", 0,
       R"({"docmbguid":"g","docmbstatus":4,"docmbissued":false,"docmblevel":2})"},
      {R"({"_mbguid":"g","_curMBData":{"_status":3e10,"_levelItem":{}}})", 2,
       R"({"docmbguid":"g"})"},
      {R"({"_mbguid":"g","_curMBData":{"_status":4294967296,"_levelItem":{}}})", 2,
       R"({"docmbguid":"g"})"},
      {R"({"_mbguid":"g","_curMBData":{"_status":[1],"_levelItem":{}}})", 2,
       R"({"docmbguid":"g"})"},
      {R"({"_mbguid":"g","_curMBData":{"_status":{},"_levelItem":{}}})", 2, R"({"docmbguid":"g"})"},
      {R"({"_mbguid":"g","_curMBData":"x"})", 2, R"({"docmbguid":"g"})"},
      {R"({"_mbguid":"g","_curMBData":{"_status":1,"_levelItem":[]}})", 2,
       R"({"docmbguid":"g","docmbstatus":1,"docmbissued":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    Json::Value fields;
    EXPECT_EQ(c.code, dv::AddMarkFields(J(c.data), &fields));
    EXPECT_EQ(J(c.fields), fields);
  }
  Json::Value not_object = J("[]");
  EXPECT_EQ(2, dv::AddMarkFields(J(kMarkData), &not_object));
  Json::Value untouched;
  // Mark data that is no object is ignored with code 0 and leaves the target null, whereas a
  // target that is no object is an error.
  EXPECT_EQ(0, dv::AddMarkFields(J("[1]"), &untouched));
  EXPECT_TRUE(untouched.isNull());
  // The document has no mark data at all, which gives 8, so callers can tell this from the 2 for
  // malformed data.
  EXPECT_EQ(8, DVAddExtraDataToPostData(document_.get(), &untouched));
}

TEST_F(OnlineDocumentsTest, RegisterExportRecordsTheCiphersThenCreates) {
  Versions(R"({"goldenkey_encrypt_method":"sm9"})");
  server_.Answer(dv::kPathDocNew, Reply(200, kCreateAnswer));
  ASSERT_EQ(0, DVRegOnlineSecurityDocument(connect_.get(), document_.get(), u"r.docx"));
  const Json::Value body = SentBody(dv::kPathDocNew);
  EXPECT_EQ("aes", body["encrypt_method"].asString());
  EXPECT_EQ("sm9", body["goldenkey_encrypt_method"].asString());
  EXPECT_FALSE(body.isMember("docrights"));
  EXPECT_EQ("r.docx", Utf8(document_->DocName()));
  EXPECT_EQ("{G-1}", Utf8(document_->GUID()));
}

TEST_F(OnlineDocumentsTest, TextExportsPassTheirTextsToTheServer) {
  server_.Answer(dv::kPathDocNew, Reply(200, kCreateAnswer));
  WideOut guid, online, offline, golden;
  int64_t docid = 0;
  ASSERT_EQ(
      0, DVRegOnlineSecurityDocument(connect_.get(), u"key", u"sign", u"a.pdf", u"ext", &guid.text,
                                     &online.text, &offline.text, &golden.text, &docid));
  EXPECT_EQ(J(R"({"docsign":"sign","docsecretkey":"key","docname":"a.pdf",)"
              R"("doccontenttype":1,"extdatasign":"ext"})"),
            J(OnlySent().body));
  EXPECT_EQ("{G-1}", guid.str());
  EXPECT_EQ("T04=", online.str());
  EXPECT_EQ("T0ZG", offline.str());
  EXPECT_EQ("R0s=", golden.str());
  EXPECT_EQ(9007199254740993, docid);

  server_.Answer(dv::kPathDocSave,
                 Reply(200, R"({"docencdata":"TkVX","docguid":"{G-2}","docid":8})"));
  DVDocumentPermissions empty;
  WideOut saved, saved_offline, saved_golden, saved_guid;
  ASSERT_EQ(0, DVSaveDoc(connect_.get(), u"T04=", u"{G-1}", nullptr, u"a.pdf", u"new", u"old",
                         u"key", u"extnew", u"ext", &empty, nullptr, &saved.text,
                         &saved_offline.text, &saved_golden.text, &saved_guid.text, &docid));
  const Json::Value save_body = J(Sent().back().body);
  EXPECT_EQ(true, save_body["modifyrights"].asBool());
  EXPECT_FALSE(save_body.isMember("docrights"));
  EXPECT_EQ("TkVX", saved.str());
  EXPECT_EQ(8, docid);

  server_.Answer(dv::kPathDocOpen, Reply(200, R"({"docsecretkey":"k2","docid":77})"));
  WideOut key;
  ASSERT_EQ(0, DVExchange(connect_.get(), u"{G-1}", nullptr, u"T04=", nullptr, u"sign", &key.text,
                          &docid));
  EXPECT_EQ("k2", key.str());
  EXPECT_EQ(77, docid);

  DVWindowsOnlineServerConnect serverless(nullptr, 0, false);
  EXPECT_EQ(2, DVRegOnlineSecurityDocument(&serverless, u"key", u"sign", u"a.pdf", u"ext",
                                           &guid.text, &online.text, nullptr, nullptr, &docid));
  EXPECT_EQ(2, DVExchange(static_cast<IDVServerConnect*>(nullptr), u"g", nullptr, u"t", nullptr,
                          u"s", &key.text, &docid));
  EXPECT_EQ(2, DVSaveDoc(&serverless, u"T04=", u"{G-1}", nullptr, u"a.pdf", u"new", u"old", u"key",
                         u"extnew", u"ext", nullptr, nullptr, &saved.text, &saved_offline.text,
                         &saved_golden.text, &saved_guid.text, &docid));
  // The server object checks the texts.
  EXPECT_EQ(2,
            DVExchange(connect_.get(), nullptr, nullptr, u"t", nullptr, u"s", &key.text, &docid));
}

TEST_F(OnlineDocumentsTest, RequestApiReturnsTheAnswerAlsoWhenTheRequestFails) {
  server_.Answer("/custom", Reply(500, R"({"code":400003,"why":"no"})"));
  const std::u16string url = U16(server_.Url("/custom"));
  WideOut answer;
  // The server's code 400003 becomes 6005, and the body is handed out all the same so that the
  // caller can read the reason. The caller has to free the text after a failure too.
  EXPECT_EQ(6005, DVRequestAPI(connect_.get(), url.c_str(), AM_PUT, u"{\"b\":1}", &answer.text));
  EXPECT_EQ(R"({"code":400003,"why":"no"})", answer.str());
  const RecordedRequest sent = OnlySent();
  EXPECT_EQ("PUT", sent.method);
  EXPECT_EQ(R"({"b":1})", sent.body);
  EXPECT_EQ(std::vector<std::string>{"nimb_sid=s1;"}, sent.Values("Cookie"));

  DVWindowsOnlineServerConnect serverless(nullptr, 0, false);
  WideOut none;
  EXPECT_EQ(2, DVRequestAPI(nullptr, url.c_str(), AM_GET, nullptr, &none.text));
  EXPECT_EQ(2, DVRequestAPI(&serverless, url.c_str(), AM_GET, nullptr, &none.text));
  EXPECT_EQ(2, DVRequestAPI(connect_.get(), nullptr, AM_GET, nullptr, &none.text));
  EXPECT_EQ(2, DVRequestAPI(connect_.get(), url.c_str(), AM_GET, nullptr, nullptr));
  EXPECT_EQ(nullptr, none.text);
}

TEST_F(OnlineDocumentsTest, WithTheTestFlagTheRespondersTicketOpensTheRegisteredKey) {
  GetSDKConfig().unit_test_flag = true;
  server_.Answer(dv::kPathDocNew, Reply(500, "{}"));
  server_.Answer(dv::kPathDocOpen, Reply(500, "{}"));
  ASSERT_EQ(0, Create());
  EXPECT_EQ(SDK_UNIT_TEST::kDocId, document_->DocID());
  EXPECT_NE(nullptr, document_->Ticket(kOfflineTicketName));
  const std::u16string key = document_->SecretKey();
  document_->SetSecretKey(nullptr);
  int64_t creator = 0;
  ASSERT_EQ(0, DVExchangeEx(connect_.get(), document_.get(), &creator, nullptr));
  EXPECT_EQ(key, document_->SecretKey());
  EXPECT_EQ(SDK_UNIT_TEST::kCreatorId, creator);
  std::vector<std::string> targets;
  for (const RecordedRequest& request : Sent()) targets.push_back(request.target);
  EXPECT_EQ((std::vector<std::string>{dv::kPathDocNew, dv::kPathDocOpen}), targets);
}

TEST_F(OnlineDocumentsTest, ARegistrationOnTheResponderLogsNoErrorCode) {
  dvtest::TempDir log_dir;
  GetSDKConfig().logger_file = log_dir.File("sdk.log");
  GetSDKConfig().logger_level = 31;
  GetLogStream(true);
  GetSDKConfig().unit_test_flag = true;
  ASSERT_EQ(0, DVRegOnlineSecurityDocument(connect_.get(), document_.get(), u"a.docx"));
  EXPECT_NE(nullptr, document_->Ticket(kOfflineTicketName));
  const std::string log = dvtest::ReadFile(log_dir.File("sdk.log"));
  EXPECT_NE(std::string::npos, log.find("DVSecurityDocument::_syncToCore")) << log;
  EXPECT_EQ(std::string::npos, log.find("Error Code")) << log;
}

}  // namespace
