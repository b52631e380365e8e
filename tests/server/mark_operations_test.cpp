// The classification-mark workflow against the scripted server: a document made and
// registered through the exports is read, marked, re-marked and withdrawn, and the mark
// members of the open, new, save and submit requests are checked as the server sees them.
#include "server/mark_operations.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container_test_util.h"
#include "crypto/string_key_cipher.h"
#include "document/document_pipeline.h"
#include "document/mark_data.h"
#include "dvsecdoc/documents.h"
#include "dvsecdoc/mark_operations.h"
#include "dvsecdoc/marks.h"
#include "dvsecdoc/online_documents.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "server/online_server.h"
#include "server/server_connection.h"
#include "server/server_fixture.h"
#include "support/documents.h"

namespace {

using dvtest::Document;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::Reply;
using dvtest::StreamBytes;
using dvtest::U16;

// Uses EXPECT because a function that returns a value cannot use ASSERT: a text that does not
// parse fails the test and is printed, and the caller goes on with whatever the parser left in
// value.
Json::Value J(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(dv::ParseJsonText(text, &value)) << text;
  return value;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Owns one text handed out by an export and frees it with DVFreeWchar. A second successful call
// into the same object would overwrite the pointer and lose the first text, so a new result needs
// a new object. Refused calls can share one while text stays null.
struct WideOut {
  char16_t* text = nullptr;
  ~WideOut() { DVFreeWchar(text); }
  std::string str() const { return WideToUtf8(text ? text : u""); }
};

// The create answer gives docid 31 and the save answer 32 under one docguid, so src_doc_id 31 in a
// later request shows that it was built from the registration and not from the save.
const char kNewAnswer[] =
    R"({"docencdata":"T04=","goldenkeyencdata":"R0s=","docguid":"{G-1}","docid":31})";
const char kSaveAnswer[] = R"({"docencdata":"TkVX","docguid":"{G-1}","docid":32})";

// Stored mark data: a current state 2 ("info-2") after an earlier state 1 ("info-1").
const char kMarkData[] = R"({"_mbguid":"{MARK-1}","_mbInfoGuid":"info-top",
  "_curMBData":{"_status":2,"_internalStatus":2,"_mbInfoGuid":"info-2","_docName":"a.docx",
                "_levelItem":{"_level":4294967298}},
  "_historyMBDatas":[{"_status":1,"_internalStatus":2,"_mbInfoGuid":"info-1",
                      "_dateLastModified":10,"_levelItem":{"_level":1}},
                     {"_status":2,"_internalStatus":2,"_mbInfoGuid":"info-2",
                      "_dateLastModified":20,"_levelItem":{"_level":4294967298}},
                     {"_status":2,"_internalStatus":1,"_mbInfoGuid":"info-top",
                      "_dateLastModified":25,"_levelItem":{"_level":3}}]})";

// A host's new state with the given status and internal status.
std::string NewMark(int status, int internal, const std::string& permission = "[]") {
  // The permission text lands inside a JSON string, so quotes in it must arrive already escaped.
  // The guid info-new, the name new.docx and level 7 do not occur in kMarkData, which lets a test
  // see whether a request was built from the old state or the new one.
  return R"({"_mbguid":"{MARK-1}","_curMBData":{"_status":)" + std::to_string(status) +
         R"(,"_internalStatus":)" + std::to_string(internal) +
         R"(,"_mbInfoGuid":"info-new","_docName":"new.docx","_dateLastModified":40,)"
         R"("_permissionData":")" + permission + R"(","_levelItem":{"_level":7}}})";
}

