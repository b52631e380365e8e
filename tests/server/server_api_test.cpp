#include "server/server_api.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/config.h"
#include "foundation/logging.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

ServerAPI Descriptor(const std::string& path = dv::kPathDocOpen) {
  return ServerAPI(path, AM_POST, SERVER_SECURITYDOC);
}

// The result of a failed exchange (HTTP 500) whose answer text is `answer`.
SDKErrorCode FailedWith(const std::string& answer) {
  // Transport is reported as working, so the status alone makes the exchange fail and the result
  // depends only on the answer text.
  ServerAPI request("/p", AM_GET, SERVER_ACCOUNT);
  return request.ParseResponse(true, 500, answer);
}

// Returns the answer by value because the descriptor that parsed it is local. Text that does not
// parse comes back as a null value.
Json::Value Parse(const std::string& text) {
  ServerAPI request("/p", AM_GET, SERVER_ACCOUNT);
  request.ParseResponse(true, 200, text);
  return request.json_answer();
}

TEST(ServerApi, ConstructionLeavesEverythingEmpty) {
  SecDocSave request(std::string(dv::kPathDocSave) + "?x=1", AM_PUT, SERVER_CONTACTS);
  EXPECT_EQ(std::string(dv::kPathDocSave) + "?x=1", request.path());
  EXPECT_EQ(AM_PUT, request.access_method());
  EXPECT_EQ(SERVER_CONTACTS, request.server_kind());
  EXPECT_FALSE(request.NeedSign());
  EXPECT_TRUE(request.body().isNull());
  EXPECT_EQ("", request.GetBodyText());
  EXPECT_EQ("", request.cookie_text());
  EXPECT_TRUE(request.json_answer().isNull());
  EXPECT_TRUE(request.json_answer_cookies().isNull());
  EXPECT_TRUE(request.IsValid());
  ServerAPI* base = &request;
  EXPECT_NE(nullptr, dynamic_cast<SecDocSave*>(base));
  EXPECT_FALSE(Descriptor("").IsValid());
}

// Each row carries the failure code 400000 in its answer, so the success rows prove that the code
// is ignored there. The accepted range is 200 to 300 with both ends included: 300 succeeds, 301
// fails. A good status does not make up for a failed transport.
TEST(ServerApi, SuccessIsDecidedByTransportAndStatusAlone) {
  const struct {
    bool transport_ok;
    long status;
    SDKErrorCode expected;
  } cases[] = {
      {true, 200, SDK_SUCCESS},
      {true, 300, SDK_SUCCESS},
      {true, 250, SDK_SUCCESS},
      {true, 199, SDK_SERVER_400000},
      {true, 301, SDK_SERVER_400000},
      {false, 200, SDK_SERVER_400000},
      {true, 0, SDK_SERVER_400000},
      {true, -1, SDK_SERVER_400000},
      {true, LONG_MIN, SDK_SERVER_400000},
      {true, LONG_MAX, SDK_SERVER_400000},
  };
  for (const auto& c : cases) {
    // A fresh descriptor for each row, since a kept answer could otherwise satisfy the check below
    // for a later row.
    ServerAPI request = Descriptor();
    EXPECT_EQ(c.expected, request.ParseResponse(c.transport_ok, c.status, R"({"code":400000})"))
        << c.transport_ok << " " << c.status;
    // The answer is kept after a failure too, so callers can still read its details.
    EXPECT_EQ(400000, request.json_answer()["code"].asInt());
  }
}

// A descriptor whose code map is its own, to see that a failed exchange asks the
// descriptor rather than the static map.
class OwnCodeMap : public ServerAPI {
 public:
  OwnCodeMap() : ServerAPI("/p", AM_POST, SERVER_ACCOUNT) {}
  SDKErrorCode serverCode2ErroCode() const override { return SDK_SERVER_410002; }
};

TEST(ServerApi, FailedExchangeAsksTheDescriptorsCodeMap) {
  OwnCodeMap request;
  // The answer says 400000, yet 410002 comes back, so the result came from the override. The next
  // line shows that success does not consult it.
  EXPECT_EQ(SDK_SERVER_410002, request.ParseResponse(false, 200, R"({"code":400000})"));
  EXPECT_EQ(SDK_SUCCESS, request.ParseResponse(true, 200, R"({"code":400000})"));
}

