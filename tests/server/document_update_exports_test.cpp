// The update exports against the scripted server: a document made and registered through
// the exports gets new content under a new key, the save carries the signatures of the
// content it replaces, and the result reads back through a container file.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "container/document_permissions.h"
#include "container/security_document_handle.h"
#include "container_test_util.h"
#include "dvsecdoc/documents.h"
#include "dvsecdoc/online_documents.h"
#include "foundation/conversions.h"
#include "server/online_documents.h"
#include "server/online_server.h"
#include "server/server_connection.h"
#include "server/server_fixture.h"
#include "support/documents.h"

namespace {

using dvtest::Document;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::Reply;
using dvtest::StandInConnection;
using dvtest::StreamBytes;
using dvtest::U16;

// Both answers name the same GUID and document number but differ in docencdata, so the ticket on
// the handle tells which answer was applied last: "T04=" after registration, "TkVX" after a save.
const char kNewAnswer[] =
    R"({"docencdata":"T04=","goldenkeyencdata":"R0s=","docguid":"{G-1}","docid":31})";
const char kSaveAnswer[] = R"({"docencdata":"TkVX","docguid":"{G-1}","docid":31})";

class DocumentUpdateExports : public dvtest::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    // The shipped settings, whose fixed values the content cipher needs.
    UseSettings(dvtest::ReadFile(dvtest::SourceDir() + "/cfgs/deployment.json"));
    ASSERT_TRUE(dvtest::PrepareTemplates(dir_.path()));
    connect_ = std::make_unique<DVWindowsOnlineServerConnect>(object_.get(), 0, false);
    connect_->SetSessionId(u"s1");
    server_.Answer(dv::kPathDocNew, Reply(200, kNewAnswer));
    server_.Answer(dv::kPathDocSave, Reply(200, kSaveAnswer));
    dv::ComPtr<IStream> in = MemoryStream(first_);
    void* made = nullptr;
    ASSERT_EQ(0, DVCreateDocumentOfStream(in.Get(), u"first.docx", -1, &made));
    document_.reset(made);
    ASSERT_EQ(0, DVRegOnlineSecurityDocument(connect_.get(), document_.get(), u"first.docx"));
  }

  // The exports pass documents as void pointers; the tests cast back to look at state such as the
  // key, signatures and tickets.
  DVSecurityDocument* Handle() { return static_cast<DVSecurityDocument*>(document_.get()); }

  // Decrypts the current content through the export. A failure becomes text such as "<code 5001>",
  // which matches neither content pattern and puts the code into the test's message.
  std::string Plain() {
    dv::ComPtr<IStream> out = MemoryStream();
    const SDKErrorCode code =
        DVExportPlainDocumentToStream(connect_.get(), document_.get(), out.Get());
    return code == 0 ? StreamBytes(out.Get()) : "<code " + std::to_string(code) + ">";
  }

  // The body of the last save request.
  Json::Value SaveBody() {
    Json::Value body;
    for (const dvtest::RecordedRequest& request : Sent()) {
      if (request.target == dv::kPathDocSave) {
        body = Json::Value();
        EXPECT_TRUE(dv::ParseJsonText(request.body, &body));
      }
    }
    return body;
  }

  int SaveCount() {
    int count = 0;
    for (const dvtest::RecordedRequest& request : Sent()) {
      count += request.target == dv::kPathDocSave;
    }
    return count;
  }

  // The two contents differ in both length and pattern, so neither can be mistaken for the other.
  const std::string first_ = PatternBytes(12000, 1);
  const std::string second_ = PatternBytes(5000, 2);
  // Members are destroyed in reverse order. Declared before document_, the connection still exists
  // while the document registered through it is closed.
  std::unique_ptr<DVWindowsOnlineServerConnect> connect_;
  Document document_;
};