class MarkOperations : public dvtest::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    UseSettings(dvtest::ReadFile(dvtest::SourceDir() + "/cfgs/deployment.json"));
    ASSERT_TRUE(dvtest::PrepareTemplates(dir_.path()));
    connect_ = std::make_unique<DVWindowsOnlineServerConnect>(object_.get(), 0, false);
    connect_->SetSessionId(u"s1");
    server_.Answer(dv::kPathDocNew, Reply(200, kNewAnswer));
    server_.Answer(dv::kPathDocSave, Reply(200, kSaveAnswer));
    server_.Answer(dv::kPathMBSubmit, Reply(200, "{}"));
    dv::ComPtr<IStream> in = MemoryStream(plain_);
    void* made = nullptr;
    ASSERT_EQ(0, DVCreateDocumentOfStream(in.Get(), u"first.docx", -1, &made));
    document_.reset(made);
    ASSERT_EQ(0, DVRegOnlineSecurityDocument(connect_.get(), document_.get(), u"first.docx"));
    AnswerOpenWithKey();
  }
  // The open answer hands back the document's present key, as the server would.
  void AnswerOpenWithKey() {
    server_key_ = WideToUtf8(Handle()->SecretKey());
    server_.Answer(dv::kPathDocOpen,
                   Reply(200, R"({"docsecretkey":")" + server_key_ +
                                  R"(","docid":31,"creatorid":5,)"
                                  R"("docrights":{"principalid":"42","principaltype":2,)"
                                  R"("operationids":[2,3]}})"));
  }
  DVSecurityDocument* Handle() { return static_cast<DVSecurityDocument*>(document_.get()); }
  void Mark(const std::string& data) { ASSERT_EQ(0, DVUpdateDocMBData(Handle(), J(data))); }
  Json::Value MarkData() {
    Json::Value data;
    EXPECT_EQ(0, DVGetDocMBData(Handle(), &data));
    return data;
  }
  // The bodies of the requests sent to `target`, in order.
  std::vector<Json::Value> Bodies(const std::string& target) {
    std::vector<Json::Value> bodies;
    for (const dvtest::RecordedRequest& request : Sent()) {
      if (request.target == target) bodies.push_back(J(request.body));
    }
    return bodies;
  }
  Json::Value Last(const std::string& target) {
    std::vector<Json::Value> bodies = Bodies(target);
    EXPECT_FALSE(bodies.empty()) << target;
    return bodies.empty() ? Json::Value() : bodies.back();
  }
  std::string Plain() {
    dv::ComPtr<IStream> out = MemoryStream();
    const SDKErrorCode code =
        DVExportPlainDocumentToStream(connect_.get(), document_.get(), out.Get());
    return code == 0 ? StreamBytes(out.Get()) : "<code " + std::to_string(code) + ">";
  }
  SDKErrorCode Update(const std::string& mark, const std::string& arguments) {
    return DVUpdateDocMBInfo(connect_.get(), document_.get(), U16(mark).c_str(),
                             U16(arguments).c_str());
  }
  // Stores `text` as the document's mark data as it stands, without the writer's checks.
  void StoreRaw(const std::string& text) {
    std::string key;
    ASSERT_EQ(0, GetDocMBKey(Handle(), &key));
    const std::string encoded = Base64Encode(text);
    Bytes sealed;
    ASSERT_TRUE(EncryptByMethod(2, Bytes(key.begin(), key.end()),
                                Bytes(encoded.begin(), encoded.end()), &sealed));
    ASSERT_EQ(0, Handle()->SetExtAttrite(
                     kMarkDataAttribute,
                     U16(Base64Encode(std::string(sealed.begin(), sealed.end()))).c_str()));
  }
  // The plain content of the container at `path`, opened as a host would open it later,
  // with the key the server hands out.
  static std::string OpenedPlain(const std::string& path, const std::string& key) {
    void* opened = nullptr;
    if (DVOpenDocumentOfFile(U16(path).c_str(), &opened) != 0) return "<not a container>";
    Document copy(opened);
    auto* handle = static_cast<DVSecurityDocument*>(opened);
    handle->SetSecretKey(U16(key).c_str());
    dv::ComPtr<IStream> out = MemoryStream();
    const SDKErrorCode code = _exportPlainDocumentToStream(handle, out.Get());
    return code == 0 ? StreamBytes(out.Get()) : "<code " + std::to_string(code) + ">";
  }
  // `bytes` as a failure message can show it: the test's content is named, not printed.
  std::string Shown(const std::string& bytes) const {
    if (bytes == plain_) return "<the content>";
    return !bytes.empty() && bytes[0] == '<' ? bytes : "<other bytes>";
  }
  // The handle's container written out and opened again with the server's key.
  std::string ContainerPlain() {
    const std::string path = dir_.File("container.docx");
    if (DVExportDocumentToFile(document_.get(), U16(path).c_str()) != 0) return "<no export>";
    return OpenedPlain(path, server_key_);
  }
  std::string Args(bool withdraw = false) {
    return R"({"filepath":")" + out_path_ + R"(","isWithdrawIssued":)" +
           (withdraw ? "true" : "false") + "}";
  }

  const std::string plain_ = PatternBytes(9000, 3);
  std::string out_path_ = dir_.File("out.docx");
  std::unique_ptr<DVWindowsOnlineServerConnect> connect_;
  Document document_;
  std::string server_key_;  // the key the open answer hands out
};

TEST_F(MarkOperations, ReadersCheckTheirArgumentsAndTheMarkData) {
  WideOut out;
  EXPECT_EQ(2, DVGetDocMBInfo(connect_.get(), nullptr, nullptr, &out.text));
  EXPECT_EQ(2, DVGetDocMBInfo(connect_.get(), document_.get(), nullptr, nullptr));
  EXPECT_EQ(2, DVGetMBDocHistoryData(connect_.get(), nullptr, &out.text));
  EXPECT_EQ(2, DVGetMBDocHistoryData(connect_.get(), document_.get(), nullptr));
  EXPECT_EQ(8, DVGetDocMBInfo(connect_.get(), document_.get(), nullptr, &out.text));
  EXPECT_EQ(8, DVGetMBDocHistoryData(connect_.get(), document_.get(), &out.text));
  Mark(kMarkData);
  EXPECT_EQ(2, DVGetDocMBInfo(nullptr, document_.get(), nullptr, &out.text));
  EXPECT_EQ(nullptr, out.text);
  EXPECT_TRUE(Bodies(dv::kPathDocOpen).empty());
}