TEST(ServerApi, AnswerCodesOfAFailedExchange) {
  const struct {
    // A std::string, because some rows hold a NUL byte that the s suffix preserves. Text after the
    // first NUL does not count: the row with two objects gives the first code, and a leading NUL
    // gives no code.
    std::string answer;
    SDKErrorCode expected;
  } cases[] = {
      {R"({"code":400000})", SDK_SERVER_400000},
      {R"({"code":400003})", SDK_SERVER_400003},
      {R"({"code":410000})", SDK_SERVER_410000},
      {R"({"code":410001})", SDK_SERVER_410001},
      {R"({"code":410002,"msg":"x"})", SDK_SERVER_410002},
      {R"({"code":410001.0})", SDK_SERVER_410001},
      {R"({"code":4.10001e5})", SDK_SERVER_410001},
      {"/* server */ {\"code\":410002} // done", SDK_SERVER_410002},
      {"{\"code\":410000}\0{\"code\":410001}"s, SDK_SERVER_410000},
      {R"({"code":410001.5})", SDK_SERVER_FAILED},
      {R"({"code":"410001"})", SDK_SERVER_FAILED},
      {R"({"code":true})", SDK_SERVER_FAILED},
      {R"({"code":null})", SDK_SERVER_FAILED},
      {R"({"code":{"code":410001}})", SDK_SERVER_FAILED},
      {R"({"code":[410001]})", SDK_SERVER_FAILED},
      {R"({"code":-410001})", SDK_SERVER_FAILED},
      {R"({"code":4295377297})", SDK_SERVER_FAILED},  // 2^32 + 410001
      {R"({"code":18446744073709961617})", SDK_SERVER_FAILED},
      {R"({"code":1e999})", SDK_SERVER_FAILED},
      {R"({"code":500})", SDK_SERVER_FAILED},
      {R"({"Code":410001})", SDK_SERVER_FAILED},
      {R"({"message":"no code"})", SDK_SERVER_FAILED},
      {R"([{"code":410001}])", SDK_SERVER_FAILED},
      {"410001", SDK_SERVER_FAILED},
      {"", SDK_SERVER_FAILED},
      {"\0{\"code\":410001}"s, SDK_SERVER_FAILED},
      {R"({"code":410001,)", SDK_SERVER_FAILED},  // truncated: no half-read answer
      {"<html>502 Bad Gateway</html>", SDK_SERVER_FAILED},
      {std::string(100000, '['), SDK_SERVER_FAILED},
      {std::string(100000, '{'), SDK_SERVER_FAILED},
  };
  // Cutting the text to 40 characters keeps the rows of 100000 brackets from flooding a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(c.expected, FailedWith(c.answer)) << c.answer.substr(0, 40);
}

TEST(ServerApi, AnswerIsKeptOnlyWhenItParses) {
  EXPECT_EQ(7, Parse("/*c*/ {\"a\":7}")["a"].asInt());
  EXPECT_EQ("text", Parse(R"("text")").asString());
  EXPECT_TRUE(Parse(R"({"a":7)").isNull());
  // Deep, unclosed nesting must end as a failed parse with a null answer; an exception escaping
  // ParseResponse would fail the test.
  EXPECT_TRUE(Parse(std::string(5000, '[')).isNull());

  ServerAPI request = Descriptor();
  request.ParseResponse(true, 200, R"({"a":1})");
  request.ParseResponse(true, 200, "");  // no answer text: the earlier answer stays
  EXPECT_EQ(1, request.json_answer()["a"].asInt());
}

// The static overload takes a ready JSON value, so numbers stored as unsigned, signed or double
// can be tried directly. A null value or a bare number has no "code" member to read and must still
// give SDK_SERVER_FAILED.
TEST(ServerApi, StaticMapReadsAGivenValue) {
  Json::Value answer(Json::objectValue);
  EXPECT_EQ(SDK_SERVER_FAILED, ServerAPI::serverCode2ErroCode(answer));
  answer["code"] = Json::UInt64(410002);
  EXPECT_EQ(SDK_SERVER_410002, ServerAPI::serverCode2ErroCode(answer));
  answer["code"] = 400003.0;
  EXPECT_EQ(SDK_SERVER_400003, ServerAPI::serverCode2ErroCode(answer));
  answer["code"] = Json::Int64(INT64_MIN);
  EXPECT_EQ(SDK_SERVER_FAILED, ServerAPI::serverCode2ErroCode(answer));
  EXPECT_EQ(SDK_SERVER_FAILED, ServerAPI::serverCode2ErroCode(Json::Value()));
  EXPECT_EQ(SDK_SERVER_FAILED, ServerAPI::serverCode2ErroCode(Json::Value(410001)));
}

