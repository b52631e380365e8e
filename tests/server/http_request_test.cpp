#include "server/http_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "crypto/key_fixtures.h"
#include "fakes/fake_server.h"
#include "foundation/deployment_settings.h"
#include "foundation/system_info.h"
#include "support/test_support.h"

namespace {

using dvtest::FakeServer;
using dvtest::HttpAnswer;
using dvtest::RecordedRequest;

// The received header lines whose names are in `names`, in the order they arrived.
std::vector<std::string> LinesNamed(const RecordedRequest& request,
                                    const std::set<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& line : request.header_lines) {
    // The name is the text before the first colon, so "X-Empty:" matches "X-Empty". Matching is
    // case-sensitive, and a line with no colon is compared whole.
    if (names.count(line.substr(0, line.find(':')))) lines.push_back(line);
  }
  return lines;
}

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dvtest::UnsetProxyVariables();
    ASSERT_NE(0, server_.port());
  }
  // The only request the server received.
  RecordedRequest OnlyRequest() {
    std::vector<RecordedRequest> requests = server_.Requests();
    EXPECT_EQ(1u, requests.size());
    return requests.empty() ? RecordedRequest() : requests.front();
  }

  FakeServer server_;
};

TEST_F(HttpRequestTest, PostSendsTheCallersHeadersThenTheThreeFixedOnes) {
  server_.Answer("/api", {200, "{\"ok\":1}", ""});
  HttpRequest request;
  request.AddHeader("X-NIMB-Server-ID", "srv-1");
  request.AddHeader("Content-Type", "application/json");
  // libcurl reads a header with nothing after its colon as an order to leave it out, so blank
  // values need special handling to be sent. Both the empty and the whitespace-only value must
  // arrive as the name and colon alone.
  request.AddHeader("X-Empty", "");
  request.AddHeader("X-Blank", " \t");
  std::string answer;
  long status = 0;
  ASSERT_TRUE(request.Post(server_.Url("/api"), "{\"a\":\"b\"}", &answer, &status));
  EXPECT_EQ(200, status);
  EXPECT_EQ("{\"ok\":1}", answer);

  const RecordedRequest sent = OnlyRequest();
  EXPECT_EQ("POST", sent.method);
  EXPECT_EQ("{\"a\":\"b\"}", sent.body);
  // The fixed headers follow the caller's and do not replace them, so Content-Type is expected
  // twice, in this order.
  EXPECT_EQ((std::vector<std::string>{"X-NIMB-Server-ID:srv-1", "Content-Type:application/json",
                                      "X-Empty:", "X-Blank:", "Device-Type:4",
                                      "MAC-address:" + GetMacAddress(),
                                      "Content-Type:application/json;charset=UTF-8"}),
            LinesNamed(sent, {"X-NIMB-Server-ID", "Content-Type", "X-Empty", "X-Blank",
                              "Device-Type", "MAC-address"}));
  EXPECT_EQ(std::vector<std::string>{"gzip"}, sent.Values("Accept-Encoding"));
  EXPECT_TRUE(sent.Values("Cookie").empty());
}

TEST_F(HttpRequestTest, CookiesAreSentAsBuilt) {
  server_.Answer("/c", {200, "", ""});
  HttpRequest request;
  request.AddCookie("nimb_sid", "1234567");
  request.AddCookie("lang", "zh");
  // Each cookie ends with a semicolon, the last one too, and the header carries this text
  // unchanged.
  EXPECT_EQ("nimb_sid=1234567;lang=zh;", request.cookie_text());
  // Null for the answer and the status means that the caller wants neither.
  ASSERT_TRUE(request.Get(server_.Url("/c"), nullptr, nullptr));

  HttpRequest replaced;
  replaced.AddCookie("old", "1");
  // Drops the cookie added before, so "old" must not reach the server.
  replaced.SetCookie("a=b;");
  ASSERT_TRUE(replaced.Get(server_.Url("/c"), nullptr, nullptr));

  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(std::vector<std::string>{"nimb_sid=1234567;lang=zh;"}, requests[0].Values("Cookie"));
  EXPECT_EQ(std::vector<std::string>{"a=b;"}, requests[1].Values("Cookie"));
}