TEST_F(MarkOperations, GetDocMBInfoOpensWithTheMarkFieldsAndChoosesTheInformation) {
  Mark(kMarkData);
  const struct {
    const char* query;  // null: none
    const char* cur_info_guid;  // "" for "_curMBData": null
  } cases[] = {
      {nullptr, "info-2"},
      {"not json", "info-2"},
      {"[1]", "info-2"},
      {R"({"_mbInfoGuid":5,"is_get_latest_mb_info":1})", "info-2"},
      {R"({"is_get_latest_mb_info":true})", "info-top"},
      {R"(/* c */ {"_mbInfoGuid":"info-1","is_get_latest_mb_info":true})", "info-1"},
      {R"({"_mbInfoGuid":"nowhere"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query ? c.query : "null");
    WideOut out;
    ASSERT_EQ(0, DVGetDocMBInfo(connect_.get(), document_.get(),
                                c.query ? U16(c.query).c_str() : nullptr, &out.text));
    const Json::Value info = J(out.str());
    if (*c.cur_info_guid) {
      EXPECT_EQ(c.cur_info_guid, info["_curMBData"]["_mbInfoGuid"].asString());
    } else {
      EXPECT_TRUE(info.isMember("_curMBData"));
      EXPECT_TRUE(info["_curMBData"].isNull());
    }
    EXPECT_EQ("{G-1}", info["docguid"].asString());
    EXPECT_EQ(std::string::npos, out.str().find(' '));  // compact
  }
  const Json::Value open = Last(dv::kPathDocOpen);
  EXPECT_EQ("{MARK-1}", open["docmbguid"].asString());
  EXPECT_TRUE(open["docmbstatus"].isIntegral());
  EXPECT_EQ(2, open["docmbstatus"].asInt());
  EXPECT_TRUE(open["docmbissued"].isBool());
  EXPECT_FALSE(open["docmbissued"].asBool());
  EXPECT_EQ(4294967298, open["docmblevel"].asInt64());
  EXPECT_EQ(1, Handle()->GetCore()->GetCryptTypeMaskFlag());
}

// Here the guid to look for is itself empty or missing: the current state has "" and there is no
// top-level _mbInfoGuid for the latest flag. That gives 1 and no text, unlike a given guid that
// matches nothing, which gives 0.
TEST_F(MarkOperations, GetDocMBInfoWithoutATargetGivesOne) {
  Mark(R"({"_mbguid":"{M}","_curMBData":{"_status":2,"_mbInfoGuid":"",
           "_levelItem":{"_level":1}}})");
  WideOut out;
  EXPECT_EQ(1, DVGetDocMBInfo(connect_.get(), document_.get(), nullptr, &out.text));
  EXPECT_EQ(1, DVGetDocMBInfo(connect_.get(), document_.get(),
                              u"{\"is_get_latest_mb_info\":true}", &out.text));
  EXPECT_EQ(nullptr, out.text);
}

TEST_F(MarkOperations, HistoryIsTheStoredArrayOrNull) {
  Mark(kMarkData);
  WideOut out;
  ASSERT_EQ(0, DVGetMBDocHistoryData(connect_.get(), document_.get(), &out.text));
  EXPECT_EQ(J(kMarkData)["_historyMBDatas"], J(out.str()));
  Mark(R"({"_mbguid":"{M}","_curMBData":{"_status":2,"_mbInfoGuid":"i",
           "_levelItem":{"_level":1}}})");
  // A document marked without a history succeeds with the text null, so callers must expect JSON
  // null as well as an array. The new object is needed because out already owns the first text.
  WideOut none;
  ASSERT_EQ(0, DVGetMBDocHistoryData(connect_.get(), document_.get(), &none.text));
  EXPECT_EQ("null", none.str());
}