TEST(ServerApi, EveryMappedFailureLeavesAnErrorLine) {
  dvtest::TempDir dir;
  // Path and level are set before GetLogStream is called, so that the lines of both failures land
  // in this test's own directory.
  GetSDKConfig().logger_file = dir.File("sdk.log");
  GetSDKConfig().logger_level = kLogError;
  GetLogStream(true);
  EXPECT_EQ(SDK_SERVER_410001, FailedWith(R"({"code":410001})"));
  EXPECT_EQ(SDK_SERVER_FAILED, FailedWith("{"));
  const std::string log = dvtest::ReadFile(dir.File("sdk.log"));
  EXPECT_NE(std::string::npos, log.find("[ServerAPI::serverCode2ErroCode]")) << log;
  EXPECT_NE(std::string::npos, log.find("Error Code: 6007")) << log;
  EXPECT_NE(std::string::npos, log.find("Error Code: 6003")) << log;
}

TEST(ServerApi, BodyTextIsCompactSortedAndRebuiltAfterSetBody) {
  ServerAPI request = Descriptor();
  Json::Value body(Json::objectValue);
  body["b"] = 1;
  body["a"] = "x y";
  body["B"]["z"] = Json::Value(Json::arrayValue);
  body["B"]["y"] = true;
  request.SetBody(body);
  // Keys are sorted by byte value, so "B" comes before "a" and "b", at each level of nesting.
  EXPECT_EQ(R"({"B":{"y":true,"z":[]},"a":"x y","b":1})", request.GetBodyText());
  EXPECT_EQ(R"({"B":{"y":true,"z":[]},"a":"x y","b":1})", request.GetBodyText());

  // clear() drops the members but leaves the value an object, so the next text must hold "n" alone
  // and nothing of the first body.
  body.clear();
  body["n"] = Json::Value();
  request.SetBody(body);
  EXPECT_EQ(R"({"n":null})", request.GetBodyText());

  // Only an object gives body text. An array, string, number or null gives an empty text, whereas
  // an empty object gives {}.
  for (const Json::Value& other :
       {Json::Value(Json::arrayValue), Json::Value("text"), Json::Value(3), Json::Value()}) {
    request.SetBody(other);
    EXPECT_EQ("", request.GetBodyText()) << other.toStyledString();
  }
  request.SetBody(Json::Value(Json::objectValue));
  EXPECT_EQ("{}", request.GetBodyText());
}

TEST(ServerApi, CookiesKeepCallOrderUnescaped) {
  ServerAPI request = Descriptor();
  request.AddCookie("a", "1");
  request.AddCookie("b", "2");
  // Reading the text between two calls must not freeze it: the next AddCookie still appends to it.
  EXPECT_EQ("a=1;b=2;", request.cookie_text());
  request.AddCookie("nimb_sid", "x=y z");
  EXPECT_EQ("a=1;b=2;nimb_sid=x=y z;", request.cookie_text());
}

TEST(ServerApi, ResponseCookiesAreCopied) {
  ServerAPI request = Descriptor();
  Json::Value cookies(Json::objectValue);
  cookies["nimb_sid"] = "1234567";
  request.SetResponseCookies(cookies);
  // Changing the caller's value afterwards must not reach the descriptor.
  cookies["nimb_sid"] = "changed";
  EXPECT_EQ("1234567", request.json_answer_cookies()["nimb_sid"].asString());
  request.SetNeedSign(true);
  EXPECT_TRUE(request.NeedSign());
}

// The one place the request paths are written out: every other test uses the constants.
TEST(ServerApi, RequestPaths) {
  const struct {
    std::string path;
    const char* text;
  } cases[] = {
      {dv::kPathUserSignIn, "/v1/signin/password"},
      {dv::kPathUserIdCheck, "/p/auth/check"},
      {dv::kPathAccountSignIn, "/api/signin"},
      {dv::kPathVersions, "/versions"},
      {dv::kPathCurrentTime, "/api/sdk/currenttime"},
      {dv::kPathDocNew, "/api/v4/doc/sdk/new"},
      {dv::kPathDocOpen, "/api/v4/doc/sdk/open"},
      {dv::kPathDocSave, "/api/v4/doc/sdk/save"},
      {dv::kPathPersonalDocNew, "/api/v3/doc/new"},
      {dv::kPathPersonalDocOpen, "/api/v3/doc/open"},
      {dv::kPathPersonalDocSave, "/api/v3/doc/save"},
      {dv::kPathMBSubmit, "/api/v4/mb/submit"},
      {dv::kPathSignChallenge, "/api/xdja/sign_challenge"},
      {dv::PathOfflineDocs(-1), "/api/sdk/offline/docs?user_id=-1"},
      {dv::PathDocRightsList(31), "/doc/31/rights?offset=-1&limit=-1"},
      {dv::PathMyDocRight(-2), "/doc/-2/rights/me"},
      {dv::PathDocRights(9223372036854775807), "/doc/9223372036854775807/rights"},
      {dv::PathUserInfo(5), "/api/v4/users/5/info"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.path);
}

}  // namespace