struct StatusCase {
  long status;
  bool success;
};

TEST_F(HttpRequestTest, AnyStatusIsACompletedTransferAndOnly200To300IsSuccess) {
  // 300 is the highest status that counts as success and 301 the first above it.
  const StatusCase cases[] = {{200, true},  {204, true},  {300, true},
                              {301, false}, {404, false}, {500, false}};
  for (const StatusCase& c : cases) {
    const std::string path = "/s" + std::to_string(c.status);
    // A redirect is answered, never followed.
    server_.Answer(path, {static_cast<int>(c.status), "x", server_.Url("/elsewhere")});
    HttpRequest request;
    long status = 0;
    // True even for 404 and 500: the result tells only whether an answer came back, and the status
    // must be judged separately.
    const bool ok = request.Post(server_.Url(path), "{}", nullptr, &status);
    EXPECT_TRUE(ok) << c.status;
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.success, IsHttpSuccess(ok, status)) << c.status;
  }
  for (const std::string& target : server_.Targets()) EXPECT_NE("/elsewhere", target);
}

TEST(IsHttpSuccessTest, HoldsFrom200To300WhenTheTransportSucceeded) {
  // Covers both edges of the range, a good status spoiled by a failed transfer, and the extremes
  // of long, where arithmetic on the status could overflow.
  const struct {
    bool ok;
    long status;
    bool success;
  } cases[] = {{true, 199, false}, {true, 200, true},       {true, 300, true},
               {true, 301, false}, {false, 200, false},     {true, 0, false},
               {true, -1, false},  {true, LONG_MIN, false}, {true, LONG_MAX, false}};
  for (const auto& c : cases) EXPECT_EQ(c.success, IsHttpSuccess(c.ok, c.status)) << c.status;
}

TEST_F(HttpRequestTest, CookiesSetByTheServerAreCollectedUnlessEmpty) {
  // Attributes such as Path and HttpOnly are not part of the value. The cookie with no value is
  // left out of the collected object but stays in the raw header text.
  server_.Answer("/login", {200,
                            "{}",
                            "",
                            {"Set-Cookie: nimb_sid=7654321; Path=/",
                             "Set-Cookie: empty=", "Set-Cookie: userid=2000000; HttpOnly"}});
  HttpRequest request;
  long status = 0;
  ASSERT_TRUE(request.Post(server_.Url("/login"), "{}", nullptr, &status));
  Json::Value expected(Json::objectValue);
  expected["nimb_sid"] = "7654321";
  expected["userid"] = "2000000";
  EXPECT_EQ(expected, request.answer_cookies());
  EXPECT_NE(std::string::npos, request.answer_headers().find("Set-Cookie: empty="));
}

TEST_F(HttpRequestTest, TheAnswerTextEndsAtTheFirstNul) {
  // The explicit length keeps the NUL and the two bytes after it; built from the literal alone,
  // the string would stop at "ab".
  const std::string body("ab\0cd", 5);
  server_.Answer("/nul", {200, body, ""});
  HttpRequest request;
  std::string answer = "stale";
  ASSERT_TRUE(request.Get(server_.Url("/nul"), &answer, nullptr));
  EXPECT_EQ("ab", answer);
  // The request itself keeps all five bytes, so only the text handed to the caller is cut.
  EXPECT_EQ(body, request.answer_body());
}

TEST_F(HttpRequestTest, AGzipAnswerIsDecoded) {
  // The 3000 repeated letters make sure that the compressed form is smaller, which is checked
  // below. Bytes passed on without decoding could then not equal the text.
  const std::string text = "{\"currtime\":1640995205,\"pad\":\"" + std::string(3000, 'z') + "\"}";
  int exit_status = 0;
  const std::string gzipped = dvtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import gzip,sys; sys.stdout.buffer.write(gzip.compress(sys.argv[1].encode()))", text},
      &exit_status);
  ASSERT_EQ(0, exit_status);
  ASSERT_LT(gzipped.size(), text.size());
  server_.Answer("/time", {200, gzipped, "", {"Content-Encoding: gzip"}});
  HttpRequest request;
  std::string answer;
  ASSERT_TRUE(request.Get(server_.Url("/time"), &answer, nullptr));
  EXPECT_EQ(text, answer);
}

