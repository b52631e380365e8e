#include "server/server_operations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/document_permissions.h"
#include "dvsecdoc/online_documents.h"
#include "dvsecdoc/server_client.h"
#include "server/server_connection.h"
#include "server/server_fixture.h"
#include "server/unit_test_responder.h"

namespace {

using dvtest::RecordedRequest;
using dvtest::Reply;
using dvtest::U16;
using dvtest::Utf8;
using dvtest::WideText;

// Takes ownership of one out text.
struct Out {
  char16_t* text = nullptr;
  // Also runs for texts that were left null by a failed call, so a test can declare an Out without
  // caring whether it gets filled. Calling an operation twice with the same Out would lose the
  // first text, which is why tests declare a new one per successful call.
  ~Out() { DVFreeWchar(text); }
  std::string str() const { return Utf8(text); }
};

class ServerOperationsTest : public dvtest::ServerFixture {
 protected:
  // Everything sent so far, time requests included.
  size_t AllSent() { return server_.Requests().size(); }
  const char16_t* s() const { return session_.c_str(); }
};

TEST_F(ServerOperationsTest, NullArgumentsGive2AndMissingSessions6002BeforeSending) {
  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {2, 1, 0x40};
  set.Add(&one);
  Out o1, o2, o3, o4;
  int64_t id = 0;
  char* buffer = nullptr;
  tagDVDocumentPermission right = {};
  IDVDocumentPermissions* fetched = nullptr;
  DVWindowsOnlineServer& x = *object_;
  // Each row breaks one rule and names the code it must give. Some rows break two: "fetch docid
  // -1" passes a null session as well and still expects 2, which fixes that arguments are checked
  // before the session. Swapping those checks would turn that row into 6002.
  const struct {
    const char* what;
    SDKErrorCode code;
    std::function<SDKErrorCode()> call;
  } cases[] = {
      {"name sign-in user", 2, [&] { return x.GetSessionId(nullptr, u"p", nullptr, &o1.text); }},
      {"name sign-in password", 2, [&] { return x.GetSessionId(u"u", nullptr, u"e", &o1.text); }},
      {"name sign-in out", 2,
       [&] { return x.GetSessionId(u"u", u"p", u"e", static_cast<char16_t**>(nullptr)); }},
      {"account sign-in account", 2, [&] { return x.GetSessionId(nullptr, u"p", &o1.text, &id); }},
      {"account sign-in user id", 2,
       [&] { return x.GetSessionId(u"a", u"p", &o1.text, static_cast<int64_t*>(nullptr)); }},
      {"user id session", 2, [&] { return x.GetUserId(nullptr, &id); }},
      {"user id out", 2, [&] { return x.GetUserId(s(), nullptr); }},
      {"offline keys buffer", 2, [&] { return x.GetOfflineDocsKey(s(), 1, nullptr, &id); }},
      {"offline keys size", 2, [&] { return x.GetOfflineDocsKey(s(), 1, &buffer, nullptr); }},
      {"create key", 2,
       [&] {
         // The null outs in this row are the offline ticket, the golden key and the docid, which
         // Create accepts as null, so the 2 can come from the null key alone.
         return x.Create(s(), nullptr, u"g", u"n", 0, u"e", &o1.text, nullptr, nullptr, &o2.text,
                         nullptr);
       }},
      {"create docguid out", 2,
       [&] { return x.Create(s(), u"k", u"g", u"n", 0, u"e", &o1.text, 0, 0, nullptr, &id); }},
      {"create session", 6002,
       [&] { return x.Create(nullptr, u"k", u"g", u"n", 0, u"e", &o1.text, 0, 0, &o2.text, 0); }},
      {"exchange guid", 2,
       [&] { return x.Exchange(s(), nullptr, 0, u"d", 0, u"g", &o1.text, &id, 0, 0); }},
      {"exchange docid out", 2,
       [&] { return x.Exchange(s(), u"g", 0, u"d", 0, u"g", &o1.text, nullptr, 0, 0); }},
      {"exchange session", 6002,
       [&] { return x.Exchange(nullptr, u"g", 0, u"d", 0, u"g", &o1.text, &id, 0, 0); }},
      {"fetch docid -1", 2, [&] { return x.FetchPermissions(nullptr, -1, nullptr, &fetched); }},
      {"fetch out", 2, [&] { return x.FetchPermissions(s(), 1, nullptr, nullptr); }},
      {"fetch session", 6002, [&] { return x.FetchPermissions(nullptr, 1, nullptr, &fetched); }},
      {"mine docid -1", 2, [&] { return x.FetchMyPermission(nullptr, -1, nullptr, &right); }},
      {"mine session", 6002, [&] { return x.FetchMyPermission(nullptr, 1, nullptr, &right); }},
      {"push docid -1", 2, [&] { return x.PushPermissions(s(), -1, nullptr, &set); }},
      {"push set", 2, [&] { return x.PushPermissions(s(), 1, nullptr, nullptr); }},
      {"push session", 6002, [&] { return x.PushPermissions(nullptr, 1, nullptr, &set); }},
      {"save sign", 2,
       [&] {
         return x.Save(s(), u"d", u"g", 0, u"n", u"ns", nullptr, u"k", u"en", u"e", 0, 0, &o1.text,
                       &o2.text, &o3.text, &o4.text, &id);
       }},
      {"save golden out", 2,
       [&] {
         // Save insists on the golden key out, unlike Create, where the same out may be null.
         return x.Save(s(), u"d", u"g", 0, u"n", u"ns", u"os", u"k", u"en", u"e", 0, 0, &o1.text,
                       &o2.text, nullptr, &o4.text, &id);
       }},
      {"save session", 6002,
       [&] {
         return x.Save(nullptr, u"d", u"g", 0, u"n", u"ns", u"os", u"k", u"en", u"e", 0, 0,
                       &o1.text, &o2.text, &o3.text, &o4.text, &id);
       }},
      {"data url", 2, [&] { return x.GetDataFromAPI(s(), nullptr, AM_GET, nullptr, &o1.text); }},
      {"data out", 2, [&] { return x.GetDataFromAPI(s(), u"http://h/", AM_GET, 0, nullptr); }},
      {"creator out", 2, [&] { return x.GetCreatorInfo(s(), nullptr, 1, nullptr); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.call()) << c.what;
  // The rows share their outs, so one check after the loop covers them all: a refused call must
  // not write a text or a permission set.
  EXPECT_EQ(nullptr, o1.text);
  EXPECT_EQ(nullptr, fetched);
  EXPECT_EQ(0u, AllSent());
  // This operation has no code to return, so a missing session shows as empty text, again with
  // nothing sent.
  EXPECT_EQ(std::u16string(), x.SignChallenge(nullptr, u"c"));
  EXPECT_EQ(0u, AllSent());
}

TEST_F(ServerOperationsTest, UserNameSignInPostsToContactsAndTakesTheAnswerCookie) {
  server_.Answer(dv::kPathUserSignIn, Reply(200, "{}", {"Set-Cookie: nimb_sid=abc; Path=/"}));
  Out session;
  ASSERT_EQ(SDK_SUCCESS, object_->GetSessionId(u"u\u4e2d", u"p", u"ent", &session.text));
  EXPECT_EQ("abc", session.str());
  RecordedRequest sent = OnlySent();
  EXPECT_EQ("POST", sent.method);
  EXPECT_EQ("{\"entcode\":\"ent\",\"password\":\"p\",\"username\":\"u\\u4e2d\"}", sent.body);
  EXPECT_TRUE(sent.Values("Cookie").empty());
  EXPECT_TRUE(sent.Values("Authorization").empty());

  Out again;
  ASSERT_EQ(SDK_SUCCESS, object_->GetSessionId(u"u", u"p", nullptr, &again.text));
  EXPECT_EQ("{\"password\":\"p\",\"username\":\"u\"}", Sent().back().body);

  // The cookie is required; a failure keeps the server's code.
  server_.Answer(dv::kPathUserSignIn, Reply(200, "{\"nimb_sid\":\"in-body\"}"));
  Out none;
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER, object_->GetSessionId(u"u", u"p", nullptr, &none.text));
  server_.Answer(dv::kPathUserSignIn, Reply(400, "{\"code\":410000}"));
  EXPECT_EQ(SDK_SERVER_410000, object_->GetSessionId(u"u", u"p", nullptr, &none.text));
  EXPECT_EQ(nullptr, none.text);
}

TEST_F(ServerOperationsTest, AccountSignInIsSignedAndReadsTheUserIdLoosely) {
  UseSettings("{\"refused_hosts\":[],\"access_key_id\":\"kid\",\"access_key_secret\":\"ks\"}");
  const struct {
    const char* answer;
    SDKErrorCode code;
    int64_t user_id;
  } cases[] = {
      {"{\"nimb_sid\":\"a\",\"userid\":42}", SDK_SUCCESS, 42},
      {"{\"nimb_sid\":\"a\"}", SDK_SUCCESS, 0},
      {"{\"nimb_sid\":\"a\",\"userid\":null}", SDK_SUCCESS, 0},
      {"{\"nimb_sid\":\"a\",\"userid\":true}", SDK_SUCCESS, 1},
      {"{\"nimb_sid\":\"a\",\"userid\":false}", SDK_SUCCESS, 0},
      {"{\"nimb_sid\":\"a\",\"userid\":-42.9}", SDK_SUCCESS, -42},
      {"{\"nimb_sid\":\"a\",\"userid\":\"42\"}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"nimb_sid\":\"a\",\"userid\":[42]}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"nimb_sid\":\"a\",\"userid\":{}}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"nimb_sid\":\"a\",\"userid\":1e30}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"nimb_sid\":\"a\",\"userid\":18446744073709551615}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"nimb_sid\":7,\"userid\":1}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"[\"a\"]", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"", SDK_MALFORMED_SERVER_ANSWER, 0},
  };
  for (const auto& c : cases) {
    server_.Answer(dv::kPathAccountSignIn, Reply(200, c.answer));
    Out session;
    int64_t user_id = -7;
    EXPECT_EQ(c.code, object_->GetSessionId(u"acc", u"pw", &session.text, &user_id)) << c.answer;
    if (c.code == SDK_SUCCESS) {
      EXPECT_EQ("a", session.str());
      EXPECT_EQ(c.user_id, user_id) << c.answer;
    }
  }
  const RecordedRequest sent = Sent().back();
  EXPECT_EQ("POST", sent.method);
  EXPECT_EQ("{\"account\":\"acc\",\"password\":\"pw\"}", sent.body);
  EXPECT_EQ(0u, sent.Values("Authorization").at(0).find("NIMB-2:kid:"));
  EXPECT_TRUE(sent.Values("Cookie").empty());
}

TEST_F(ServerOperationsTest, UserIdCheckSendsOneTokenInBodyAndCookie) {
  server_.Answer(dv::kPathUserIdCheck, Reply(200, "{\"userid\":77}"));
  int64_t user_id = 0;
  ASSERT_EQ(SDK_SUCCESS, object_->GetUserId(s(), &user_id));
  EXPECT_EQ(77, user_id);
  const RecordedRequest sent = OnlySent();
  const std::string cookie = sent.Values("Cookie").at(0);
  ASSERT_EQ(0u, cookie.find("csrf="));
  const std::string token = cookie.substr(5, 32);
  for (char c : token) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << token;
  EXPECT_EQ("csrf=" + token + ";nimb_sid=s1;", cookie);
  EXPECT_EQ("{\"csrfmiddlewaretoken\":\"" + token + "\",\"info\":1,\"with_comes_from\":true}",
            sent.body);

  for (const char* answer :
       {"{\"userid\":\"77\"}", "{\"userid\":7.5}", "{}", "{\"userid\":1e19}"}) {
    server_.Answer(dv::kPathUserIdCheck, Reply(200, answer));
    EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER, object_->GetUserId(s(), &user_id)) << answer;
  }
  server_.Answer(dv::kPathUserIdCheck, Reply(200, "{\"userid\":78.0}"));
  ASSERT_EQ(SDK_SUCCESS, object_->GetUserId(s(), &user_id));
  EXPECT_EQ(78, user_id);
}

TEST_F(ServerOperationsTest, OfflineKeysComeBackAsTextWithItsNul) {
  server_.Answer(dv::PathOfflineDocs(-1), Reply(200, "{ \"keys\" : [1, 2] }"));
  char* buffer = nullptr;
  int64_t size = 0;
  ASSERT_EQ(SDK_SUCCESS, object_->GetOfflineDocsKey(nullptr, -1, &buffer, &size));
  EXPECT_EQ("{\"keys\":[1,2]}", std::string(buffer));
  EXPECT_EQ(15, size);
  EXPECT_EQ('\0', buffer[14]);
  DVFreeChar(buffer);
  EXPECT_EQ("GET", OnlySent().method);

  buffer = nullptr;
  for (const char* answer : {"[1]", "\"keys\"", "", "{"}) {
    server_.Answer(dv::PathOfflineDocs(-1), Reply(200, answer));
    EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER, object_->GetOfflineDocsKey(s(), -1, &buffer, &size));
    EXPECT_EQ(nullptr, buffer);
  }
}

constexpr char kCreateAnswer[] =
    "{\"docguid\":\"G\",\"docencdata\":\"E\",\"offlinedocencdata\":\"O\","
    "\"goldenkeyencdata\":\"K\",\"docid\":9}";

TEST_F(ServerOperationsTest, CreatePostsTheDocumentAndReadsItsTickets) {
  server_.Answer(dv::kPathDocNew, Reply(200, kCreateAnswer));
  GetSDKConfig().server_id = "srv";
  Out enc, offline, golden, guid;
  int64_t docid = 0;
  ASSERT_EQ(SDK_SUCCESS, object_->Create(s(), u"key", u"sign", u"name", 1, u"ext", &enc.text,
                                         &offline.text, &golden.text, &guid.text, &docid));
  EXPECT_EQ("E", enc.str());
  EXPECT_EQ("O", offline.str());
  EXPECT_EQ("K", golden.str());
  EXPECT_EQ("G", guid.str());
  EXPECT_EQ(9, docid);
  const RecordedRequest sent = OnlySent();
  EXPECT_EQ("POST", sent.method);
  EXPECT_EQ(
      "{\"doccontenttype\":1,\"docname\":\"name\",\"docsecretkey\":\"key\",\"docsign\":\"sign\","
      "\"extdatasign\":\"ext\",\"server_id\":\"srv\"}",
      sent.body);
  EXPECT_EQ(std::vector<std::string>{"nimb_sid=s1;"}, sent.Values("Cookie"));
  // The server id goes in the body, never as a header, unless several servers are on.
  EXPECT_TRUE(sent.Values("X-NIMB-Server-ID").empty());

  GetSDKConfig().server_id.clear();
  Out enc2, guid2;
  ASSERT_EQ(SDK_SUCCESS, object_->Create(s(), u"key", u"sign", u"name", 0, u"ext", &enc2.text,
                                         nullptr, nullptr, &guid2.text, nullptr));
  EXPECT_EQ(std::string::npos, Sent().back().body.find("server_id"));
  EXPECT_EQ(
      "{\"doccontenttype\":0,\"docname\":\"name\",\"docsecretkey\":\"key\",\"docsign\":\"sign\","
      "\"extdatasign\":\"ext\"}",
      Sent().back().body);
}

TEST_F(ServerOperationsTest, CreateKeepsWhatItReadBeforeAMissingMember) {
  const struct {
    const char* answer;
    bool with_docid;
    SDKErrorCode code;
    const char* guid;
  } cases[] = {
      {"{\"docguid\":\"G\"}", true, SDK_MALFORMED_SERVER_ANSWER, "G"},
      {"{\"docguid\":\"G\",\"docencdata\":5}", true, SDK_MALFORMED_SERVER_ANSWER, "G"},
      {"{\"docguid\":\"G\",\"docencdata\":\"E\"}", false, SDK_SUCCESS, "G"},
      {"{\"docguid\":\"G\",\"docencdata\":\"E\"}", true, SDK_MALFORMED_SERVER_ANSWER, "G"},
      {"{\"docguid\":\"G\",\"docencdata\":\"E\",\"docid\":\"9\"}", true,
       SDK_MALFORMED_SERVER_ANSWER, "G"},
      {"{\"docguid\":\"G\",\"docencdata\":\"E\",\"docid\":1e100}", true,
       SDK_MALFORMED_SERVER_ANSWER, "G"},
      {"{\"docguid\":\"G\",\"docencdata\":\"E\",\"offlinedocencdata\":[],\"docid\":3}", true,
       SDK_SUCCESS, "G"},
      {"{\"docguid\":null}", true, SDK_MALFORMED_SERVER_ANSWER, ""},
      {"{\"docguid\":\"\xff\"}", true, SDK_MALFORMED_SERVER_ANSWER, ""},
      {"[]", true, SDK_MALFORMED_SERVER_ANSWER, ""},
  };
  for (const auto& c : cases) {
    server_.Answer(dv::kPathDocNew, Reply(200, c.answer));
    Out enc, offline, guid;
    int64_t docid = -5;
    EXPECT_EQ(c.code, object_->Create(s(), u"k", u"g", u"n", 0, u"e", &enc.text, &offline.text,
                                      nullptr, &guid.text, c.with_docid ? &docid : nullptr))
        << c.answer;
    EXPECT_EQ(c.guid, guid.str()) << c.answer;
    EXPECT_EQ(nullptr, offline.text) << c.answer;
  }
  server_.Answer(dv::kPathDocNew, Reply(400, "{\"code\":400000}"));
  Out enc, guid;
  EXPECT_EQ(SDK_SERVER_400000, object_->Create(s(), u"k", u"g", u"n", 0, u"e", &enc.text, nullptr,
                                               nullptr, &guid.text, nullptr));
}

TEST_F(ServerOperationsTest, ExchangePostsTheTicketAndReadsKeyIdCreatorAndRight) {
  GetSDKConfig().support_multi_server = true;
  server_.Answer(dv::kPathDocOpen,
                 Reply(200,
                       "{\"docsecretkey\":\"KEY\",\"docid\":12,\"creatorid\":34,\"docrights\":"
                       "{\"principalid\":\"5\",\"principaltype\":2,\"operationids\":[2,3]}}"));
  Out key;
  int64_t docid = 0, creator = 0;
  tagDVDocumentPermission right = {};
  ASSERT_EQ(SDK_SUCCESS, object_->Exchange(s(), u"G", u"srv", u"E", u"O", u"S", &key.text, &docid,
                                           &creator, &right));
  EXPECT_EQ("KEY", key.str());
  EXPECT_EQ(12, docid);
  EXPECT_EQ(34, creator);
  EXPECT_EQ(2, right.principaltype);
  EXPECT_EQ(5, right.principalid);
  EXPECT_EQ(0x41u, right.rights);
  const RecordedRequest sent = OnlySent();
  EXPECT_EQ(
      "{\"docencdata\":\"E\",\"docguid\":\"G\",\"docsign\":\"S\",\"offlinedocencdata\":\"O\"}",
      sent.body);
  EXPECT_EQ(std::vector<std::string>{"srv"}, sent.Values("X-NIMB-Server-ID"));

  Out key2;
  ASSERT_EQ(SDK_SUCCESS, object_->Exchange(s(), u"G", nullptr, u"E", nullptr, u"S", &key2.text,
                                           &docid, nullptr, nullptr));
  EXPECT_EQ("{\"docencdata\":\"E\",\"docguid\":\"G\",\"docsign\":\"S\"}", Sent().back().body);
}

TEST_F(ServerOperationsTest, ExchangeRequiresOnlyTheMembersAskedFor) {
  const struct {
    const char* answer;
    bool creator;
    bool right;
    SDKErrorCode code;
  } cases[] = {
      {"{\"docsecretkey\":\"K\",\"docid\":1}", false, false, SDK_SUCCESS},
      {"{\"docsecretkey\":\"K\",\"docid\":1}", true, false, SDK_MALFORMED_SERVER_ANSWER},
      {"{\"docsecretkey\":\"K\",\"docid\":1,\"creatorid\":null}", true, false,
       SDK_MALFORMED_SERVER_ANSWER},
      {"{\"docsecretkey\":\"K\",\"docid\":1}", false, true, SDK_MALFORMED_SERVER_ANSWER},
      {"{\"docsecretkey\":\"K\",\"docid\":1,\"docrights\":[{}]}", false, true,
       SDK_MALFORMED_SERVER_ANSWER},
      {"{\"docsecretkey\":\"K\",\"docid\":1,\"docrights\":{\"principalid\":[]}}", false, true,
       SDK_MALFORMED_SERVER_ANSWER},
      {"{\"docsecretkey\":\"K\",\"docid\":\"1\"}", false, false, SDK_MALFORMED_SERVER_ANSWER},
      {"{\"docid\":1}", false, false, SDK_MALFORMED_SERVER_ANSWER},
  };
  for (const auto& c : cases) {
    server_.Answer(dv::kPathDocOpen, Reply(200, c.answer));
    Out key;
    int64_t docid = 0, creator = 0;
    tagDVDocumentPermission right = {};
    EXPECT_EQ(c.code, object_->Exchange(s(), u"G", nullptr, u"E", nullptr, u"S", &key.text, &docid,
                                        c.creator ? &creator : nullptr, c.right ? &right : nullptr))
        << c.answer;
  }
}

TEST_F(ServerOperationsTest, FetchPermissionsBuildsANewSetFromTheAnswer) {
  server_.Answer(dv::PathDocRightsList(12),
                 Reply(200,
                       "{\"docrights\":[{\"principalid\":\"5\",\"principaltype\":1,"
                       "\"operationids\":[3]},null,{\"principalid\":6,\"principaltype\":2,"
                       "\"operationids\":[1]}]}"));
  IDVDocumentPermissions* fetched = nullptr;
  ASSERT_EQ(SDK_SUCCESS, object_->FetchPermissions(s(), 12, nullptr, &fetched));
  std::unique_ptr<IDVDocumentPermissions> owned(fetched);
  ASSERT_EQ(2u, owned->Count());
  tagDVDocumentPermission record = {};
  ASSERT_EQ(0, owned->Get(2, 6, &record));
  EXPECT_EQ(0xDFu, record.rights);
  EXPECT_EQ("GET", OnlySent().method);

  for (const char* answer : {"{\"docrights\":{}}", "{\"docrights\":[1]}", "[]", "x"}) {
    server_.Answer(dv::PathDocRightsList(12), Reply(200, answer));
    IDVDocumentPermissions* none = nullptr;
    EXPECT_NE(SDK_SUCCESS, object_->FetchPermissions(s(), 12, nullptr, &none)) << answer;
    EXPECT_EQ(nullptr, none) << answer;
  }
}

TEST_F(ServerOperationsTest, FetchMyPermissionReadsTheWholeAnswerAsOneRight) {
  server_.Answer(dv::PathMyDocRight(-2),
                 Reply(200, "{\"principalid\":9,\"principaltype\":3,\"operationids\":[4]}"));
  tagDVDocumentPermission right = {};
  ASSERT_EQ(SDK_SUCCESS, object_->FetchMyPermission(s(), -2, nullptr, &right));
  EXPECT_EQ(9, right.principalid);
  EXPECT_EQ(0x02u, right.rights);
  server_.Answer(dv::PathMyDocRight(-2), Reply(200, "[]"));
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER, object_->FetchMyPermission(s(), -2, nullptr, &right));
}