TEST_F(DocumentUpdateExports, NullArgumentsGiveTwoAndSendNothing) {
  dv::ComPtr<IStream> in = MemoryStream(second_);
  const std::u16string path = U16(dir_.File("new.docx"));
  void* document = document_.get();
  void* connection = connect_.get();
  // One argument is null at a time, in the plain and Ex forms, so each check is seen to work
  // without help from another.
  EXPECT_EQ(2, DVUpdateDocumentFromStream(nullptr, document, in.Get()));
  EXPECT_EQ(2, DVUpdateDocumentFromStream(connection, nullptr, in.Get()));
  EXPECT_EQ(2, DVUpdateDocumentFromStream(connection, document, nullptr));
  EXPECT_EQ(2, DVUpdateDocumentFromStreamEx(nullptr, document, in.Get(), nullptr));
  EXPECT_EQ(2, DVUpdateDocumentFromFile(nullptr, document, path.c_str()));
  EXPECT_EQ(2, DVUpdateDocumentFromFile(connection, nullptr, path.c_str()));
  EXPECT_EQ(2, DVUpdateDocumentFromFile(connection, document, nullptr));
  EXPECT_EQ(2, DVUpdateDocumentFromFileEx(connection, document, nullptr, nullptr));
  // A connection that is no server connection.
  StandInConnection stand_in;
  // Taken before the last two refusals; the comparison below shows that neither swapped in a new
  // key.
  const std::string key = WideToUtf8(Handle()->SecretKey());
  EXPECT_EQ(2, DVUpdateDocumentFromStream(&stand_in, document, in.Get()));
  // A path that can't be opened gives 1, unlike the 2 for a bad argument.
  EXPECT_EQ(1, DVUpdateDocumentFromFile(connection, document, U16(dir_.File("gone")).c_str()));
  // A refused call must stop before the network, and the content must still decrypt to what
  // registration left.
  EXPECT_EQ(0, SaveCount());
  EXPECT_EQ(key, WideToUtf8(Handle()->SecretKey()));
  EXPECT_EQ(first_, Plain());
}

TEST_F(DocumentUpdateExports, StreamUpdateReplacesContentAndKeyAndSavesTheOldSignatures) {
  ASSERT_EQ(first_, Plain());
  // Copied out before the update, because the handle holds only the new values afterwards.
  const std::string old_key = WideToUtf8(Handle()->SecretKey());
  const std::string old_sign = WideToUtf8(Handle()->CipherSignature());
  const std::string old_ext_sign = WideToUtf8(Handle()->ExtraDataSign());
  dv::ComPtr<IStream> in = MemoryStream(second_);
  ASSERT_EQ(0, DVUpdateDocumentFromStream(connect_.get(), document_.get(), in.Get()));

  const Json::Value body = SaveBody();
  // The request pairs the signatures of the replaced content with the signature and key of the new
  // one, which are compared with what the handle now holds.
  EXPECT_EQ(old_sign, body["docoldsign"].asString());
  EXPECT_EQ(old_ext_sign, body["extdatasign"].asString());
  EXPECT_EQ(WideToUtf8(Handle()->CipherSignature()), body["docnewsign"].asString());
  EXPECT_NE(old_sign, body["docnewsign"].asString());
  EXPECT_EQ(WideToUtf8(Handle()->SecretKey()), body["docsecretkey"].asString());
  EXPECT_NE(old_key, body["docsecretkey"].asString());
  EXPECT_EQ("aes", body["decrypt_method"].asString());  // recorded at registration
  EXPECT_EQ("T04=", body["docencdata"].asString());
  EXPECT_EQ("first.docx", body["docname"].asString());
  // The form without a permission argument must leave the field out altogether, not send it as
  // false.
  EXPECT_FALSE(body.isMember("modifyrights"));
  // The ticket from registration has been replaced by the docencdata of the save answer.
  EXPECT_EQ("TkVX", WideToUtf8(Handle()->Ticket(kOnlineTicketName)));
  EXPECT_EQ(second_, Plain());

  // The container written now holds the new content under the new key.
  const std::u16string file = U16(dir_.File("updated.docx"));
  ASSERT_EQ(0, DVExportDocumentToFile(document_.get(), file.c_str()));
  void* opened = nullptr;
  ASSERT_EQ(0, DVOpenDocumentOfFile(file.c_str(), &opened));
  Document reopened(opened);
  auto* handle = static_cast<DVSecurityDocument*>(opened);
  EXPECT_EQ("TkVX", WideToUtf8(handle->Ticket(kOnlineTicketName)));
  // The reopened handle is given the live document's key and connection. Only if the container was
  // written with content encrypted under that key does the export return second_.
  handle->SetSecretKey(Handle()->SecretKey());
  handle->SetServerConnect(connect_.get());
  dv::ComPtr<IStream> out = MemoryStream();
  ASSERT_EQ(0, DVExportPlainDocumentToStream(connect_.get(), opened, out.Get()));
  EXPECT_EQ(second_, StreamBytes(out.Get()));
}