TEST_F(HttpRequestTest, AnAnswerThatInflatesPastItsBoundAbortsTheTransfer) {
  int exit_status = 0;
  // 65 MiB of one letter, which shrinks to less than 1 MiB. A limit on the bytes received would
  // let it through; only one on the decoded bytes stops it.
  const std::string bomb = dvtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import gzip,sys; sys.stdout.buffer.write(gzip.compress(b'a' * (65 << 20)))"},
      &exit_status);
  ASSERT_EQ(0, exit_status);
  ASSERT_LT(bomb.size(), size_t{1} << 20);
  server_.Answer("/bomb", {200, bomb, "", {"Content-Encoding: gzip"}});
  HttpRequest request;
  std::string answer;
  EXPECT_FALSE(request.Get(server_.Url("/bomb"), &answer, nullptr));
  // The bound is 64 MiB, 1 MiB less than the full text, and no byte beyond it may be stored.
  EXPECT_LE(request.answer_body().size(), size_t{64} << 20);
  // Despite the failure the caller gets the part that was kept, so the return value has to be
  // checked before the answer is used.
  EXPECT_EQ(request.answer_body(), answer);
}

// One method number with the request it should produce. A null sent marks a number that must be
// refused.
struct MethodCase {
  int method;
  const char* sent;  // null: nothing is sent
  const char* body;  // what the server receives
};

TEST_F(HttpRequestTest, EachAccessMethodUsesItsTransport) {
  // Numbers 1 and 3 are given a body like the rest but must not send it, so 3 is a POST that
  // arrives empty. 5 and -1 lie just outside the accepted range of 0 to 4.
  const MethodCase cases[] = {
      {0, "POST", "{\"k\":0}"},   {1, "GET", ""},   {2, "PUT", "{\"k\":2}"}, {3, "POST", ""},
      {4, "DELETE", "{\"k\":4}"}, {5, nullptr, ""}, {-1, nullptr, ""}};
  server_.Answer("/m", {200, "done", ""});
  for (const MethodCase& c : cases) {
    // The server is shared by all rounds, so each one compares the number of requests with the
    // count before it.
    const size_t before = server_.Requests().size();
    HttpRequest request;
    std::string answer = "stale";
    long status = 77;
    const std::string body = "{\"k\":" + std::to_string(c.method) + "}";
    const bool ok =
        dv::SendByAccessMethod(&request, c.method, server_.Url("/m"), body, &answer, &status);
    const std::vector<RecordedRequest> requests = server_.Requests();
    if (!c.sent) {
      EXPECT_FALSE(ok) << c.method;
      // An unknown method clears both outputs, replacing the 77 and the "stale" set above, so old
      // values can't pass for an answer.
      EXPECT_EQ(0, status);
      EXPECT_EQ("", answer);
      EXPECT_EQ(before, requests.size()) << c.method;
      continue;
    }
    EXPECT_TRUE(ok) << c.method;
    EXPECT_EQ(200, status);
    EXPECT_EQ("done", answer);
    ASSERT_EQ(before + 1, requests.size()) << c.method;
    EXPECT_EQ(c.sent, requests.back().method);
    EXPECT_EQ(c.body, requests.back().body) << c.method;
    // Only the JSON POST names the machine; the others send a dash.
    const std::string mac = c.method == 0 ? GetMacAddress() : std::string("-");
    EXPECT_EQ((std::vector<std::string>{"Device-Type:4", "MAC-address:" + mac,
                                        "Content-Type:application/json;charset=UTF-8"}),
              LinesNamed(requests.back(), {"Device-Type", "MAC-address", "Content-Type"}))
        << c.method;
  }
}

TEST_F(HttpRequestTest, AFormWithoutFieldsPostsAnEmptyBody) {
  server_.Answer("/form", {200, "", ""});
  HttpRequest request;
  ASSERT_TRUE(request.PostForm(server_.Url("/form"), nullptr, nullptr));
  const RecordedRequest sent = OnlyRequest();
  EXPECT_EQ("POST", sent.method);
  // The empty body must be announced as zero bytes, not sent in chunks.
  EXPECT_EQ(std::vector<std::string>{"0"}, sent.Values("Content-Length"));
  EXPECT_TRUE(sent.Values("Transfer-Encoding").empty());
}