TEST_F(ServerOperationsTest, PushPermissionsPutsTheSetAndRefusesAnEmptyOne) {
  server_.Answer(dv::PathDocRights(3), Reply(200, "ignored"));
  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {2, 1, 0x40};
  set.Add(&one);
  ASSERT_EQ(SDK_SUCCESS, object_->PushPermissions(s(), 3, nullptr, &set));
  const RecordedRequest sent = OnlySent();
  EXPECT_EQ("PUT", sent.method);
  EXPECT_EQ("{\"docrights\":[{\"operationids\":[2],\"principalid\":\"1\",\"principaltype\":2}]}",
            sent.body);
  server_.Answer(dv::PathDocRights(3), Reply(500, ""));
  EXPECT_EQ(SDK_SERVER_FAILED, object_->PushPermissions(s(), 3, nullptr, &set));

  DVDocumentPermissions empty;
  const size_t before = AllSent();
  EXPECT_EQ(SDK_INVALID_ARGUMENT, object_->PushPermissions(s(), 3, nullptr, &empty));
  EXPECT_EQ(before, AllSent());
}

TEST_F(ServerOperationsTest, SaveSendsEveryTextAndTheRightsWhenGiven) {
  server_.Answer(dv::kPathDocSave,
                 Reply(200, "{\"docencdata\":\"E\",\"docguid\":\"G\",\"docid\":4}"));
  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {2, 1, 0x01};
  set.Add(&one);
  Out enc, offline, golden, guid;
  int64_t docid = 0;
  ASSERT_EQ(SDK_SUCCESS,
            object_->Save(s(), u"d", u"g", nullptr, u"n", u"ns", u"os", u"k", u"en", u"e", &set,
                          u"off", &enc.text, &offline.text, &golden.text, &guid.text, &docid));
  EXPECT_EQ("E", enc.str());
  EXPECT_EQ(nullptr, offline.text);
  EXPECT_EQ("G", guid.str());
  EXPECT_EQ(4, docid);
  EXPECT_EQ(
      "{\"docencdata\":\"d\",\"docguid\":\"g\",\"docname\":\"n\",\"docnewsign\":\"ns\","
      "\"docoldsign\":\"os\",\"docrights\":[{\"operationids\":[3],\"principalid\":\"1\","
      "\"principaltype\":2}],\"docsecretkey\":\"k\",\"extdatanewsign\":\"en\","
      "\"extdatasign\":\"e\",\"modifyrights\":true,\"offlinedocencdata\":\"off\"}",
      OnlySent().body);

  DVDocumentPermissions empty;
  Out enc2, offline2, golden2, guid2;
  ASSERT_EQ(SDK_SUCCESS,
            object_->Save(s(), u"d", u"g", nullptr, u"n", u"ns", u"os", u"k", u"en", u"e", &empty,
                          nullptr, &enc2.text, &offline2.text, &golden2.text, &guid2.text, &docid));
  EXPECT_EQ(
      "{\"docencdata\":\"d\",\"docguid\":\"g\",\"docname\":\"n\",\"docnewsign\":\"ns\","
      "\"docoldsign\":\"os\",\"docsecretkey\":\"k\",\"extdatanewsign\":\"en\","
      "\"extdatasign\":\"e\",\"modifyrights\":true}",
      Sent().back().body);

  server_.Answer(dv::kPathDocSave, Reply(200, "{\"docencdata\":\"E\",\"docid\":4}"));
  Out enc3, offline3, golden3, guid3;
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER,
            object_->Save(s(), u"d", u"g", nullptr, u"n", u"ns", u"os", u"k", u"en", u"e", nullptr,
                          nullptr, &enc3.text, &offline3.text, &golden3.text, &guid3.text, &docid));
  EXPECT_EQ("E", enc3.str());
  EXPECT_EQ(std::string::npos, Sent().back().body.find("modifyrights"));
  EXPECT_EQ(
      "{\"docencdata\":\"d\",\"docguid\":\"g\",\"docname\":\"n\",\"docnewsign\":\"ns\","
      "\"docoldsign\":\"os\",\"docsecretkey\":\"k\",\"extdatanewsign\":\"en\","
      "\"extdatasign\":\"e\"}",
      Sent().back().body);
}

