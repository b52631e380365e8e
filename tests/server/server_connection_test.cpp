#include "server/server_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dvsecdoc/memory.h"
#include "dvsecdoc/server_client.h"
#include "foundation/hashing.h"
#include "server/server_fixture.h"
#include "server/unit_test_responder.h"
#include "support/documents.h"

namespace {

using dvtest::RecordedRequest;
using dvtest::Reply;
using dvtest::U16;
using dvtest::Utf8;

// DVBindOnlinServerSessionInfo takes its JSON record in Base64.
std::string Record(const std::string& json) { return Base64Encode(json); }

// The library allocates the session text for its caller, so it is copied first and then given back
// through DVFreeWchar. EXPECT is used because gtest's ASSERT macros need a function that returns
// void.
std::string SessionOf(void* connection) {
  char16_t* session = nullptr;
  EXPECT_EQ(SDK_SUCCESS, DVGetUserSessionID(connection, &session));
  const std::string text = Utf8(session);
  DVFreeWchar(session);
  return text;
}

int64_t UserOf(void* connection) {
  // Starts at 0, so a result of -1 must have been written by the library and is not a leftover.
  int64_t user_id = 0;
  EXPECT_EQ(SDK_SUCCESS, DVGetUserID(connection, &user_id));
  return user_id;
}

class ServerConnectionTest : public dvtest::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    server_.Answer(dv::kPathVersions, Reply(200, "{\"v\":3}"));
  }
  void TearDown() override {
    DVReleaseDVServerConnectHandle(connection_);
    DVReleaseDVServerHandle(handle_);
    ServerFixture::TearDown();
  }
  std::u16string Json() const {
    const std::string base = server_.Url("");
    return U16("{\"securitydoc_server\":\"" + base + "\",\"account_server\":\"" + base +
               "\",\"contacts_server\":\"" + base + "\"}");
  }
  void MakeHandle() {
    ASSERT_EQ(SDK_SUCCESS, DVCreateOnlineServerConnectionEx(Json().c_str(), nullptr, nullptr,
                                                            nullptr, 0, &handle_));
  }
  void MakeConnection() {
    ASSERT_EQ(SDK_SUCCESS, DVCreateOnlineServerConnection(U16(server_.Url("")).c_str(), nullptr,
                                                          nullptr, nullptr, 4, &connection_));
  }
  DVWindowsOnlineServerConnect* Connection() { return dv::ConnectionFromHandle(connection_); }

  void* handle_ = nullptr;
  void* connection_ = nullptr;
};

TEST_F(ServerConnectionTest, CreatingAConnectionAsksForTheVersionsFirst) {
  MakeConnection();
  DVWindowsOnlineServerConnect* connection = Connection();
  ASSERT_NE(nullptr, connection);
  EXPECT_TRUE(connection->OwnsServer());
  EXPECT_EQ(4u, connection->flags());
  EXPECT_EQ(3, connection->GetServer()->GetVersionsData()["v"].asInt());
  EXPECT_EQ(nullptr, connection->GetSessionId());
  EXPECT_EQ(-1, connection->GetUserId());
  EXPECT_FALSE(connection->IsPersonalUser());
  EXPECT_EQ(nullptr, GetSDKConfig().current_connect);
  EXPECT_EQ("", SessionOf(connection_));
  EXPECT_EQ((std::vector<std::string>{dv::kPathCurrentTime, dv::kPathVersions}), server_.Targets());
}