TEST_F(HttpRequestTest, FormFieldsArePostedAsPartsInOrder) {
  server_.Answer("/form", {200, "", ""});
  HttpRequest request;
  // The text has nine characters, and the count of 10 takes in the literal's closing NUL as well.
  // The line break and both NULs must arrive as data, so neither may end the part.
  request.AddFormField("first", std::string("one\r\n\0two", 10));
  request.AddFormField("second", "2");
  ASSERT_TRUE(request.PostForm(server_.Url("/form"), nullptr, nullptr));
  const std::string body = OnlyRequest().body;
  // The value has to follow the name after one blank line, with no further part header between
  // them.
  const size_t first = body.find("name=\"first\"\r\n\r\n" + std::string("one\r\n\0two", 10));
  const size_t second = body.find("name=\"second\"\r\n\r\n2\r\n");
  EXPECT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, second);
  EXPECT_LT(first, second);
}

TEST_F(HttpRequestTest, ABodyIsSentWholePastANul) {
  server_.Answer("/b", {200, "", ""});
  HttpRequest request;
  // Seven bytes with a NUL as the sixth. A length found by looking for the terminator would send
  // only five.
  const std::string body("{\"a\":\0}", 7);
  ASSERT_TRUE(request.CustomRequest("PUT", server_.Url("/b"), body, nullptr, nullptr));
  EXPECT_EQ(body, OnlyRequest().body);
}

