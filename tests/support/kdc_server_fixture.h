// The key-distribution fixture with the scripted server standing in for the document-security
// server, and a server object over it whose sign-ins install the server client's binding.
#ifndef DVSECDOC_TESTS_SUPPORT_KDC_SERVER_FIXTURE_H_
#define DVSECDOC_TESTS_SUPPORT_KDC_SERVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "devices/kdc_fixture.h"
#include "dvsecdoc/server_client.h"
#include "fakes/fake_server.h"
#include "server/server_api.h"
#include "support/test_support.h"

namespace dvtest {

class KdcServerTest : public KdcTest {
 protected:
  void SetUp() override {
    UnsetProxyVariables();
    KdcTest::SetUp();
    SetKdcServerBinding({});  // the fixture's stand-in; the server client installs its own
    GetSDKConfig().current_connect = nullptr;
    server_.Answer(dv::kPathCurrentTime, Ok("{\"currtime\":1700000000}"));
    server_.Answer(dv::kPathVersions, Ok("{}"));
    server_.Answer(dv::kPathSignChallenge,
                   Ok("{\"data\":{\"signed_challenge\":\"server-signed\"}}"));
    const std::string base = server_.Url("");
    const std::u16string json =
        U16("{\"securitydoc_server\":\"" + base + "\",\"account_server\":\"" + base +
            "\",\"contacts_server\":\"" + base + "\"}");
    ASSERT_EQ(SDK_SUCCESS, DVCreateOnlineServerConnectionEx(json.c_str(), nullptr, nullptr, nullptr,
                                                            0, &handle_));
  }
  void TearDown() override {
    DVReleaseDVServerHandle(handle_);
    KdcTest::TearDown();
  }

  // A scripted answer of status 200 with `body`.
  static HttpAnswer Ok(const std::string& body) {
    HttpAnswer answer;
    answer.status = 200;
    answer.body = body;
    return answer;
  }

  FakeServer server_;
  void* handle_ = nullptr;  // the server object
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_KDC_SERVER_FIXTURE_H_