TEST_F(ServerConnectionTest, AFailingVersionsRequestLeavesNoHandle) {
  void* out = &out;
  const std::u16string closed = U16(ClosedBase());
  EXPECT_EQ(SDK_SERVER_FAILED,
            DVCreateOnlineServerConnection(closed.c_str(), nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(&out, out);
  server_.Answer(dv::kPathVersions, Reply(403, "{\"code\":410002}"));
  EXPECT_EQ(SDK_SERVER_410002, DVCreateOnlineServerConnection(U16(server_.Url("")).c_str(), nullptr,
                                                              nullptr, nullptr, 0, &out));
  EXPECT_EQ(SDK_SERVER_410002,
            DVCreateOnlineServerConnectionEx(Json().c_str(), nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(&out, out);
  EXPECT_EQ(SDK_INVALID_ARGUMENT,
            DVCreateOnlineServerConnection(nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(SDK_INVALID_ARGUMENT,
            DVCreateOnlineServerConnection(closed.c_str(), nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(SDK_INVALID_ARGUMENT,
            DVCreateOnlineServerConnectionEx(nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVCreateOnlineServerConnectionEx(Json().c_str(), nullptr, nullptr,
                                                                   nullptr, 0, nullptr));
}

TEST_F(ServerConnectionTest, BaseUrlsThatAreNoSendableTextAreRefusedBeforeAnyRequest) {
  const std::string base = server_.Url("");
  // "\udc00" reads as the UTF-8 form of a lone surrogate, which is no text.
  const std::string cases[] = {
      "{\"securitydoc_server\":\"" + base + "\",\"account_server\":\"" + base + "\\u0000x\"}",
      "{\"securitydoc_server\":\"" + base + "\",\"contacts_server\":\"\\u0000\"}",
      "{\"securitydoc_server\":\"" + base + "\",\"account_server\":\"http://a\\udc00\"}",
      "{\"securitydoc_server\":\"" + base + "\\udc00\"}",
  };
  void* out = &out;
  for (const std::string& json : cases) {
    EXPECT_EQ(SDK_INVALID_ARGUMENT, DVCreateOnlineServerConnectionEx(U16(json).c_str(), nullptr,
                                                                     nullptr, nullptr, 0, &out))
        << json;
  }
  const std::u16string no_text = U16(base) + u"\xd800";
  EXPECT_EQ(SDK_INVALID_ARGUMENT,
            DVCreateOnlineServerConnection(no_text.c_str(), nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(&out, out);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ServerConnectionTest, TheServerHandleTakesItsUrlsFromTheJson) {
  MakeHandle();
  DVWindowsOnlineServer* server = dv::ServerFromHandle(handle_);
  ASSERT_NE(nullptr, server);
  EXPECT_EQ(U16(server_.Url("")), server->account_server());
  EXPECT_EQ(U16(server_.Url("")), server->contacts_server());
  EXPECT_EQ(3, server->GetVersionsData()["v"].asInt());
}

// The int64_t argument selects the overload that takes an existing session and user id. It trusts
// what it is given and sends nothing, hence the unchanged request count.
TEST_F(ServerConnectionTest, TheSessionFormMakesTheCurrentConnectionWithoutAsking) {
  MakeHandle();
  const size_t before = server_.Requests().size();
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"sess", int64_t{42}, &connection_));
  EXPECT_EQ(before, server_.Requests().size());
  EXPECT_EQ(Connection(), GetSDKConfig().current_connect);
  EXPECT_FALSE(Connection()->OwnsServer());
  EXPECT_EQ("sess", SessionOf(connection_));
  EXPECT_EQ(42, UserOf(connection_));

  void* second = nullptr;
  // A null session and a user id of -1 are accepted, and the session then reads as empty. Both
  // connections now borrow the same server, and the later one has replaced the first as current.
  ASSERT_EQ(SDK_SUCCESS,
            DVSigninOnlineServer(handle_, static_cast<const char16_t*>(nullptr), -1, &second));
  EXPECT_EQ("", SessionOf(second));
  EXPECT_EQ(dv::ConnectionFromHandle(second), GetSDKConfig().current_connect);
  // Releasing a connection that is not current leaves the current one.
  DVReleaseDVServerConnectHandle(connection_);
  connection_ = nullptr;
  EXPECT_EQ(dv::ConnectionFromHandle(second), GetSDKConfig().current_connect);
  DVReleaseDVServerConnectHandle(second);
  // Releasing the current connection must reset the shared pointer, which would otherwise refer to
  // a destroyed object.
  EXPECT_EQ(nullptr, GetSDKConfig().current_connect);

  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVSigninOnlineServer(nullptr, u"s", int64_t{1}, &second));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVSigninOnlineServer(handle_, u"s", int64_t{1}, nullptr));
}

TEST_F(ServerConnectionTest, AccountSignInSendsTheTimeThenTheSignedSignIn) {
  server_.Answer(dv::kPathAccountSignIn, Reply(200, "{\"nimb_sid\":\"acc-s\",\"userid\":7}"));
  MakeHandle();
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"acc", u"pw", &connection_));
  EXPECT_EQ("acc-s", SessionOf(connection_));
  EXPECT_EQ(7, UserOf(connection_));
  EXPECT_EQ(Connection(), GetSDKConfig().current_connect);
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(4u, requests.size());  // the versions request and its time request first
  EXPECT_EQ(dv::kPathCurrentTime, requests[2].target);
  EXPECT_TRUE(requests[2].Values("Cookie").empty());
  EXPECT_EQ(dv::kPathAccountSignIn, requests[3].target);
  EXPECT_EQ("{\"account\":\"acc\",\"password\":\"pw\"}", requests[3].body);

  server_.Answer(dv::kPathAccountSignIn, Reply(400, "{\"code\":400003}"));
  void* failed = nullptr;
  EXPECT_EQ(SDK_SERVER_400003, DVSigninOnlineServer(handle_, u"acc", u"pw", &failed));
  EXPECT_EQ(nullptr, failed);
  EXPECT_EQ(Connection(), GetSDKConfig().current_connect);
  for (auto args : {std::pair<const char16_t*, const char16_t*>{nullptr, u"p"}, {u"a", nullptr}}) {
    EXPECT_EQ(SDK_INVALID_ARGUMENT,
              DVSigninOnlineServer(handle_, args.first, args.second, &failed));
  }
}

TEST_F(ServerConnectionTest, UserNameSignInAsksForTheSessionThenTheUserId) {
  server_.Answer(dv::kPathUserSignIn, Reply(200, "{}", {"Set-Cookie: nimb_sid=name-s"}));
  server_.Answer(dv::kPathUserIdCheck, Reply(200, "{\"userid\":99}"));
  MakeHandle();
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServerEx(handle_, u"user", u"pw",
                                                u"{\"companyCode\":\"C1\"}", &connection_));
  EXPECT_EQ("name-s", SessionOf(connection_));
  EXPECT_EQ(99, UserOf(connection_));
  EXPECT_EQ(Connection(), GetSDKConfig().current_connect);
  std::vector<RecordedRequest> requests = server_.Requests();
  requests.erase(requests.begin(), requests.begin() + 2);  // the versions request
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ(dv::kPathCurrentTime, requests[0].target);
  EXPECT_TRUE(requests[0].Values("Cookie").empty());
  EXPECT_EQ(dv::kPathUserSignIn, requests[1].target);
  EXPECT_EQ("{\"entcode\":\"C1\",\"password\":\"pw\",\"username\":\"user\"}", requests[1].body);
  EXPECT_EQ(dv::kPathCurrentTime, requests[2].target);
  EXPECT_EQ(std::vector<std::string>{"nimb_sid=name-s;"}, requests[2].Values("Cookie"));
  EXPECT_EQ(dv::kPathUserIdCheck, requests[3].target);

  // No company code unless it is a non-empty string of a JSON object.
  for (const char16_t* extra : {static_cast<const char16_t*>(nullptr), u"", u"[\"C1\"]",
                                u"{\"companyCode\":1}", u"{\"companyCode\":\"\"}", u"{"}) {
    void* other = nullptr;
    ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServerEx(handle_, u"user", u"pw", extra, &other));
    DVReleaseDVServerConnectHandle(other);
    const std::vector<RecordedRequest> all = server_.Requests();
    ASSERT_LE(3u, all.size());
    const RecordedRequest& signin = all[all.size() - 3];
    EXPECT_EQ(dv::kPathUserSignIn, signin.target);
    EXPECT_EQ("{\"password\":\"pw\",\"username\":\"user\"}", signin.body);
  }
}

// A company code holding a NUL would be sent cut short at it, signing in to another company.
TEST_F(ServerConnectionTest, UserNameSignInRefusesACompanyCodeHoldingANul) {
  server_.Answer(dv::kPathUserSignIn, Reply(200, "{}", {"Set-Cookie: nimb_sid=name-s"}));
  server_.Answer(dv::kPathUserIdCheck, Reply(200, "{\"userid\":99}"));
  MakeHandle();
  const size_t before = server_.Requests().size();
  void* out = nullptr;
  EXPECT_EQ(
      SDK_INVALID_ARGUMENT,
      DVSigninOnlineServerEx(handle_, u"user", u"pw", u"{\"companyCode\":\"C1\\u0000X\"}", &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(before, server_.Requests().size());
}

TEST_F(ServerConnectionTest, UserNameSignInStopsAtTheFirstFailure) {
  MakeHandle();
  void* out = nullptr;
  server_.Answer(dv::kPathUserSignIn, Reply(200, "{}"));  // no session cookie
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER,
            DVSigninOnlineServerEx(handle_, u"u", u"p", nullptr, &out));
  server_.Answer(dv::kPathUserSignIn, Reply(200, "{}", {"Set-Cookie: nimb_sid=x"}));
  server_.Answer(dv::kPathUserIdCheck, Reply(403, "{\"code\":410000}"));
  EXPECT_EQ(SDK_SERVER_410000, DVSigninOnlineServerEx(handle_, u"u", u"p", nullptr, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(nullptr, GetSDKConfig().current_connect);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVSigninOnlineServerEx(nullptr, u"u", u"p", nullptr, &out));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVSigninOnlineServerEx(handle_, nullptr, u"p", nullptr, &out));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVSigninOnlineServerEx(handle_, u"u", nullptr, nullptr, &out));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVSigninOnlineServerEx(handle_, u"u", u"p", nullptr, nullptr));
}

TEST_F(ServerConnectionTest, WithTheTestFlagSignInsUseTheResponder) {
  MakeHandle();
  // Set only after MakeHandle, so the handle is created through the scripted server as usual. The
  // sign-in paths have no scripted answers in this test, so the token and user id seen below come
  // from the responder.
  GetSDKConfig().unit_test_flag = true;
  const size_t before = server_.Requests().size();
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"acc", u"pw", &connection_));
  EXPECT_EQ(SDK_UNIT_TEST::kSessionToken, SessionOf(connection_));
  EXPECT_EQ(SDK_UNIT_TEST::kUserId, UserOf(connection_));
  EXPECT_EQ(before, server_.Requests().size());  // the account sign-in sends nothing

  void* other = nullptr;
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServerEx(handle_, u"u", u"p", nullptr, &other));
  EXPECT_EQ(SDK_UNIT_TEST::kSessionToken, SessionOf(other));
  EXPECT_EQ(SDK_UNIT_TEST::kUserId, UserOf(other));
  // The four are the time, sign-in, time and check requests of the user name sign-in.
  EXPECT_EQ(before + 4, server_.Requests().size());  // the descriptor road still sends
  DVReleaseDVServerConnectHandle(other);
}