TEST_F(ServerOperationsTest, GetDataFromApiSendsTheParsedBodyAndAlwaysReturnsTheAnswer) {
  server_.Answer("/any?q=1", Reply(200, "{ \"r\" : 1 }"));
  // This operation takes a complete address instead of a path, so the scripted server's base has
  // to be part of it.
  const std::u16string url = U16(server_.Url("/any?q=1"));
  const struct {
    tagAccessMethod method;
    const char16_t* body;
    const char* verb;
    const char* sent;
  } cases[] = {
      {AM_POST, u"{ \"b\" : [1, 2] } // note", "POST", "{\"b\":[1,2]}"},
      {AM_POST, u"not json", "POST", "null"},
      {AM_PUT, nullptr, "PUT", "null"},
      {AM_DELETE, u"{\"b\":1}", "DELETE", "null"},
      {AM_GET, u"{\"b\":1}", "GET", ""},
  };
  // The body is parsed and written again, which drops spaces and the trailing comment. A post
  // whose body does not parse, and a put without one, send the text "null". A delete sends "null"
  // whatever body it is given, and a get sends nothing.
  for (const auto& c : cases) {
    Out answer;
    ASSERT_EQ(SDK_SUCCESS,
              object_->GetDataFromAPI(s(), url.c_str(), c.method, c.body, &answer.text));
    EXPECT_EQ("{\"r\":1}", answer.str());
    const RecordedRequest sent = Sent().back();
    EXPECT_EQ(c.verb, sent.method);
    EXPECT_EQ(c.sent, sent.body) << c.verb;
    EXPECT_EQ(std::vector<std::string>{"nimb_sid=s1;"}, sent.Values("Cookie"));
  }
  server_.Answer("/any?q=1", Reply(400, "{\"code\":400003}"));
  Out failed;
  EXPECT_EQ(SDK_SERVER_400003,
            object_->GetDataFromAPI(nullptr, url.c_str(), AM_GET, nullptr, &failed.text));
  // Unlike the other operations, this one fills the out text on failure too, so a caller has to
  // free it whatever code comes back.
  EXPECT_EQ("{\"code\":400003}", failed.str());

  // The scripted server listens on this host, so refusing it stops the very call that reached it
  // just before. The out text is then "null", the JSON form of having no answer.
  UseSettings("{\"refused_hosts\":[\"127.0.0.1\"]}");
  Out refused;
  EXPECT_EQ(SDK_REFUSED_HOST,
            object_->GetDataFromAPI(nullptr, url.c_str(), AM_GET, nullptr, &refused.text));
  EXPECT_EQ("null", refused.str());
}

