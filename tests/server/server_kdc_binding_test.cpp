// The key-distribution client reaching the server through the current connection: a
// signed fake SDK, the scripted server and a connection made by sign-in.
#include "server/server_kdc_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvsecdoc/server_client.h"
#include "server/server_connection.h"
#include "support/kdc_server_fixture.h"

namespace {

using dvtest::RecordedRequest;
using dvtest::U16;

class ServerKdcBindingTest : public dvtest::KdcServerTest {
 protected:
  void TearDown() override {
    DVReleaseDVServerConnectHandle(connection_);
    KdcServerTest::TearDown();
  }
  std::vector<RecordedRequest> SignRequests() {
    std::vector<RecordedRequest> found;
    for (RecordedRequest& request : server_.Requests()) {
      if (request.target == dv::kPathSignChallenge) found.push_back(request);
    }
    return found;
  }

  void* connection_ = nullptr;
};

TEST_F(ServerKdcBindingTest, TheLoginChallengeIsSignedByTheSignedInUsersServer) {
  EXPECT_FALSE(GetKdcServerBinding().sign_challenge);
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"sess-1", int64_t{77}, &connection_));
  // Nothing in the test installs a binding after SetUp cleared it, so a signed answer reaching the
  // fake SDK shows that signing in did.
  EncryptSomething();
  EXPECT_EQ(1, Fake().Count("InitSDK"));
  EXPECT_EQ("server-signed", Fake().last["answer"]);
  EXPECT_EQ("index-1", Fake().last["index"]);
  EXPECT_EQ("77", Fake().last["user"]);
  const std::vector<RecordedRequest> signs = SignRequests();
  ASSERT_EQ(1u, signs.size());
  EXPECT_EQ("POST", signs[0].method);
  EXPECT_EQ("{\"challenge\":\"challenge-1\"}", signs[0].body);
  EXPECT_EQ(std::vector<std::string>{"nimb_sid=sess-1;"}, signs[0].Values("Cookie"));
}

TEST_F(ServerKdcBindingTest, WithoutASessionNothingIsSignedAndNoSessionOpens) {
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, static_cast<const char16_t*>(nullptr),
                                              int64_t{5}, &connection_));
  // Signing in with a null session succeeds; the failure appears later, when the challenge cannot
  // be signed, and InitSDK is then not reached.
  EXPECT_NE(S_OK, EncryptSomething());
  EXPECT_EQ(0, Fake().Count("InitSDK"));
  EXPECT_TRUE(SignRequests().empty());
}

TEST_F(ServerKdcBindingTest, TheBindingAnswersForAnyConnection) {
  const KdcServerBinding binding = dv::ServerKdcBinding();
  DVWindowsOnlineServerConnect no_server(nullptr, 0, false);
  no_server.SetSessionId(u"s");
  no_server.SetUserId(-1);
  EXPECT_EQ(-1, binding.user_id(&no_server));
  EXPECT_EQ(u"", binding.sign_challenge(&no_server, u"c"));
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"s2", int64_t{9}, &connection_));
  DVWindowsOnlineServerConnect* connect = dv::ConnectionFromHandle(connection_);
  EXPECT_EQ(9, binding.user_id(connect));
  EXPECT_EQ(u"server-signed", binding.sign_challenge(connect, u"c"));
  server_.Answer(dv::kPathSignChallenge, Ok("{\"data\":{\"signed_challenge\":1}}"));
  EXPECT_EQ(u"", binding.sign_challenge(connect, u"c"));
  // A binding installed before is kept.
  SetKdcServerBinding({[](DVWindowsOnlineServerConnect*) { return int64_t{3}; },
                       [](DVWindowsOnlineServerConnect*, const std::u16string&) {
                         return std::u16string(u"mine");
                       }});
  void* second = nullptr;
  ASSERT_EQ(SDK_SUCCESS, DVSigninOnlineServer(handle_, u"s3", int64_t{1}, &second));
  EXPECT_EQ(u"mine", GetKdcServerBinding().sign_challenge(connect, u"c"));
  DVReleaseDVServerConnectHandle(second);
}

}  // namespace