TEST_F(ServerConnectionTest, SessionRecordsSetOnlyMembersOfTheirType) {
  MakeConnection();
  const struct {
    std::string record;
    SDKErrorCode code;
    const char* session;
    int64_t user_id;
    bool personal;
  } cases[] = {
      {Record("{\"nimb_sid\":\"s1\",\"userid\":42,\"isPersonalUser\":true}"), 0, "s1", 42, true},
      {Record("{\"nimb_sid\":\"s2\",\"isPersonalUser\":\"false\"}"), 0, "s2", 42, true},
      {Record("{\"nimb_sid\":\"s3\",\"isPersonalUser\":false,\"userid\":43.0}"), 0, "s3", 43,
       false},
      {Record("{\"nimb_sid\":5,\"userid\":1}"), 2, "s3", 43, false},
      {Record("{\"nimb_sid\":\"s4\",\"userid\":\"42\"}"), 0, "s4", 43, false},
      {Record("{\"nimb_sid\":\"s5\",\"userid\":1e30}"), 0, "s5", 43, false},
      {Record("{\"nimb_sid\":\"s6\",\"userid\":4.5}"), 0, "s6", 43, false},
      {Record("{\"userid\":1}"), 2, "s6", 43, false},
      {Record("[\"s7\"]"), 2, "s6", 43, false},
      {Record("/* c */ {\"nimb_sid\":\"s8\"}"), 0, "s8", 43, false},
      {Record("{\"nimb_sid\":\"\xff\"}"), 2, "s8", 43, false},
      {Record("{\"nimb_sid\":\"\\u0000s9\",\"userid\":1}"), 2, "s8", 43, false},
      {Record("{\"nimb_sid\":\"s9\""), 2, "s8", 43, false},
      {"not base64!", 2, "s8", 43, false},
      {"", 2, "s8", 43, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, DVBindOnlinServerSessionInfo(connection_, c.record.c_str())) << c.record;
    EXPECT_EQ(c.session, SessionOf(connection_)) << c.record;
    EXPECT_EQ(c.user_id, UserOf(connection_)) << c.record;
    EXPECT_EQ(c.personal, Connection()->IsPersonalUser()) << c.record;
  }
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVBindOnlinServerSessionInfo(connection_, nullptr));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVBindOnlinServerSessionInfo(nullptr, cases[0].record.c_str()));
}