TEST_F(ServerOperationsTest, SignChallengeReturnsTheSignedTextOrNothing) {
  const struct {
    int status;
    const char* answer;
    const char16_t* signed_text;
  } cases[] = {
      {200, "{\"data\":{\"signed_challenge\":\"SIG\"}}", u"SIG"},
      {200, "{\"data\":{\"signed_challenge\":5}}", u""},
      {200, "{\"data\":[\"SIG\"]}", u""},
      {200, "{\"signed_challenge\":\"SIG\"}", u""},
      {500, "{\"data\":{\"signed_challenge\":\"SIG\"}}", u""},
      {200, "{\"data\":{\"signed_challenge\":\"S\\u0000IG\"}}", u""},
  };
  for (const auto& c : cases) {
    server_.Answer(dv::kPathSignChallenge, Reply(c.status, c.answer));
    EXPECT_EQ(std::u16string(c.signed_text), object_->SignChallenge(s(), u"chal")) << c.answer;
  }
  const RecordedRequest sent = Sent().back();
  EXPECT_EQ("POST", sent.method);
  EXPECT_EQ("{\"challenge\":\"chal\"}", sent.body);
  MakeServer(ClosedBase());
  EXPECT_EQ(std::u16string(), object_->SignChallenge(s(), u"chal"));
}

