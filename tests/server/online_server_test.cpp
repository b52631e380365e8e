#include "server/online_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "crypto/key_fixtures.h"
#include "crypto/private_key_store.h"
#include "dvsecdoc/memory.h"
#include "foundation/logging.h"
#include "server/server_fixture.h"
#include "server/unit_test_responder.h"

namespace {

using dvtest::HttpAnswer;
using dvtest::RecordedRequest;
using dvtest::Reply;
using dvtest::U16;

// With the JSON flag off the source text becomes the securitydoc URL whole, even when it looks
// like JSON, and the other two stay empty. With the flag on, each URL comes from its own member: a
// leading comment is accepted, and a member that is missing or not a string gives an empty URL
// without spoiling the others. For example, a securitydoc_server of 7 stays empty while
// account_server beside it is still read. Text that is cut short, empty or not an object leaves
// all three empty.
TEST(OnlineServerConstructionTest, BaseUrlsComeFromTheSourceOrStayEmpty) {
  const struct {
    const char* source;
    bool json;
    const char* securitydoc;
    const char* account;
    const char* contacts;
  } cases[] = {
      {"http://a/b", false, "http://a/b", "", ""},
      {"{\"securitydoc_server\":\"http://s\"}", false, "{\"securitydoc_server\":\"http://s\"}", "",
       ""},
      {"{\"securitydoc_server\":\"http://s\",\"account_server\":\"http://a\","
       "\"contacts_server\":\"http://c\"}",
       true, "http://s", "http://a", "http://c"},
      {"/* c */ {\"account_server\":\"http://a\",\"securitydoc_server\":7}", true, "", "http://a",
       ""},
      {"[\"http://s\"]", true, "", "", ""},
      {"\"http://s\"", true, "", "", ""},
      {"{\"securitydoc_server\":", true, "", "", ""},
      {"", true, "", "", ""},
      {"{\"contacts_server\":{\"x\":1},\"account_server\":null}", true, "", "", ""},
  };
  for (const auto& c : cases) {
    DVWindowsOnlineServer server(U16(c.source).c_str(), 5, c.json);
    EXPECT_EQ(U16(c.securitydoc), server.securitydoc_server()) << c.source;
    EXPECT_EQ(U16(c.account), server.account_server()) << c.source;
    EXPECT_EQ(U16(c.contacts), server.contacts_server()) << c.source;
    EXPECT_EQ(5u, server.flags());
    EXPECT_TRUE(server.GetVersionsData().isNull());
  }
  DVWindowsOnlineServer from_null(nullptr, 0, false);
  EXPECT_TRUE(from_null.securitydoc_server().empty());
  DVWindowsOnlineServer from_null_json(nullptr, 0, true);
  EXPECT_TRUE(from_null_json.securitydoc_server().empty());
  // Nesting past the JSON reader's limit is no crash.
  DVWindowsOnlineServer deep(U16(std::string(100000, '[')).c_str(), 0, true);
  EXPECT_TRUE(deep.securitydoc_server().empty());
}

TEST(JsonValue2WideCharTest, CopiesOnlyStrings) {
  char16_t* out = nullptr;
  EXPECT_EQ(SDK_INVALID_ARGUMENT, JsonValue2WideChar(Json::Value("x"), nullptr));
  for (const Json::Value& value :
       {Json::Value(), Json::Value(1), Json::Value(true), Json::Value(Json::objectValue),
        Json::Value("\xff\xfe"), Json::Value(std::string("a\0b", 3))}) {
    EXPECT_EQ(SDK_INVALID_ARGUMENT, JsonValue2WideChar(value, &out));
    EXPECT_EQ(nullptr, out);
  }
  ASSERT_EQ(SDK_SUCCESS, JsonValue2WideChar(Json::Value("\xe4\xb8\xad"
                                                        "a"),
                                            &out));
  EXPECT_EQ(std::u16string(u"\u4e2da"), std::u16string(out));
  DVFreeWchar(out);
  ASSERT_EQ(SDK_SUCCESS, JsonValue2WideChar(Json::Value(""), &out));
  EXPECT_EQ(std::u16string(), std::u16string(out));
  DVFreeWchar(out);
}

// Adds a short form of _HttpAccess to the server fixture, so that a test names only the arguments
// it cares about; the defaults are an unsigned GET without body, session or server id.
class OnlineServerTest : public dvtest::ServerFixture {
 protected:
  SDKErrorCode Access(const std::string& path, tagAccessMethod method = AM_GET,
                      const Json::Value* request = nullptr, const char16_t* session = nullptr,
                      const char16_t* server_id = nullptr, bool sign = false) {
    // Cleared first so that a test never reads the answer of an earlier call when the current one
    // fails before storing anything.
    answer_ = Json::Value();
    return object_->_HttpAccess(session, U16(server_.Url(path)).c_str(), request, method, &answer_,
                                sign, server_id);
  }
  Json::Value answer_;
};

TEST_F(OnlineServerTest, EveryRequestButTheTimeRequestIsPrecededByOne) {
  server_.Answer("/x", Reply(200, "{\"a\":1}"));
  ASSERT_EQ(SDK_SUCCESS, Access("/x"));
  EXPECT_EQ(1, answer_["a"].asInt());
  ASSERT_EQ(SDK_SUCCESS, Access(dv::kPathCurrentTime));
  ServerAPI versions("/x", AM_GET, SERVER_SECURITYDOC);
  ASSERT_EQ(SDK_SUCCESS, object_->Execute(nullptr, nullptr, &versions));
  EXPECT_EQ((std::vector<std::string>{dv::kPathCurrentTime, "/x", dv::kPathCurrentTime,
                                      dv::kPathCurrentTime, "/x"}),
            server_.Targets());
  // A time URL that is not exactly the base URL's is preceded like any other.
  server_.Answer(std::string(dv::kPathCurrentTime) + "?x", Reply(200, "{}"));
  ASSERT_EQ(SDK_SUCCESS, Access(std::string(dv::kPathCurrentTime) + "?x"));
  EXPECT_EQ(7u, server_.Targets().size());
}

TEST_F(OnlineServerTest, AFailingTimeRequestDoesNotStopTheRequest) {
  server_.Answer(dv::kPathCurrentTime, Reply(500, "{}"));
  server_.Answer("/x", Reply(200, "{}"));
  EXPECT_EQ(SDK_SUCCESS, Access("/x"));
  EXPECT_EQ((std::vector<std::string>{dv::kPathCurrentTime, "/x"}), server_.Targets());
}

TEST_F(OnlineServerTest, CurrentTimeMustBeAnIntegralNumberWithinInt64) {
  const struct {
    const char* answer;
    SDKErrorCode code;
    int64_t time;
  } cases[] = {
      {"{\"currtime\":1700000001}", SDK_SUCCESS, 1700000001},
      {"{\"currtime\":1700000002.0}", SDK_SUCCESS, 1700000002},
      {"{\"currtime\":-5}", SDK_SUCCESS, -5},
      {"{\"currtime\":1.5}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"currtime\":\"1700000000\"}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"currtime\":1e300}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"currtime\":18446744073709551615}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{\"currtime\":null}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"{}", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"[1700000000]", SDK_MALFORMED_SERVER_ANSWER, 0},
      {"not json", SDK_MALFORMED_SERVER_ANSWER, 0},
  };
  for (const auto& c : cases) {
    server_.Answer(dv::kPathCurrentTime, Reply(200, c.answer));
    int64_t time = 0;
    EXPECT_EQ(c.code, object_->_getCurrentTime(nullptr, &time)) << c.answer;
    if (c.code == SDK_SUCCESS) {
      EXPECT_EQ(c.time, time) << c.answer;
    }
  }
  server_.Answer(dv::kPathCurrentTime, Reply(400, "{\"code\":410001}"));
  int64_t time = 0;
  EXPECT_EQ(SDK_SERVER_410001, object_->_getCurrentTime(nullptr, &time));
}

// The HTTP status decides first and the body's code second. Up to 300 the call succeeds and a code
// in the body is ignored; from 301 on it fails. A failure then maps a known code to its own error,
// with 410001.0 counting as 410001. It falls back to SDK_SERVER_FAILED when the code is a string,
// is too large for a double like 1e400, sits inside an array, or when the body is no JSON.
TEST_F(OnlineServerTest, FailedExchangesMapTheAnswersCode) {
  const struct {
    int status;
    const char* body;
    SDKErrorCode code;
  } cases[] = {
      {200, "", SDK_SUCCESS},
      {204, "", SDK_SUCCESS},
      {300, "{\"code\":400000}", SDK_SUCCESS},
      {301, "{}", SDK_SERVER_FAILED},
      {404, "", SDK_SERVER_FAILED},
      {400, "{\"code\":400000}", SDK_SERVER_400000},
      {400, "{\"code\":400003}", SDK_SERVER_400003},
      {403, "{\"code\":410000}", SDK_SERVER_410000},
      {403, "{\"code\":410001.0}", SDK_SERVER_410001},
      {403, "{\"code\":410002}", SDK_SERVER_410002},
      {403, "{\"code\":\"410002\"}", SDK_SERVER_FAILED},
      {500, "{\"code\":1e400}", SDK_SERVER_FAILED},
      {500, "[{\"code\":400000}]", SDK_SERVER_FAILED},
      {500, "<html>", SDK_SERVER_FAILED},
  };
  for (const auto& c : cases) {
    server_.Answer("/x", Reply(c.status, c.body));
    EXPECT_EQ(c.code, Access("/x")) << c.status << " " << c.body;
  }
  MakeServer(ClosedBase());
  EXPECT_EQ(SDK_SERVER_FAILED, Access("/x"));
  EXPECT_EQ(SDK_INVALID_ARGUMENT,
            object_->_HttpAccess(nullptr, nullptr, nullptr, AM_GET, &answer_, false, nullptr));
}

// The request object is written compactly with its members sorted by name, so "a" comes before "b"
// although "b" was set first. POST and DELETE without a request send the JSON text null, while GET
// and AM_POST_FORM send an empty body even when a request is given.
TEST_F(OnlineServerTest, EachMethodSendsItsOperationAndTheBodyText) {
  server_.Answer("/x", Reply(200, "{}"));
  Json::Value request(Json::objectValue);
  request["b"] = 2;
  request["a"] = "t";
  const struct {
    tagAccessMethod method;
    const Json::Value* request;
    const char* verb;
    const char* body;
  } cases[] = {
      {AM_POST, &request, "POST", "{\"a\":\"t\",\"b\":2}"},
      {AM_POST, nullptr, "POST", "null"},
      {AM_GET, &request, "GET", ""},
      {AM_PUT, &request, "PUT", "{\"a\":\"t\",\"b\":2}"},
      {AM_DELETE, nullptr, "DELETE", "null"},
      {AM_POST_FORM, &request, "POST", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SDK_SUCCESS, Access("/x", c.method, c.request)) << c.verb;
    const RecordedRequest sent = Sent().back();
    EXPECT_EQ(c.verb, sent.method);
    EXPECT_EQ(c.body, sent.body) << c.verb;
  }
  // The six requests of the loop are already recorded, so the count is compared with its earlier
  // value instead of with zero. A method outside the enumeration must fail without adding to it.
  const size_t before = Sent().size();
  EXPECT_EQ(SDK_SERVER_FAILED, Access("/x", static_cast<tagAccessMethod>(9), &request));
  EXPECT_EQ(before, Sent().size());
}

// The session travels with the time request as well as with the request it precedes, but the
// server id given by the caller goes only on the latter.
TEST_F(OnlineServerTest, TheSessionCookieAndServerIdHeaderGoOnEveryRequest) {
  server_.Answer("/x", Reply(200, "{}"));
  GetSDKConfig().support_multi_server = true;
  GetSDKConfig().server_id = "conf";
  ASSERT_EQ(SDK_SUCCESS, Access("/x", AM_GET, nullptr, session_.c_str(), u"given"));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(2u, requests.size());
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(std::vector<std::string>{"nimb_sid=s1;"}, request.Values("Cookie"));
  }
  // The time request carries no server id of its own, so the configured one.
  EXPECT_EQ(std::vector<std::string>{"conf"}, requests[0].Values("X-NIMB-Server-ID"));
  EXPECT_EQ(std::vector<std::string>{"given"}, requests[1].Values("X-NIMB-Server-ID"));
}

// Without multi-server support no header is sent, whatever is given or configured. With it, a
// non-empty given id wins, a null or empty one falls back to the configured id, and if that is
// empty too the header is left out. Each case runs over both roads, which must agree.
TEST_F(OnlineServerTest, TheServerIdHeaderFollowsTheConfiguration) {
  server_.Answer("/x", Reply(200, "{}"));
  const struct {
    bool multi;
    const char* configured;
    const char16_t* given;
    std::vector<std::string> header;
  } cases[] = {
      {false, "conf", u"given", {}},       {false, "", u"given", {}},
      {true, "conf", u"given", {"given"}}, {true, "conf", u"", {"conf"}},
      {true, "conf", nullptr, {"conf"}},   {true, "", nullptr, {}},
      {true, "", u"given", {"given"}},
  };
  for (const auto& c : cases) {
    GetSDKConfig().support_multi_server = c.multi;
    GetSDKConfig().server_id = c.configured;
    ASSERT_EQ(SDK_SUCCESS, Access("/x", AM_GET, nullptr, nullptr, c.given));
    EXPECT_EQ(c.header, Sent().back().Values("X-NIMB-Server-ID")) << c.multi << c.configured;
    ServerAPI request("/x", AM_GET, SERVER_SECURITYDOC);
    ASSERT_EQ(SDK_SUCCESS, object_->Execute(nullptr, c.given, &request));
    EXPECT_EQ(c.header, Sent().back().Values("X-NIMB-Server-ID")) << c.multi << c.configured;
  }
}

TEST_F(OnlineServerTest, HeadersComeInTheirOrderOnASignedRequestWithAKey) {
  // With a private key in the store, the requests carry the two Verify headers. The store outlives
  // the test, so the key is cleared again at the end.
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(dvtest::KeyPath("rsa1024.pkcs8.pem")));
  UseSettings("{\"refused_hosts\":[],\"access_key_id\":\"kid\",\"access_key_secret\":\"ksecret\"}");
  GetSDKConfig().support_multi_server = true;
  server_.Answer("/x", Reply(200, "{}"));
  Json::Value request(Json::objectValue);
  request["a"] = 1;
  ASSERT_EQ(SDK_SUCCESS, Access("/x", AM_POST, &request, nullptr, u"sid", true));
  const RecordedRequest sent = OnlySent();
  std::vector<std::string> names;
  // Only the text before the first colon is kept, because the order of the names is what matters
  // here, not the values.
  for (const std::string& line : sent.header_lines) names.push_back(line.substr(0, line.find(':')));
  const std::vector<std::string> expected = {"X-NIMB-Server-ID", "Date",          "Content-Md5",
                                             "Content-Type",     "Authorization", "VerifyContent",
                                             "VerifySign"};
  // Other headers may stand before or after the SDK's own, so the comparison starts at the server
  // id and covers exactly the seven expected names, which must follow each other without a gap.
  auto first = std::find(names.begin(), names.end(), "X-NIMB-Server-ID");
  ASSERT_NE(names.end(), first);
  // Guards the range built below, which would otherwise run past the end of names if fewer than
  // seven were left.
  ASSERT_GE(static_cast<size_t>(names.end() - first), expected.size());
  EXPECT_EQ(expected, std::vector<std::string>(first, first + expected.size()));
  EXPECT_EQ(0u, sent.Values("Authorization").at(0).find("NIMB-2:kid:"));
  // The verification time is the server's.
  const std::string content = sent.Values("VerifyContent").at(0);
  EXPECT_EQ("|1700000000", content.substr(content.find('|')));
  // The time request itself is neither signed nor preceded.
  const RecordedRequest time_request = server_.Requests().at(0);
  EXPECT_TRUE(time_request.Values("Authorization").empty());
  _ClearAllPrivateKeys(kKeyTypeRsa);
}