TEST_F(ServerConnectionTest, AutoDeleteFalseCannotLeakTheServerOfACreatedConnection) {
  // The host has no handle to this server: were the connection to let go of it, nothing
  // could destroy it (a leak check sees it if the release does not).
  MakeConnection();
  // The flag is ignored here, but the record itself is valid, so its session is still taken.
  ASSERT_EQ(SDK_SUCCESS,
            DVBindOnlinServerSessionInfo(
                connection_, Record("{\"nimb_sid\":\"s\",\"auto_delete_server\":false}").c_str()));
  EXPECT_EQ("s", SessionOf(connection_));
  EXPECT_TRUE(Connection()->OwnsServer());
}

TEST_F(ServerConnectionTest, AutoDeleteFalseHandsASignInConnectionsServerBack) {
  MakeHandle();
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"s", int64_t{1}, &connection_));
  // The order matters: "true" first hands the server to the connection, and "false" then has
  // something to give back.
  for (const char* flag : {"true", "false"}) {
    ASSERT_EQ(SDK_SUCCESS, DVBindOnlinServerSessionInfo(
                               connection_, Record(std::string("{\"nimb_sid\":\"s\",") +
                                                   "\"auto_delete_server\":" + flag + "}")
                                                .c_str()));
  }
  EXPECT_FALSE(Connection()->OwnsServer());
  DVReleaseDVServerConnectHandle(connection_);
  connection_ = nullptr;
  // The server lives on with the host's handle (a sanitized build sees a use after free
  // otherwise); the fixture releases it.
  EXPECT_EQ(SDK_SUCCESS, dv::ServerFromHandle(handle_)->GetVersions());
}