TEST_F(ServerOperationsTest, CreatorInfoIsTheWholeAnswerAsText) {
  GetSDKConfig().support_multi_server = true;
  server_.Answer(dv::PathUserInfo(5), Reply(200, "{\"name\" : \"n\", \"id\":5}"));
  Out info;
  ASSERT_EQ(SDK_SUCCESS, object_->GetCreatorInfo(nullptr, u"srv", 5, &info.text));
  EXPECT_EQ("{\"id\":5,\"name\":\"n\"}", info.str());
  const RecordedRequest sent = OnlySent();
  EXPECT_EQ("GET", sent.method);
  EXPECT_EQ(std::vector<std::string>{"srv"}, sent.Values("X-NIMB-Server-ID"));
  server_.Answer(dv::PathUserInfo(5), Reply(404, ""));
  Out none;
  EXPECT_EQ(SDK_SERVER_FAILED, object_->GetCreatorInfo(nullptr, nullptr, 5, &none.text));
  EXPECT_EQ(nullptr, none.text);
}

// Texts the server answers with a NUL inside would be cut at it by every reader of the
// copy: a key, GUID or session cut short must not pass for the whole one.
TEST_F(ServerOperationsTest, AnswerTextsHoldingANulAreRefusedByTheExports) {
  DVWindowsOnlineServerConnect connection(object_.get(), 0, false);
  connection.SetSessionId(s());
  IDVServerConnect* connect = &connection;
  void* server = dv::ServerHandle(object_.get());
  struct Outs {
    Out a, b, c, d;
    int64_t docid = -7;
    void* connection = nullptr;
  };
  const struct {
    const char* path;
    const char* answer;
    SDKErrorCode code;
    std::function<SDKErrorCode(Outs*)> call;
    std::function<bool(const Outs&)> untouched;  // the outs the refused text was meant for
  } cases[] = {
      {dv::kPathDocOpen, R"({"docsecretkey":"\u0000KEY","docid":1})", SDK_MALFORMED_SERVER_ANSWER,
       [&](Outs* o) {
         return DVExchange(connect, u"G", nullptr, u"E", nullptr, u"S", &o->a.text, &o->docid);
       },
       [](const Outs& o) { return !o.a.text && o.docid == -7; }},
      {dv::kPathDocNew, R"({"docguid":"{G\u0000-1}","docencdata":"T04=","docid":9})",
       SDK_MALFORMED_SERVER_ANSWER,
       [&](Outs* o) {
         return DVRegOnlineSecurityDocument(connect, u"k", u"s", u"a.docx", u"e", &o->a.text,
                                            &o->b.text, &o->c.text, &o->d.text, &o->docid);
       },
       [](const Outs& o) { return !o.a.text && !o.b.text && o.docid == -7; }},
      {dv::kPathDocNew, R"({"docguid":"{G-1}","docencdata":"T0\u0000=","docid":9})",
       SDK_MALFORMED_SERVER_ANSWER,
       [&](Outs* o) {
         return DVRegOnlineSecurityDocument(connect, u"k", u"s", u"a.docx", u"e", &o->a.text,
                                            &o->b.text, &o->c.text, &o->d.text, &o->docid);
       },
       [](const Outs& o) { return o.a.str() == "{G-1}" && !o.b.text && o.docid == -7; }},
      {dv::kPathDocSave, R"({"docencdata":"\u0000TkVX","docguid":"{G}","docid":8})",
       SDK_MALFORMED_SERVER_ANSWER,
       [&](Outs* o) {
         return DVSaveDoc(connect, u"E", u"{G}", nullptr, u"a.docx", u"n", u"o", u"k", u"en", u"e",
                          nullptr, nullptr, &o->a.text, &o->b.text, &o->c.text, &o->d.text,
                          &o->docid);
       },
       [](const Outs& o) { return !o.a.text && !o.d.text && o.docid == -7; }},
      {dv::kPathDocSave, R"({"docencdata":"TkVX","docguid":"{G}\u0000","docid":8})",
       SDK_MALFORMED_SERVER_ANSWER,
       [&](Outs* o) {
         return DVSaveDoc(connect, u"E", u"{G}", nullptr, u"a.docx", u"n", u"o", u"k", u"en", u"e",
                          nullptr, nullptr, &o->a.text, &o->b.text, &o->c.text, &o->d.text,
                          &o->docid);
       },
       [](const Outs& o) { return o.a.str() == "TkVX" && !o.d.text && o.docid == -7; }},
      {dv::kPathAccountSignIn, R"({"nimb_sid":"\u0000sid","userid":7})",
       SDK_MALFORMED_SERVER_ANSWER,
       [&](Outs* o) { return DVSigninOnlineServer(server, u"acc", u"pw", &o->connection); },
       [](const Outs& o) { return !o.connection && !GetSDKConfig().current_connect; }},
      // An optional ticket that cannot be kept whole is skipped, as one of another type is.
      {dv::kPathDocNew,
       R"({"docguid":"{G-1}","docencdata":"T04=","offlinedocencdata":"O\u0000","docid":9})",
       SDK_SUCCESS,
       [&](Outs* o) {
         return DVRegOnlineSecurityDocument(connect, u"k", u"s", u"a.docx", u"e", &o->a.text,
                                            &o->b.text, &o->c.text, &o->d.text, &o->docid);
       },
       [](const Outs& o) { return o.b.str() == "T04=" && !o.c.text && o.docid == 9; }},
  };
  for (const auto& c : cases) {
    server_.Answer(c.path, Reply(200, c.answer));
    Outs outs;
    EXPECT_EQ(c.code, c.call(&outs)) << c.answer;
    EXPECT_TRUE(c.untouched(outs)) << c.answer;
    DVReleaseDVServerConnectHandle(outs.connection);
  }
  EXPECT_EQ(std::u16string(u"s1"), connection.GetSessionId());
}