TEST_F(OnlineServerTest, WithoutTheServerTimeTheLocalClockIsVerified) {
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(dvtest::KeyPath("rsa1024.pkcs8.pem")));
  server_.Answer(dv::kPathCurrentTime, Reply(200, "{\"currtime\":\"late\"}"));
  server_.Answer("/x", Reply(200, "{}"));
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(SDK_SUCCESS, Access("/x"));
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  const std::string content = OnlySent().Values("VerifyContent").at(0);
  const int64_t sent_time = std::stoll(content.substr(content.find('|') + 1));
  EXPECT_LE(before, sent_time);
  EXPECT_GE(after, sent_time);
  _ClearAllPrivateKeys(kKeyTypeRsa);
}

// A semicolon would start a second cookie in the header, a tab is a control character, and a lone
// surrogate has no UTF-8 form. The session is checked before the time request goes out, so on both
// roads the server sees nothing.
TEST_F(OnlineServerTest, ASessionThatWouldAddCookiesIsRefused) {
  server_.Answer("/x", Reply(200, "{}"));
  for (const char16_t* session : {u"s1;csrf=x", u"a\tb", u"\xd800"}) {
    EXPECT_EQ(SDK_INVALID_ARGUMENT, Access("/x", AM_GET, nullptr, session));
    ServerAPI request("/x", AM_GET, SERVER_SECURITYDOC);
    EXPECT_EQ(SDK_INVALID_ARGUMENT, object_->Execute(session, nullptr, &request));
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// An entry may name a host, a path or both, and letter case is ignored on either side. URLs are
// compared in a decoded form: in the last case %6c is "l" and %78 is "x", and neither the user
// name, the dot after the host nor the port keeps "localhost/x" from matching.
TEST_F(OnlineServerTest, RefusedHostsStopBothRoadsBeforeAnyRequest) {
  server_.Answer("/x", Reply(200, "{}"));
  const std::string port = std::to_string(server_.port());
  const struct {
    const char* entry;
    std::string url;
  } cases[] = {
      {"127.0.0.1", server_.Url("/x")},
      {"127.0.0.1:", server_.Url("/x")},
      {"/x", server_.Url("/x")},
      {"LOCALHOST", "http://localhost:" + port + "/x"},
      {"localhost", "http://LocalHost:" + port + "/x"},
      {"localhost", "http://%6c%6fcalhost:" + port + "/x"},
      {"localhost/x", "http://user@%6cocalhost.:" + port + "/%78"},
  };
  for (const auto& c : cases) {
    // The matching entry stands second, behind one that does not match, so the search has to go on
    // past the first.
    UseSettings(std::string("{\"refused_hosts\":[\"elsewhere\",\"") + c.entry + "\"]}");
    EXPECT_EQ(SDK_REFUSED_HOST, object_->_HttpAccess(nullptr, U16(c.url).c_str(), nullptr, AM_GET,
                                                     nullptr, false, nullptr))
        << c.entry << " " << c.url;
    // The descriptor road, whose base URL is the refused one, sends nothing either.
    DVWindowsOnlineServer refused(U16(c.url).c_str(), 0, false);
    ServerAPI request("/y", AM_GET, SERVER_SECURITYDOC);
    EXPECT_EQ(SDK_REFUSED_HOST, refused.Execute(session_.c_str(), nullptr, &request))
        << c.entry << " " << c.url;
    // The refusal comes before the session is added to the descriptor, which therefore stays
    // without cookies.
    EXPECT_TRUE(request.cookie_text().empty());
    EXPECT_EQ(SDK_REFUSED_HOST, refused.GetVersions()) << c.entry << " " << c.url;
  }
  EXPECT_TRUE(server_.Requests().empty());

  // Entries that do not match refuse nothing, nor do empty ones.
  UseSettings("{\"refused_hosts\":[\"\",\"example.org\"]}");
  EXPECT_EQ(SDK_SUCCESS, Access("/x"));
  ServerAPI request("/x", AM_GET, SERVER_SECURITYDOC);
  EXPECT_EQ(SDK_SUCCESS, object_->Execute(nullptr, nullptr, &request));
}

// The SECRET markers sit in the places a log line could copy from: user info, query and fragment
// of the URL, members of a JSON answer, and an answer that is no JSON. One search for the common
// word covers them all.
TEST_F(OnlineServerTest, FailuresAreLoggedWithoutAnswerTextsOrUrlSecrets) {
  dvtest::TempDir log_dir;
  GetSDKConfig().logger_file = log_dir.File("sdk.log");
  GetSDKConfig().logger_level = kLogError;
  GetLogStream(true);
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  server_.Answer(
      "/x?sid=SECRET-1",
      Reply(400, "{\"code\":400003,\"docsecretkey\":\"SECRET-2\",\"nimb_sid\":\"SECRET-3\"}"));
  const std::u16string url = U16("http://u:SECRET-4@" + host + "/x?sid=SECRET-1#SECRET-5");
  EXPECT_EQ(SDK_SERVER_400003,
            object_->_HttpAccess(nullptr, url.c_str(), nullptr, AM_GET, nullptr, false, nullptr));
  server_.Answer("/y?ticket=SECRET-6", Reply(403, "{\"code\":410001,\"ticket\":\"SECRET-7\"}"));
  ServerAPI request("/y?ticket=SECRET-6", AM_GET, SERVER_SECURITYDOC);
  EXPECT_EQ(SDK_SERVER_410001, object_->Execute(nullptr, nullptr, &request));
  server_.Answer("/z", Reply(500, "SECRET-8 is no JSON"));
  EXPECT_EQ(SDK_SERVER_FAILED, Access("/z"));
  // Switched on last, because this entry refuses the fixture's own server and would stop the
  // requests above.
  UseSettings("{\"refused_hosts\":[\"127.0.0.1\"]}");
  EXPECT_EQ(SDK_REFUSED_HOST, Access("/r?sid=SECRET-9"));

  const std::string log = dvtest::ReadFile(log_dir.File("sdk.log"));
  EXPECT_EQ(std::string::npos, log.find("SECRET")) << log;
  // Logged URLs keep scheme, host, port and path only. The code is added when the answer has one;
  // the line break after "status 500" proves that nothing follows for an answer that is no JSON,
  // and the one after /r that the query was dropped.
  for (const std::string& line : {"Access error: http://" + host + "/x, status 400, code 400003",
                                  "Access error: http://" + host + "/y, status 403, code 410001",
                                  "Access error: http://" + host + "/z, status 500\n",
                                  "Refused host: http://" + host + "/r\n"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  }
}

// A list with a member that is no string, or a value that is no list, refuses every URL instead of
// being ignored. The "a" in both settings does not occur in the requested URL, so the refusal can
// only come from the malformed value.
TEST_F(OnlineServerTest, AMalformedListRefusesTheFirstRoad) {
  for (const char* settings : {"{\"refused_hosts\":[\"a\",1]}", "{\"refused_hosts\":\"a\"}"}) {
    UseSettings(settings);
    EXPECT_EQ(SDK_REFUSED_HOST, Access("/x")) << settings;
  }
  EXPECT_TRUE(server_.Requests().empty());
  // No list at all refuses nothing.
  server_.Answer("/x", Reply(200, "{}"));
  UseSettings("{}");
  EXPECT_EQ(SDK_SUCCESS, Access("/x"));
}

// Each kind has its own path prefix on the same server, so the recorded targets show which base
// URL was used. The time is asked from the securitydoc base whichever kind the descriptor has.
TEST_F(OnlineServerTest, ExecuteSendsToTheBaseUrlOfItsKind) {
  const std::string json = "{\"securitydoc_server\":\"" + server_.Url("/s") +
                           "\",\"account_server\":\"" + server_.Url("/a") +
                           "\",\"contacts_server\":\"" + server_.Url("/c") + "\"}";
  object_ = std::make_unique<DVWindowsOnlineServer>(U16(json).c_str(), 0, true);
  for (const char* target : {"/a/p", "/c/p", "/s/p"}) server_.Answer(target, Reply(200, "{}"));
  for (ServerKind kind : {SERVER_ACCOUNT, SERVER_CONTACTS, SERVER_SECURITYDOC}) {
    ServerAPI request("/p", AM_GET, kind);
    EXPECT_EQ(SDK_SUCCESS, object_->Execute(nullptr, nullptr, &request)) << kind;
  }
  EXPECT_EQ((std::vector<std::string>{"/s/api/sdk/currenttime", "/a/p", "/s/api/sdk/currenttime",
                                      "/c/p", "/s/api/sdk/currenttime", "/s/p"}),
            server_.Targets());
}

// An empty path, a kind outside the three known ones and a null descriptor are turned down before
// the time request. The descriptor is not changed either, as its cookie text stays empty.
TEST_F(OnlineServerTest, ExecuteRefusesAnInvalidDescriptorWithoutSending) {
  ServerAPI no_path("", AM_GET, SERVER_SECURITYDOC);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, object_->Execute(session_.c_str(), nullptr, &no_path));
  for (int kind : {3, -1, INT32_MAX}) {
    ServerAPI request("/x", AM_GET, static_cast<ServerKind>(kind));
    EXPECT_EQ(SDK_INVALID_ARGUMENT, object_->Execute(session_.c_str(), nullptr, &request));
    EXPECT_TRUE(request.cookie_text().empty());
  }
  EXPECT_EQ(SDK_INVALID_ARGUMENT, object_->Execute(nullptr, nullptr, nullptr));
  EXPECT_TRUE(server_.Requests().empty());
}

// The descriptor's own cookies come first and the session is appended, giving
// "csrf=t;nimb_sid=s1;". Although the call fails with 400003, the answer body and the cookies from
// Set-Cookie are kept in the descriptor for the caller to read.
TEST_F(OnlineServerTest, ExecuteSendsBodyCookiesAndKeepsTheAnswer) {
  server_.Answer("/x", Reply(400, "{\"code\":400003,\"m\":1}", {"Set-Cookie: nimb_sid=new"}));
  ServerAPI request("/x", AM_PUT, SERVER_SECURITYDOC);
  Json::Value body(Json::objectValue);
  body["k"] = true;
  request.SetBody(body);
  request.AddCookie("csrf", "t");
  EXPECT_EQ(SDK_SERVER_400003, object_->Execute(session_.c_str(), nullptr, &request));
  const RecordedRequest sent = OnlySent();
  EXPECT_EQ("PUT", sent.method);
  EXPECT_EQ("{\"k\":true}", sent.body);
  EXPECT_EQ(std::vector<std::string>{"csrf=t;nimb_sid=s1;"}, sent.Values("Cookie"));
  EXPECT_EQ(1, request.json_answer()["m"].asInt());
  EXPECT_EQ("new", request.json_answer_cookies()["nimb_sid"].asString());
}

TEST_F(OnlineServerTest, WithTheTestFlagExecuteStillSendsAndTakesTheRespondersAnswer) {
  GetSDKConfig().unit_test_flag = true;
  server_.Answer(dv::kPathUserSignIn, Reply(500, "{\"nimb_sid\":\"server\"}"));
  GetUserSessionID signin(dv::kPathUserSignIn, AM_POST, SERVER_CONTACTS);
  EXPECT_EQ(SDK_SUCCESS, object_->Execute(nullptr, nullptr, &signin));
  EXPECT_EQ(SDK_UNIT_TEST::kSessionToken, signin.json_answer()["nimb_sid"].asString());
  EXPECT_EQ(SDK_UNIT_TEST::kSessionToken, signin.json_answer_cookies()["nimb_sid"].asString());
  EXPECT_EQ((std::vector<std::string>{dv::kPathCurrentTime, dv::kPathUserSignIn}),
            server_.Targets());
  // Unreachable, and a path the responder does not know: an empty answer, a success.
  MakeServer(ClosedBase());
  ServerAPI other(dv::kPathPersonalDocNew, AM_POST, SERVER_SECURITYDOC);
  EXPECT_EQ(SDK_SUCCESS, object_->Execute(nullptr, nullptr, &other));
  EXPECT_TRUE(other.json_answer().isNull());
}

TEST_F(OnlineServerTest, GetVersionsKeepsOnlyASuccessfulAnswer) {
  server_.Answer(dv::kPathVersions, Reply(500, "{\"v\":1}"));
  EXPECT_EQ(SDK_SERVER_FAILED, object_->GetVersions());
  EXPECT_TRUE(object_->GetVersionsData().isNull());
  server_.Answer(dv::kPathVersions, Reply(200, "{\"v\":2}"));
  ASSERT_EQ(SDK_SUCCESS, object_->GetVersions());
  EXPECT_EQ(2, object_->GetVersionsData()["v"].asInt());
  const RecordedRequest sent = Sent().back();
  EXPECT_EQ("GET", sent.method);
  EXPECT_EQ(dv::kPathVersions, sent.target);
  EXPECT_TRUE(sent.Values("Cookie").empty());
}

// The lone surrogate cannot be turned into UTF-8, so the base URL is unusable before anything is
// sent. The two direct calls report the invalid argument, whereas GetVersions reports a plain
// server failure for the same cause.
TEST_F(OnlineServerTest, ABaseUrlThatIsNoTextFailsWithoutAskingTheTime) {
  const std::u16string base = U16(server_.Url("")) + u"\xd800";
  object_ = std::make_unique<DVWindowsOnlineServer>(base.c_str(), 0, false);
  int64_t time = 0;
  EXPECT_EQ(SDK_INVALID_ARGUMENT, object_->_getCurrentTime(nullptr, &time));
  const std::u16string url = base + u"/x";
  EXPECT_EQ(SDK_INVALID_ARGUMENT,
            object_->_HttpAccess(nullptr, url.c_str(), nullptr, AM_GET, nullptr, false, nullptr));
  EXPECT_EQ(SDK_SERVER_FAILED, object_->GetVersions());
  EXPECT_TRUE(server_.Requests().empty());
}

// The time request of a base URL holding a NUL must not be taken for another request:
// asking the time would ask it again until the stack ran out. A child process keeps
// such a crash to this test.
TEST(OnlineServerDeathTest, ABaseUrlHoldingANulFailsInsteadOfAskingTheTimeWithoutEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DVWindowsOnlineServer server(u"{\"securitydoc_server\":\"http://127.0.0.1:9\\u0000x\"}", 0,
                                     true);
        int64_t time = 0;
        const bool refused = server._getCurrentTime(nullptr, &time) == SDK_INVALID_ARGUMENT &&
                             server.GetVersions() == SDK_SERVER_FAILED;
        _exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A securitydoc_server that is a number leaves the base URL empty, so GetVersions has a path but
// no host to send it to.
TEST_F(OnlineServerTest, AnEmptyBaseUrlFailsAtTheTransport) {
  object_ = std::make_unique<DVWindowsOnlineServer>(u"{\"securitydoc_server\":5}", 0, true);
  EXPECT_EQ(SDK_SERVER_FAILED, object_->GetVersions());
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