// A sign-in connection starts out borrowing its server, and this record transfers it. From then on
// releasing the connection destroys the server, so the fixture must no longer release handle_, or
// the same object would be destroyed twice.
TEST_F(ServerConnectionTest, AutoDeleteTrueMakesASignInConnectionOwnItsServer) {
  MakeHandle();
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"s", int64_t{1}, &connection_));
  ASSERT_EQ(SDK_SUCCESS,
            DVBindOnlinServerSessionInfo(
                connection_, Record("{\"nimb_sid\":\"s\",\"auto_delete_server\":true}").c_str()));
  EXPECT_TRUE(Connection()->OwnsServer());
  // Binding it twice does not take the server twice.
  ASSERT_EQ(SDK_SUCCESS,
            DVBindOnlinServerSessionInfo(
                connection_, Record("{\"nimb_sid\":\"s\",\"auto_delete_server\":true}").c_str()));
  handle_ = nullptr;  // the connection's now; a leak check sees it if it is not destroyed
}

TEST_F(ServerConnectionTest, BindingAndQueriesCheckTheirArguments) {
  MakeConnection();
  ASSERT_EQ(SDK_SUCCESS, DVBindOnlinServerSession(connection_, u"bound"));
  EXPECT_EQ("bound", SessionOf(connection_));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVBindOnlinServerSession(connection_, nullptr));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVBindOnlinServerSession(nullptr, u"x"));
  // The refused calls before this must leave the bound session as it was.
  EXPECT_EQ("bound", SessionOf(connection_));
  int64_t user_id = 0;
  char16_t* session = nullptr;
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVGetUserID(nullptr, &user_id));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVGetUserID(connection_, nullptr));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVGetUserSessionID(nullptr, &session));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVGetUserSessionID(connection_, nullptr));
  // Clearing puts back the values of a new connection: an empty session and a user id of -1.
  EXPECT_EQ(0, static_cast<IDVServerConnect*>(connection_)->ClearSession());
  EXPECT_EQ("", SessionOf(connection_));
  EXPECT_EQ(-1, UserOf(connection_));
  // Releasing null must do no harm; TearDown relies on it whenever a test leaves a handle unset.
  DVReleaseDVServerConnectHandle(nullptr);
  DVReleaseDVServerHandle(nullptr);
}