// Runs the operations with the unit test flag set. The base fixture is set up first, so the flag
// affects just the calls made in the test bodies.
class UnitTestFlagTest : public ServerOperationsTest {
 protected:
  void SetUp() override {
    ServerOperationsTest::SetUp();
    GetSDKConfig().unit_test_flag = true;
  }
};

TEST_F(UnitTestFlagTest, FourOperationsAnswerFromTheResponderWithoutSending) {
  // Nothing answers at this base, so an operation that tried to send would fail, and its success
  // shows that the responder replied.
  MakeServer(ClosedBase());
  Out session;
  int64_t user_id = 0;
  ASSERT_EQ(SDK_SUCCESS, object_->GetSessionId(u"a", u"p", &session.text, &user_id));
  EXPECT_EQ(SDK_UNIT_TEST::kSessionToken, session.str());
  EXPECT_EQ(SDK_UNIT_TEST::kUserId, user_id);

  char* buffer = nullptr;
  int64_t size = 0;
  ASSERT_EQ(SDK_SUCCESS, object_->GetOfflineDocsKey(nullptr, 1, &buffer, &size));
  EXPECT_EQ("{\"keys\":\"offline keys\"}", std::string(buffer));
  // The text is 23 characters long and the size again includes the NUL, giving 24.
  EXPECT_EQ(24, size);
  DVFreeChar(buffer);

  IDVDocumentPermissions* fetched = nullptr;
  ASSERT_EQ(SDK_SUCCESS, object_->FetchPermissions(s(), 1, nullptr, &fetched));
  std::unique_ptr<IDVDocumentPermissions> owned(fetched);
  tagDVDocumentPermission record = {};
  ASSERT_EQ(0, owned->Get(2, 1, &record));
  EXPECT_EQ(0xDFu, record.rights);

  DVDocumentPermissions set;
  const tagDVDocumentPermission one = {2, 1, 0x40};
  set.Add(&one);
  EXPECT_EQ(SDK_SUCCESS, object_->PushPermissions(s(), 1, nullptr, &set));
  DVDocumentPermissions empty;
  // The empty set is checked before the responder is asked, so the flag does not soften this rule.
  EXPECT_EQ(SDK_INVALID_ARGUMENT, object_->PushPermissions(s(), 1, nullptr, &empty));
}

