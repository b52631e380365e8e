// A server object pointed at the scripted server, with deployment settings of the test's
// own, for the tests of the server object's roads and operations.
#ifndef DVSECDOC_TESTS_SERVER_SERVER_FIXTURE_H_
#define DVSECDOC_TESTS_SERVER_SERVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dvsecdoc/memory.h"
#include "fakes/fake_server.h"
#include "foundation/config.h"
#include "foundation/deployment_settings.h"
#include "foundation/text_utils.h"
#include "server/online_server.h"
#include "support/test_support.h"

namespace dvtest {

// Frees a text the library allocated for its host.
struct WideFree {
  void operator()(char16_t* text) const { DVFreeWchar(text); }
};
using WideText = std::unique_ptr<char16_t, WideFree>;

// A scripted answer with its status, body and further header lines.
inline HttpAnswer Reply(int status, const std::string& body,
                        std::vector<std::string> headers = {}) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = body;
  answer.headers = std::move(headers);
  return answer;
}

inline std::string Utf8(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text);  // ASCII in these tests
  return out;
}

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dvtest::UnsetProxyVariables();
    ASSERT_NE(0, server_.port());
    UseSettings("{\"refused_hosts\":[]}");
    server_.Answer(dv::kPathCurrentTime, Reply(200, "{\"currtime\":1700000000}"));
    MakeServer(server_.Url(""));
  }
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }

  void UseSettings(const std::string& json) {
    WriteFile(dir_.File("deployment.json"), json);
    ReloadDeploymentSettingsFrom(dir_.File("deployment.json"));
  }
  // All three services at `base`.
  void MakeServer(const std::string& base) {
    const std::string json = "{\"securitydoc_server\":\"" + base + "\",\"account_server\":\"" +
                             base + "\",\"contacts_server\":\"" + base + "\"}";
    object_ = std::make_unique<DVWindowsOnlineServer>(U16(json).c_str(), 0, true);
  }
  // A base URL at which nothing listens.
  static std::string ClosedBase() {
    int port = 0;
    {
      FakeServer gone;
      port = gone.port();
    }
    return "http://127.0.0.1:" + std::to_string(port);
  }
  // The requests received, without the server-time requests.
  std::vector<RecordedRequest> Sent() {
    std::vector<RecordedRequest> sent;
    for (RecordedRequest& request : server_.Requests()) {
      if (request.target != dv::kPathCurrentTime) sent.push_back(std::move(request));
    }
    return sent;
  }
  RecordedRequest OnlySent() {
    std::vector<RecordedRequest> sent = Sent();
    EXPECT_EQ(1u, sent.size());
    return sent.empty() ? RecordedRequest() : sent.front();
  }

  TempDir dir_;
  FakeServer server_;
  std::unique_ptr<DVWindowsOnlineServer> object_;
  const std::u16string session_ = U16("s1");
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SERVER_SERVER_FIXTURE_H_