TEST_F(DocumentUpdateExports, FileUpdateSendsThePermissionSetOfTheExForm) {
  dvtest::WriteFile(dir_.File("second.docx"), second_);
  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {1, 7, 0x01};
  set.Add(&one);
  // The set is passed by address and stays owned by the test.
  ASSERT_EQ(0, DVUpdateDocumentFromFileEx(connect_.get(), document_.get(),
                                          U16(dir_.File("second.docx")).c_str(), &set));
  Json::Value body = SaveBody();
  EXPECT_TRUE(body["modifyrights"].asBool());
  EXPECT_EQ(1u, body["docrights"].size());
  EXPECT_EQ(second_, Plain());
  // The same document is updated again without a set. The rights sent the first time must not be
  // repeated.
  ASSERT_EQ(0, DVUpdateDocumentFromFile(connect_.get(), document_.get(),
                                        U16(dir_.File("second.docx")).c_str()));
  // SaveBody returns the latest request, so this looks at the second update, not the one that
  // carried rights.
  EXPECT_FALSE(SaveBody().isMember("modifyrights"));
  EXPECT_EQ(2, SaveCount());
}

// A save the server refuses, or answers only in part, leaves the handle as it was: a host
// exporting it afterwards must not write content under a key the server never saved.
TEST_F(DocumentUpdateExports, FailedSaveIsReturnedAndPutsTheDocumentBack) {
  const std::string old_key = WideToUtf8(Handle()->SecretKey());
  const std::string old_sign = WideToUtf8(Handle()->CipherSignature());
  const std::string old_crypt = WideToUtf8(Handle()->GetExtAttribute(u"cryptType"));
  const struct {
    dvtest::HttpAnswer reply;
    SDKErrorCode low, high;
  } cases[] = {
      {Reply(500, "{}"), 6002, 6009},
      // The online ticket is stored before the missing GUID is noticed.
      {Reply(200, R"({"docencdata":"TkVX"})"), 5001, 5001},
      {Reply(200, R"({"docencdata":"TkVX","docguid":"{G-2}"})"), 5001, 5001},
  };
  for (const auto& c : cases) {
    server_.Answer(dv::kPathDocSave, c.reply);
    dv::ComPtr<IStream> in = MemoryStream(second_);
    const SDKErrorCode code = DVUpdateDocumentFromStream(connect_.get(), document_.get(), in.Get());
    EXPECT_GE(code, c.low);
    EXPECT_LE(code, c.high);
    EXPECT_EQ("T04=", WideToUtf8(Handle()->Ticket(kOnlineTicketName)));
    EXPECT_EQ("R0s=", WideToUtf8(Handle()->Ticket(kGoldenKeyTicketName)));
    EXPECT_EQ("{G-1}", WideToUtf8(Handle()->GUID()));
    EXPECT_EQ(31, Handle()->DocID());
    EXPECT_EQ(old_key, WideToUtf8(Handle()->SecretKey()));
    EXPECT_EQ(old_sign, WideToUtf8(Handle()->CipherSignature()));
    EXPECT_EQ(old_crypt, WideToUtf8(Handle()->GetExtAttribute(u"cryptType")));
    EXPECT_EQ(first_, Plain());
  }
  // The container written after the failures still opens to the old content.
  const std::u16string file = U16(dir_.File("kept.docx"));
  ASSERT_EQ(0, DVExportDocumentToFile(document_.get(), file.c_str()));
  void* opened = nullptr;
  ASSERT_EQ(0, DVOpenDocumentOfFile(file.c_str(), &opened));
  Document reopened(opened);
  auto* handle = static_cast<DVSecurityDocument*>(opened);
  EXPECT_EQ("T04=", WideToUtf8(handle->Ticket(kOnlineTicketName)));
  handle->SetSecretKey(Handle()->SecretKey());
  handle->SetServerConnect(connect_.get());
  dv::ComPtr<IStream> out = MemoryStream();
  ASSERT_EQ(0, DVExportPlainDocumentToStream(connect_.get(), opened, out.Get()));
  EXPECT_EQ(first_, StreamBytes(out.Get()));
  // A later save that succeeds takes the new content.
  server_.Answer(dv::kPathDocSave, Reply(200, kSaveAnswer));
  dv::ComPtr<IStream> in = MemoryStream(second_);
  ASSERT_EQ(0, DVUpdateDocumentFromStream(connect_.get(), document_.get(), in.Get()));
  EXPECT_EQ(old_sign, SaveBody()["docoldsign"].asString());
  EXPECT_EQ(second_, Plain());
}

}  // namespace