TEST_F(UnitTestFlagTest, DescriptorSignInsSendThenTakeTheRespondersAnswer) {
  server_.Answer(dv::kPathUserSignIn, Reply(500, ""));
  server_.Answer(dv::kPathUserIdCheck, Reply(500, ""));
  Out session;
  ASSERT_EQ(SDK_SUCCESS, object_->GetSessionId(u"u", u"p", nullptr, &session.text));
  EXPECT_EQ(SDK_UNIT_TEST::kSessionToken, session.str());
  int64_t user_id = 0;
  ASSERT_EQ(SDK_SUCCESS, object_->GetUserId(session.text, &user_id));
  EXPECT_EQ(SDK_UNIT_TEST::kUserId, user_id);
  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(dv::kPathUserSignIn, sent[0].target);
  EXPECT_EQ(dv::kPathUserIdCheck, sent[1].target);
}

TEST_F(UnitTestFlagTest, TheOtherOperationsStillTalkToTheServer) {
  // With no server to reach, each call below must fail; a success would mean that the flag had
  // begun to answer for that operation too.
  MakeServer(ClosedBase());
  Out a, b, c, d;
  int64_t id = 0;
  tagDVDocumentPermission right = {};
  EXPECT_EQ(SDK_SERVER_FAILED, object_->Create(s(), u"k", u"g", u"n", 0, u"e", &a.text, nullptr,
                                               nullptr, &b.text, nullptr));
  EXPECT_EQ(SDK_SERVER_FAILED, object_->Exchange(s(), u"G", nullptr, u"E", nullptr, u"S", &a.text,
                                                 &id, nullptr, nullptr));
  EXPECT_EQ(SDK_SERVER_FAILED, object_->FetchMyPermission(s(), 1, nullptr, &right));
  EXPECT_EQ(SDK_SERVER_FAILED,
            object_->Save(s(), u"d", u"g", nullptr, u"n", u"ns", u"os", u"k", u"en", u"e", nullptr,
                          nullptr, &a.text, &b.text, &c.text, &d.text, &id));
  EXPECT_EQ(SDK_SERVER_FAILED, object_->GetDataFromAPI(s(), U16(ClosedBase() + "/").c_str(), AM_GET,
                                                       nullptr, &a.text));
  // Signing reports its failure as empty text instead of a code.
  EXPECT_EQ(std::u16string(), object_->SignChallenge(s(), u"c"));
  EXPECT_EQ(SDK_SERVER_FAILED, object_->GetCreatorInfo(s(), nullptr, 1, &b.text));
  int64_t time = 0;
  EXPECT_EQ(SDK_SERVER_FAILED, object_->_getCurrentTime(nullptr, &time));
}

TEST(ServerAnswerReaderTest, OutsFilledBeforeAFailureStayFilled) {
  Json::Value answer(Json::objectValue);
  answer["docencdata"] = "E";
  answer["offlinedocencdata"] = "O";
  // The number is not text, so the golden key out stays null. The docguid is missing altogether,
  // which a save answer may not be, while the two texts read before it stay with the caller, who
  // still has to free them.
  answer["goldenkeyencdata"] = 3;
  Out enc, offline, golden, guid;
  int64_t docid = 0;
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER,
            dv::ReadSaveAnswer(answer, &enc.text, &offline.text, &golden.text, &guid.text, &docid));
  EXPECT_EQ("E", enc.str());
  EXPECT_EQ("O", offline.str());
  EXPECT_EQ(nullptr, golden.text);
  EXPECT_EQ(nullptr, guid.text);
}

}  // namespace