TEST_F(MarkOperations, OpenNeedsACurrentAndALevelItem) {
  for (const char* data : {R"({"_mbguid":"m"})", R"({"_curMBData":null})",
                           R"({"_curMBData":{"_status":1}})",
                           R"({"_curMBData":{"_status":1,"_levelItem":[1]}})", "[]"}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(2, DVOpenMBDocument(connect_.get(), Handle(), J(data), nullptr));
  }
  EXPECT_EQ(2, DVOpenMBDocument(nullptr, Handle(), J(kMarkData), nullptr));
  EXPECT_EQ(2, DVOpenMBDocument(connect_.get(), nullptr, J(kMarkData), nullptr));
  EXPECT_TRUE(Bodies(dv::kPathDocOpen).empty());
  ASSERT_EQ(0, DVOpenMBDocument(connect_.get(), Handle(),
                                J(R"({"_curMBData":{"_levelItem":{}}})"), u"n.docx"));
  const Json::Value open = Last(dv::kPathDocOpen);
  EXPECT_EQ("", open["docmbguid"].asString());
  EXPECT_EQ(0, open["docmbstatus"].asInt());
  EXPECT_EQ("", open["docmblevel"].asString());
}

TEST_F(MarkOperations, SubmitSendsTheBodyAndPassesServerCodes) {
  ASSERT_EQ(0, DVSubmitMBDocument(connect_.get(), J(R"({"a":[1]})")));
  const std::vector<dvtest::RecordedRequest> sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ("POST", sent.back().method);
  EXPECT_EQ(dv::kPathMBSubmit, sent.back().target);
  EXPECT_EQ(R"({"a":[1]})", sent.back().body);
  server_.Answer(dv::kPathMBSubmit, Reply(500, R"({"code":410001})"));
  EXPECT_EQ(6007, DVSubmitMBDocument(connect_.get(), J("{}")));
  EXPECT_EQ(2, DVSubmitMBDocument(nullptr, J("{}")));
  DVWindowsOnlineServerConnect serverless(nullptr, 0, false);
  EXPECT_EQ(2, DVSubmitMBDocument(&serverless, J("{}")));
}

TEST_F(MarkOperations, UpdateRefusesBadArgumentsAndStatesBeforeChangingAnything) {
  Mark(kMarkData);
  const std::string path = out_path_;
  const struct {
    const char* mark;  // null: none
    std::string arguments;
    SDKErrorCode code;
  } cases[] = {
      {nullptr, Args(), 2},
      {"{}", "not json", 2},
      {"{}", "[]", 2},
      {"{}", R"({"filepath":5,"isWithdrawIssued":false})", 2},
      {"{}", R"({"isWithdrawIssued":false})", 2},
      {"{}", R"({"filepath":"a\u0000b","isWithdrawIssued":false})", 2},
      {"{}", R"({"filepath":"a","isWithdrawIssued":0})", 2},
      {"{}", R"({"filepath":"a"})", 2},
      {"{}", R"({"filepath":"","isWithdrawIssued":false})", 2},
      {"{}", R"({"filepath":"a","outpath":"","isWithdrawIssued":false})", 2},
      {"not json", Args(), 2},
      {"[]", Args(), 2},
      {"{}", Args(), 2},
      {R"({"_curMBData":null})", Args(), 2},
      {R"({"_curMBData":{"_docName":"d","_status":7,"_internalStatus":2,"_mbInfoGuid":"g"}})",
       Args(), 2},
      {R"({"_curMBData":{"_docName":"d","_status":0,"_internalStatus":2,"_mbInfoGuid":"g"}})",
       Args(), 2},
      {R"({"_curMBData":{"_docName":"d","_status":"2","_internalStatus":2,"_mbInfoGuid":"g"}})",
       Args(), 2},
      {R"({"_curMBData":{"_docName":"d","_status":2.5,"_internalStatus":2,"_mbInfoGuid":"g"}})",
       Args(), 2},
      {R"({"_curMBData":{"_docName":5,"_status":2,"_internalStatus":2,"_mbInfoGuid":"g"}})",
       Args(), 2},
      {R"({"_curMBData":{"_docName":"d","_status":2,"_mbInfoGuid":"g"}})", Args(), 2},
      {R"({"_curMBData":{"_docName":"d","_status":2,"_internalStatus":2}})", Args(), 2},
      {R"({"_curMBData":{"_docName":"d\u0000e","_status":2,"_internalStatus":2,)"
       R"("_mbInfoGuid":"g","_permissionData":"[]","_levelItem":{"_level":1}}})",
       Args(), 2},
  };
  const std::string key = WideToUtf8(Handle()->SecretKey());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mark ? c.mark : "null") + " / " + c.arguments);
    EXPECT_EQ(c.code, DVUpdateDocMBInfo(connect_.get(), document_.get(),
                                        c.mark ? U16(c.mark).c_str() : nullptr,
                                        U16(c.arguments).c_str()));
  }
  EXPECT_EQ(2, DVUpdateDocMBInfo(connect_.get(), nullptr, u"{}", U16(Args()).c_str()));
  EXPECT_EQ(2, DVUpdateDocMBInfo(connect_.get(), document_.get(), u"{}", nullptr));
  EXPECT_TRUE(Bodies(dv::kPathMBSubmit).empty());
  EXPECT_EQ(key, WideToUtf8(Handle()->SecretKey()));
  EXPECT_EQ(J(kMarkData), MarkData());
  EXPECT_FALSE(FileExists(path));
}