TEST_F(HttpRequestTest, TextsThatWouldBreakTheRequestHeadSendNothing) {
  // The functions capture nothing, so they convert to plain function pointers and can sit in a
  // table.
  struct Build {
    const char* name;
    void (*apply)(HttpRequest*);
  };
  const Build cases[] = {
      {"HeaderValueWithCrLf", [](HttpRequest* r) { r->AddHeader("X-Id", "1\r\nX-Evil: 1"); }},
      {"HeaderNameWithLf", [](HttpRequest* r) { r->AddHeader("X-Id\nX-Evil", "1"); }},
      {"HeaderWithNul", [](HttpRequest* r) { r->AddHeader("X-Id", std::string("1\0", 2)); }},
      {"CookieWithCrLf", [](HttpRequest* r) { r->AddCookie("nimb_sid", "1\r\nX-Evil: 1"); }},
      {"FormNameWithCrLf", [](HttpRequest* r) { r->AddFormField("a\r\nX-Evil: 1", "v"); }},
  };
  server_.Answer("/x", {200, "", ""});
  for (const Build& c : cases) {
    HttpRequest request;
    // The add calls hand back nothing here; a bad text shows only as a failed send, so the request
    // has to remember it or check again.
    c.apply(&request);
    long status = 9;
    EXPECT_FALSE(request.PostForm(server_.Url("/x"), nullptr, &status)) << c.name;
    // The status keeps its starting 9: a request refused before sending leaves this output alone,
    // unlike a failed connection, which sets it to 0.
    EXPECT_EQ(9, status) << c.name;
  }
  HttpRequest custom;
  // The method name goes into the request line, so a line break in it would let the caller's text
  // end the line early.
  EXPECT_FALSE(
      custom.CustomRequest("PUT /y HTTP/1.1\r\n", server_.Url("/x"), "", nullptr, nullptr));
  // Cut at the NUL, the URL would name another resource.
  HttpRequest cut;
  EXPECT_FALSE(cut.Post(server_.Url("/x") + std::string("\0/y", 3), "{}", nullptr, nullptr));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpRequestTest, ARefusedOptionSendsNothing) {
  // libcurl refuses option texts longer than 8,000,000 bytes.
  const std::string huge(9000000, 'a');
  // When an option can't be set the whole request must fail. Carrying on without the cookie, for
  // example, would send a request that differs from the one asked for.
  HttpRequest long_url;
  EXPECT_FALSE(long_url.Get(server_.Url("/") + huge, nullptr, nullptr));
  HttpRequest long_cookie;
  long_cookie.SetCookie(huge);
  EXPECT_FALSE(long_cookie.Post(server_.Url("/x"), "{}", nullptr, nullptr));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpRequestTest, OnlyHttpAndHttpsAreSpoken) {
  dvtest::TempDir dir;
  // The file exists and is readable, so a client that accepted the file scheme would return its
  // text and not merely fail to find it.
  dvtest::WriteFile(dir.File("answer.json"), "{\"local\":1}");
  for (const std::string& url : {"file://" + dir.File("answer.json"),
                                 "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/x"}) {
    HttpRequest request;
    std::string answer;
    EXPECT_FALSE(request.Get(url, &answer, nullptr)) << url;
    EXPECT_EQ("", answer) << url;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A zero port lets the system choose a free one, which getsockname then reads back. If either
  // call fails the function returns 0, and the caller asserts against that.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

TEST(HttpRequestUnreachableTest, NoServerIsATransportFailure) {
  dvtest::UnsetProxyVariables();
  const int port = UnusedPort();
  ASSERT_NE(0, port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  HttpRequest get;
  std::string answer = "stale";
  long status = 99;
  EXPECT_FALSE(get.Get(url, &answer, &status));
  EXPECT_EQ("", answer);
  EXPECT_EQ(0, status);
  EXPECT_FALSE(IsHttpSuccess(false, status));
  HttpRequest post;
  EXPECT_FALSE(post.Post(url, "{}", nullptr, nullptr));
}

// Calls the libcurl callbacks directly. libcurl ends a transfer when a callback returns a number
// other than the bytes it offered, so the largest size_t serves as the refusal.
TEST(HttpRequestCallbackTest, CallbacksTakeWholeBuffersAndRefuseMissingData) {
  HttpRequest request;
  char data[] = "abc";
  EXPECT_EQ(3u, HttpRequest::WriteBody(data, 1, 3, &request));
  EXPECT_EQ(2u, HttpRequest::WriteHeader(data, 1, 2, &request));
  // An empty chunk is valid: the 0 returned equals the bytes offered and nothing is added.
  EXPECT_EQ(0u, HttpRequest::WriteBody(data, 1, 0, &request));
  EXPECT_EQ("abc", request.answer_body());
  EXPECT_EQ("ab", request.answer_headers());
  const size_t refused = static_cast<size_t>(-1);
  EXPECT_EQ(refused, HttpRequest::WriteBody(nullptr, 1, 3, &request));
  EXPECT_EQ(refused, HttpRequest::WriteBody(data, 1, 3, nullptr));
  EXPECT_EQ(refused, HttpRequest::WriteHeader(nullptr, 1, 3, &request));
  EXPECT_EQ(refused, HttpRequest::WriteHeader(data, 1, 3, nullptr));
  // SIZE_MAX times 2 wraps round to SIZE_MAX - 1, so the product must be checked before it is used
  // as a length.
  EXPECT_EQ(refused, HttpRequest::WriteBody(data, SIZE_MAX, 2, &request));
  EXPECT_EQ("abc", request.answer_body());

  // The answer headers are bounded at 1 MiB.
  HttpRequest headers;
  // One byte short of the bound. The next byte brings the total to exactly 1 MiB and is accepted,
  // the one after is refused, and the stored size stays at the bound.
  std::string line((size_t{1} << 20) - 1, 'h');
  EXPECT_EQ(line.size(), HttpRequest::WriteHeader(&line[0], 1, line.size(), &headers));
  EXPECT_EQ(1u, HttpRequest::WriteHeader(data, 1, 1, &headers));
  EXPECT_EQ(refused, HttpRequest::WriteHeader(data, 1, 1, &headers));
  EXPECT_EQ(size_t{1} << 20, headers.answer_headers().size());
}

// TLS against certificates made by the openssl command line, trusted through the
// deployment's CA bundle setting.
class HttpsRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { dvtest::UnsetProxyVariables(); }
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }

  // A self-signed certificate with the given subjectAltName; returns its file.
  std::string MakeCertificate(const std::string& name, const std::string& alt_name) {
    const std::string certificate = dir_.File(name + ".cert.pem");
    int status = 0;
    // Also writes the private key as name.key.pem in the same folder, where the tests pick it up
    // for the server. The -nodes option leaves it unencrypted, so no passphrase is needed to load
    // it.
    dvtest::RunCommand(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + alt_name,
         "-keyout", dir_.File(name + ".key.pem"), "-out", certificate},
        &status);
    EXPECT_EQ(0, status);
    return certificate;
  }
  // Has to run before the request that depends on it. The path goes into the JSON unescaped, so it
  // must not contain a quote or a backslash.
  void TrustBundle(const std::string& bundle) {
    dvtest::WriteFile(dir_.File("deployment.json"), "{\"server_ca_bundle\": \"" + bundle + "\"}");
    ReloadDeploymentSettingsFrom(dir_.File("deployment.json"));
  }

  dvtest::TempDir dir_;
};