TEST_F(ServerConnectionTest, TheFourUnavailableExportsAnswer3) {
  MakeConnection();
  // The output starts as a real connection, so the comparison at the end shows that the
  // unavailable functions do not write to it, not even null.
  IDVServerConnect* out = static_cast<IDVServerConnect*>(connection_);
  // The uint32_t variables select the overload that is not supported, and must keep their values.
  uint32_t a = 1, b = 2;
  EXPECT_EQ(SDK_NOT_SUPPORTED, DVCreateOfflineServerConnection(u"a", u"b", &out));
  EXPECT_EQ(SDK_NOT_SUPPORTED, DVCreateOutwardServerConnection(u"a", &out));
  EXPECT_EQ(SDK_NOT_SUPPORTED, DVSigninOfflineServer(out, u"a", u"b"));
  EXPECT_EQ(SDK_NOT_SUPPORTED, DVSigninOnlineServer(out, a, b));
  EXPECT_EQ(static_cast<IDVServerConnect*>(connection_), out);
  EXPECT_EQ(1u, a);
  EXPECT_EQ(2u, b);
}

// A base URL holding a NUL once made the time request ask for the time again until the
// stack ran out; it runs in a child process so that such a crash fails only this test.
TEST(ServerCreationDeathTest, ABaseUrlHoldingANulIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::u16string json = u"{\"securitydoc_server\":\"http://127.0.0.1:9\\u0000x\"}";
  EXPECT_EXIT(
      {
        void* out = nullptr;
        const SDKErrorCode code =
            DVCreateOnlineServerConnectionEx(json.c_str(), nullptr, nullptr, nullptr, 0, &out);
        _exit(code == SDK_INVALID_ARGUMENT && !out ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CurrentServerConnectTest, OnlyOurConnectionsBecomeCurrent) {
  dvtest::StandInConnection foreign;
  EXPECT_EQ(nullptr, SetCurrentServerConnect(&foreign));
  EXPECT_EQ(nullptr, GetSDKConfig().current_connect);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVBindOnlinServerSession(&foreign, u"x"));
  DVWindowsOnlineServerConnect ours(nullptr, 0, false);
  EXPECT_EQ(&ours, SetCurrentServerConnect(&ours));
  EXPECT_EQ(&ours, GetSDKConfig().current_connect);
  EXPECT_EQ(nullptr, SetCurrentServerConnect(nullptr));
  EXPECT_EQ(nullptr, GetSDKConfig().current_connect);
}

}  // namespace