TEST_F(MarkOperations, FirstMarkingRegistersTheDocumentWithItsMark) {
  const size_t sent = Sent().size();
  EXPECT_EQ(8, Update(NewMark(2, 2), Args()));  // not a first state
  EXPECT_EQ(sent, Sent().size());
  EXPECT_FALSE(FileExists(out_path_));
  const std::vector<Json::Value> before = Bodies(dv::kPathDocNew);

  ASSERT_EQ(0, Update(NewMark(1, 1, "{\\\"principalid\\\":\\\"7\\\"}"), Args()));
  EXPECT_TRUE(Bodies(dv::kPathMBSubmit).empty());
  const std::vector<Json::Value> created = Bodies(dv::kPathDocNew);
  ASSERT_EQ(before.size() + 1, created.size());
  const Json::Value& body = created.back();
  EXPECT_EQ("{MARK-1}", body["docmbguid"].asString());
  EXPECT_EQ(1, body["docmbstatus"].asInt());
  EXPECT_TRUE(body["modifyrights"].asBool());
  EXPECT_EQ(J(R"({"principalid":"7"})"), body["docrights"]);
  EXPECT_EQ("info-new", body["docmbdata"]["real_mb_info_guid"].asString());
  EXPECT_EQ("info-new", body["docmbdata"]["_curMBData"]["_mbInfoGuid"].asString());
  EXPECT_EQ(J(R"({"src_doc_name":"new.docx","src_doc_id":31,"src_mb_info_guid":"",
                  "op_type":3})"),
            body["extra"]);
  EXPECT_FALSE(body.isMember("docmbissued"));
  EXPECT_EQ("new.docx", body["docname"].asString());

  const Json::Value data = MarkData();
  EXPECT_EQ("info-new", data["_mbInfoGuid"].asString());
  EXPECT_EQ(32u, data["_mbEncryptKeyPart"].asString().size());
  EXPECT_EQ(plain_, Plain());
  void* reopened = nullptr;
  ASSERT_EQ(0, DVOpenDocumentOfFile(U16(out_path_).c_str(), &reopened));
  Document copy(reopened);
  int32_t status = 0;
  ASSERT_EQ(0, DVGetDocMBStatus(reopened, &status));
  EXPECT_EQ(1, status);
}

TEST_F(MarkOperations, ChangingAMarkSubmitsOpensAndSaves) {
  Mark(kMarkData);
  const std::string old_sign = WideToUtf8(Handle()->CipherSignature());
  const std::string old_key = WideToUtf8(Handle()->SecretKey());
  ASSERT_EQ(0, Update(NewMark(3, 2), R"({"filepath":"/nonexistent/x","outpath":")" + out_path_ +
                                         R"(","isWithdrawIssued":false})"));
  const Json::Value submit = Last(dv::kPathMBSubmit);
  EXPECT_EQ("info-new", submit["real_mb_info_guid"].asString());
  EXPECT_EQ("{G-1}", submit["docguid"].asString());
  EXPECT_FALSE(submit["is_withdraw_issued_operation"].asBool());
  const Json::Value open = Last(dv::kPathDocOpen);
  EXPECT_EQ(2, open["docmbstatus"].asInt());  // the old mark
  EXPECT_EQ("new.docx", open["docname"].asString());
  const Json::Value save = Last(dv::kPathDocSave);
  EXPECT_EQ(old_sign, save["docoldsign"].asString());
  EXPECT_NE(old_key, save["docsecretkey"].asString());
  EXPECT_EQ("{MARK-1}", save["docmbguid"].asString());
  EXPECT_EQ(3, save["docmbstatus"].asInt());
  EXPECT_TRUE(save["docmbissued"].isBool());
  EXPECT_TRUE(save["docmbissued"].asBool());
  EXPECT_EQ(7, save["docmblevel"].asInt());
  EXPECT_TRUE(save["modifyrights"].asBool());
  EXPECT_EQ(J("[]"), save["docrights"]);
  EXPECT_EQ(J(R"({"src_doc_name":"new.docx","src_doc_id":31,"src_mb_info_guid":"info-2",
                  "op_type":3})"),
            save["extra"]);
  EXPECT_FALSE(save.isMember("docmbdata"));
  EXPECT_EQ("TkVX", WideToUtf8(Handle()->Ticket(kOnlineTicketName)));
  EXPECT_EQ(plain_, Plain());
  EXPECT_TRUE(FileExists(out_path_));
}