TEST_F(HttpsRequestTest, ACertificateForTheHostIsAccepted) {
  // The URL uses the address, so the IP entry is what matches the host; "localhost" only names the
  // subject and the files.
  const std::string certificate = MakeCertificate("localhost", "IP:127.0.0.1");
  FakeServer server(certificate, dir_.File("localhost.key.pem"));
  ASSERT_NE(0, server.port());
  server.Answer("/v", {200, "secure", ""});
  TrustBundle(certificate);
  HttpRequest request;
  std::string answer;
  long status = 0;
  ASSERT_TRUE(request.Get(server.Url("/v"), &answer, &status));
  EXPECT_EQ("secure", answer);
  EXPECT_EQ(200, status);
}

TEST_F(HttpsRequestTest, ARelativeBundleNameIsTakenInTheLibrarysFolderNotTheWorkingFolder) {
  const std::string certificate = MakeCertificate("localhost", "IP:127.0.0.1");
  FakeServer server(certificate, dir_.File("localhost.key.pem"));
  ASSERT_NE(0, server.port());
  server.Answer("/v", {200, "secure", ""});
  // Enough "../" climb from the library's folder, however deep, to the root.
  std::string up;
  for (int i = 0; i < 64; ++i) up += "../";
  // Going up from the root stays at the root, so extra steps do no harm. Cutting the leading slash
  // turns a path like /tmp/a into ../../tmp/a, which is relative but reaches the same file.
  TrustBundle(up + certificate.substr(1));
  HttpRequest relative;
  EXPECT_TRUE(relative.Get(server.Url("/v"), nullptr, nullptr));

  // A bare name that only the working folder holds must not become the trust anchor.
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(nullptr, previous);
  // The working folder belongs to the whole process. The outcome is therefore stored first and
  // checked only after the old folder is restored.
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  TrustBundle("localhost.cert.pem");
  HttpRequest bare;
  const bool trusted = bare.Get(server.Url("/v"), nullptr, nullptr);
  EXPECT_EQ(0, chdir(previous));
  free(previous);
  EXPECT_FALSE(trusted);
  // Only the first request arrived; the second failed in the TLS handshake, before any HTTP was
  // sent.
  EXPECT_EQ(1u, server.Requests().size());
}

TEST_F(HttpsRequestTest, ACertificateForAnotherHostIsRefused) {
  // The certificate is in the trusted bundle and names only another host, so the refusal has to
  // come from the host name check.
  const std::string certificate = MakeCertificate("other.example", "DNS:other.example");
  FakeServer server(certificate, dir_.File("other.example.key.pem"));
  ASSERT_NE(0, server.port());
  server.Answer("/v", {200, "secure", ""});
  TrustBundle(certificate);
  HttpRequest request;
  EXPECT_FALSE(request.Get(server.Url("/v"), nullptr, nullptr));
  // Nothing recorded means that the connection was dropped before the request, with its headers
  // and cookies, was sent.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpsRequestTest, WithoutTheBundleTheSystemStoreDoesNotTrustTheServer) {
  const std::string certificate = MakeCertificate("localhost", "IP:127.0.0.1");
  FakeServer server(certificate, dir_.File("localhost.key.pem"));
  ASSERT_NE(0, server.port());
  server.Answer("/v", {200, "secure", ""});
  // The server and certificate match those of the accepted case and only the bundle setting
  // differs, so the refusal comes from missing trust, not from the name.
  TrustBundle("");
  HttpRequest request;
  EXPECT_FALSE(request.Post(server.Url("/v"), "{}", nullptr, nullptr));
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