TEST_F(MarkOperations, ReleasedStateWritesThePlainDocumentAndKeepsTheHandle) {
  Mark(kMarkData);
  const std::string key = WideToUtf8(Handle()->SecretKey());
  ASSERT_EQ(0, Update(NewMark(6, 2), Args()));
  EXPECT_EQ(1u, Bodies(dv::kPathMBSubmit).size());
  EXPECT_EQ(1u, Bodies(dv::kPathDocOpen).size());
  EXPECT_TRUE(Bodies(dv::kPathDocSave).empty());
  EXPECT_EQ(plain_, dvtest::ReadFile(out_path_));
  EXPECT_EQ(key, WideToUtf8(Handle()->SecretKey()));
  EXPECT_EQ(J(kMarkData), MarkData());
}

TEST_F(MarkOperations, FailedSubmissionStopsTheUpdate) {
  Mark(kMarkData);
  server_.Answer(dv::kPathMBSubmit, Reply(500, R"({"code":400003})"));
  const std::string key = WideToUtf8(Handle()->SecretKey());
  EXPECT_EQ(6005, Update(NewMark(3, 2), Args()));
  EXPECT_TRUE(Bodies(dv::kPathDocOpen).empty());
  EXPECT_EQ(key, WideToUtf8(Handle()->SecretKey()));
  EXPECT_EQ(J(kMarkData), MarkData());
  EXPECT_FALSE(FileExists(out_path_));
}

// Withdrawal chooses, from the stored history, the latest state with internal status 2
// other than an issued one, dated before the first issued state; the submission shows it.
TEST_F(MarkOperations, WithdrawalChoosesTheStateBeforeTheFirstIssue) {
  auto item = [](int status, int date, const char* guid) {
    return std::string(R"({"_status":)") + std::to_string(status) +
           R"(,"_internalStatus":2,"_docName":"w.docx","_levelItem":{"_level":1},)"
           R"("_permissionData":"[]","_dateLastModified":)" + std::to_string(date) +
           R"(,"_mbInfoGuid":")" + guid + "\"}";
  };
  const struct {
    std::string history;
    const char* chosen;  // null: refused with 2
  } cases[] = {
      {item(2, 10, "first") + "," + item(3, 30, "issued") + "," + item(1, 20, "third"), "third"},
      {item(2, 10, "first") + "," + item(3, 30, "issued") + "," + item(1, 30, "third"), "first"},
      {item(2, 10, "first") + "," + item(1, 20, "third"), nullptr},
      {item(2, 10, "first") + "," + item(3, 15, "issued") + "," + item(3, 30, "again") + "," +
           item(1, 20, "third"),
       "first"},
      {item(2, 10, "first") + "," + item(1, 10, "same") + "," + item(3, 30, "issued"), "first"},
  };
  server_.Answer(dv::kPathMBSubmit, Reply(500, R"({"code":410000})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.history);
    Mark(R"({"_mbguid":"{W}","_mbInfoGuid":"top","_curMBData":)" + item(3, 30, "cur") +
         R"(,"_historyMBDatas":[)" + c.history + "]}");
    const size_t submitted = Bodies(dv::kPathMBSubmit).size();
    const SDKErrorCode code = DVUpdateDocMBInfo(connect_.get(), document_.get(), nullptr,
                                                U16(Args(true)).c_str());
    if (!c.chosen) {
      EXPECT_EQ(2, code);
      EXPECT_EQ(submitted, Bodies(dv::kPathMBSubmit).size());
      continue;
    }
    EXPECT_EQ(6006, code);
    const Json::Value submit = Last(dv::kPathMBSubmit);
    EXPECT_EQ(c.chosen, submit["real_mb_info_guid"].asString());
    EXPECT_TRUE(submit["is_withdraw_issued_operation"].asBool());
  }
}

// What a step after the submission would refuse (the writer of the mark data, the mark
// members of the save or registration, the open with the old data) is refused before
// anything is sent or the content is touched: the container still opens with the key the
// server holds.
TEST_F(MarkOperations, StatesLaterStepsWouldRefuseAreRefusedBeforeAnythingChanges) {
  const std::string state_start =
      R"({"_mbguid":"{MARK-1}","_curMBData":{"_internalStatus":2,"_docName":"n.docx",)";
  const struct {
    const char* what;
    const char* stored;  // "": no mark data
    std::string mark;
  } cases[] = {
      {"re-marking without a level item", kMarkData,
       state_start + R"("_status":3,"_mbInfoGuid":"info-new","_permissionData":"[]"}})"},
      {"a level that is text", kMarkData,
       state_start + R"("_status":3,"_mbInfoGuid":"info-new","_permissionData":"[]",)"
                     R"("_levelItem":{"_level":"7"}}})"},
      {"rights to change that are no JSON", kMarkData, NewMark(3, 2, "{not json")},
      {"an empty info GUID, so no current item to send", kMarkData,
       state_start + R"("_status":3,"_mbInfoGuid":"","_permissionData":"[]",)"
                     R"("_levelItem":{"_level":7}}})"},
      {"first marking without a mark GUID", "",
       R"({"_curMBData":{"_status":1,"_internalStatus":2,"_docName":"n.docx",)"
       R"("_mbInfoGuid":"info-new","_permissionData":"[]","_levelItem":{"_level":7}}})"},
      {"stored data the open cannot send",
       R"({"_mbguid":"{M}","_curMBData":{"_status":2,"_internalStatus":2,"_mbInfoGuid":"i"}})",
       NewMark(3, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.stored) {
      StoreRaw(c.stored);
    } else {
      ASSERT_EQ(0, Handle()->SetExtAttrite(kMarkDataAttribute, u""));
    }
    const size_t sent = Sent().size();
    const std::string signature = WideToUtf8(Handle()->CipherSignature());
    EXPECT_EQ(2, Update(c.mark, Args()));
    EXPECT_EQ(sent, Sent().size());
    EXPECT_EQ(server_key_, WideToUtf8(Handle()->SecretKey()));
    EXPECT_EQ(signature, WideToUtf8(Handle()->CipherSignature()));
    EXPECT_EQ("<the content>", Shown(ContainerPlain()));
    EXPECT_FALSE(FileExists(out_path_));
  }
}

// Without rights to change, the rights text of a state is not read.
TEST_F(MarkOperations, RightsTextIsReadOnlyWhenTheRightsChange) {
  Mark(kMarkData);
  ASSERT_EQ(0, Update(NewMark(3, 1, "{not json"), Args()));
  EXPECT_FALSE(Last(dv::kPathDocSave).isMember("modifyrights"));
  EXPECT_FALSE(Last(dv::kPathDocSave).isMember("docrights"));
}

// A registration or save that fails after the re-encryption puts the document back: key,
// content, mark data, tickets, GUID and recorded crypt type are those the server knows.
TEST_F(MarkOperations, FailedRegistrationOrSavePutsTheDocumentBack) {
  const struct {
    const char* what;
    bool marked;
    const char* target;
    const char* answer;
    int status;
    SDKErrorCode code;
  } cases[] = {
      {"refused registration", false, dv::kPathDocNew, R"({"code":400003})", 500, 6005},
      {"refused save", true, dv::kPathDocSave, R"({"code":400003})", 500, 6005},
      {"save answer without a DocID", true, dv::kPathDocSave,
       R"({"docencdata":"T1RIRVI=","docguid":"{G-2}"})", 200, 5001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.marked) Mark(kMarkData);  // the unmarked case comes first
    const size_t sent = Bodies(c.target).size();
    const std::string signature = WideToUtf8(Handle()->CipherSignature());
    const std::string crypt_type = WideToUtf8(Handle()->GetExtAttribute(kCryptTypeAttribute));
    const std::string ticket = WideToUtf8(Handle()->Ticket(kOnlineTicketName));
    server_.Answer(c.target, Reply(c.status, c.answer));
    EXPECT_EQ(c.code, Update(c.marked ? NewMark(3, 2) : NewMark(1, 2), Args()));
    server_.Answer(dv::kPathDocNew, Reply(200, kNewAnswer));
    server_.Answer(dv::kPathDocSave, Reply(200, kSaveAnswer));
    EXPECT_EQ(sent + 1, Bodies(c.target).size());
    EXPECT_EQ(server_key_, WideToUtf8(Handle()->SecretKey()));
    EXPECT_EQ(signature, WideToUtf8(Handle()->CipherSignature()));
    EXPECT_EQ(crypt_type, WideToUtf8(Handle()->GetExtAttribute(kCryptTypeAttribute)));
    EXPECT_EQ(ticket, WideToUtf8(Handle()->Ticket(kOnlineTicketName)));
    EXPECT_EQ("{G-1}", WideToUtf8(Handle()->GUID()));
    if (c.marked) {
      EXPECT_EQ(J(kMarkData), MarkData());
    } else {
      Json::Value data;
      EXPECT_EQ(8, DVGetDocMBData(Handle(), &data));
    }
    EXPECT_EQ("<the content>", Shown(Plain()));
    EXPECT_EQ("<the content>", Shown(ContainerPlain()));
    EXPECT_FALSE(FileExists(out_path_));
  }
}

// A withdrawal goes through the submission, the open with the old mark and the save; the
// written container opens with the key the save gave the server and holds the mark data
// without the issued states.
TEST_F(MarkOperations, WithdrawalIsCarriedThroughTheSave) {
  auto item = [](int status, int date, const char* guid) {
    return std::string(R"({"_status":)") + std::to_string(status) +
           R"(,"_internalStatus":2,"_docName":"w.docx","_levelItem":{"_level":5},)"
           R"("_permissionData":"[]","_dateLastModified":)" + std::to_string(date) +
           R"(,"_mbInfoGuid":")" + guid + "\"}";
  };
  const std::string approved = item(2, 10, "approved");
  Mark(R"({"_mbguid":"{W}","_mbInfoGuid":"issued","_curMBData":)" + item(3, 30, "issued") +
       R"(,"_historyMBDatas":[)" + approved + "," + item(3, 30, "issued") + "]}");
  const std::string old_sign = WideToUtf8(Handle()->CipherSignature());
  ASSERT_EQ(0, DVUpdateDocMBInfo(connect_.get(), document_.get(), nullptr,
                                 U16(Args(true)).c_str()));
  const Json::Value submit = Last(dv::kPathMBSubmit);
  EXPECT_TRUE(submit["is_withdraw_issued_operation"].asBool());
  EXPECT_EQ("approved", submit["_curMBData"]["_mbInfoGuid"].asString());
  EXPECT_EQ(3, Last(dv::kPathDocOpen)["docmbstatus"].asInt());  // the old mark
  const Json::Value save = Last(dv::kPathDocSave);
  EXPECT_EQ(old_sign, save["docoldsign"].asString());
  EXPECT_EQ(2, save["docmbstatus"].asInt());
  EXPECT_FALSE(save["docmbissued"].asBool());
  EXPECT_EQ(5, save["docmblevel"].asInt());
  EXPECT_EQ("w.docx", save["docname"].asString());
  EXPECT_EQ("issued", save["extra"]["src_mb_info_guid"].asString());
  const std::string new_key = save["docsecretkey"].asString();
  EXPECT_NE(server_key_, new_key);
  EXPECT_EQ("<the content>", Shown(OpenedPlain(out_path_, new_key)));

  void* opened = nullptr;
  ASSERT_EQ(0, DVOpenDocumentOfFile(U16(out_path_).c_str(), &opened));
  Document copy(opened);
  Json::Value stored;
  ASSERT_EQ(0, DVGetDocMBData(static_cast<DVSecurityDocument*>(opened), &stored));
  EXPECT_EQ(J("[" + approved + "]"), stored["_historyMBDatas"]);
  EXPECT_EQ(J(approved), stored["_curMBData"]);
  EXPECT_EQ(32u, stored["_mbEncryptKeyPart"].asString().size());
  int32_t status = 0;
  ASSERT_EQ(0, DVGetDocMBStatus(opened, &status));
  EXPECT_EQ(2, status);
}

TEST_F(MarkOperations, EmptyFilepathBesideAnOutpathWritesTheOutpath) {
  Mark(kMarkData);
  ASSERT_EQ(0, Update(NewMark(3, 2), R"({"filepath":"","outpath":")" + out_path_ +
                                         R"(","isWithdrawIssued":false})"));
  const std::string key = Last(dv::kPathDocSave)["docsecretkey"].asString();
  EXPECT_EQ("<the content>", Shown(OpenedPlain(out_path_, key)));
}

// A code that a called step answers is logged by that step only.
TEST_F(MarkOperations, CodesOfCalledStepsAreNotLoggedTwice) {
  GetSDKConfig().logger_level = kLogError;
  GetSDKConfig().logger_file = dir_.File("sdk.log");
  ASSERT_NE(nullptr, GetLogStream(true));
  WideOut out;
  EXPECT_EQ(8, DVGetDocMBInfo(connect_.get(), document_.get(), nullptr, &out.text));
  EXPECT_EQ(8, DVGetMBDocHistoryData(connect_.get(), document_.get(), &out.text));
  EXPECT_EQ(8, Update(NewMark(2, 2), Args()));
  EXPECT_EQ(8, DVUpdateDocMBInfo(connect_.get(), document_.get(), nullptr,
                                 U16(Args(true)).c_str()));
  fflush(GetLogStream(false));
  const std::string log = dvtest::ReadFile(dir_.File("sdk.log"));
  auto errors_of = [&log](const std::string& name) {
    int count = 0;
    for (size_t at = log.find("[" + name + "]["); at != std::string::npos;
         at = log.find("[" + name + "][", at + 1)) {
      const size_t end = log.find('\n', at);
      if (log.substr(at, end - at).find("Error Code: 8") != std::string::npos) ++count;
    }
    return count;
  };
  EXPECT_EQ(4, errors_of("DVGetDocMBData"));
  EXPECT_EQ(0, errors_of("DVGetDocMBInfo"));
  EXPECT_EQ(0, errors_of("DVGetMBDocHistoryData"));
  EXPECT_EQ(0, errors_of("DVUpdateDocMBInfo"));
}

}  // namespace
