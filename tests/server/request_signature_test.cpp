#include "server/request_signature.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "crypto/key_fixtures.h"
#include "crypto/private_key_store.h"
#include "fakes/fake_server.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "support/random_fault.h"
#include "support/test_support.h"

namespace {

// 32 lowercase hexadecimal digits, "|", then `suffix`.
bool IsNonceThen(const std::string& text, const std::string& suffix) {
  // The size test comes first and makes text[32] a valid access. The 33 is 32 digits plus the bar,
  // so with the time 1640995205 the whole text has 43 characters.
  if (text.size() != 33 + suffix.size() || text[32] != '|') return false;
  for (size_t i = 0; i < 32; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) && (text[i] < 'a' || text[i] > 'f')) {
      return false;
    }
  }
  return text.compare(33, std::string::npos, suffix) == 0;
}

using Fields = HttpRequest::Fields;

// The lowercase hex digest `openssl dgst -<digest>` computes over `bytes`.
std::string OpensslDigest(const std::string& digest, const std::string& bytes) {
  dvtest::TempDir dir;
  dvtest::WriteFile(dir.File("in"), bytes);
  int status = 0;
  // With -r openssl prints the digest before the file name, so cutting at the first space leaves
  // the bare digits.
  const std::string out =
      dvtest::RunCommand({"openssl", "dgst", "-" + digest, "-r", dir.File("in")}, &status);
  EXPECT_EQ(0, status);
  return out.substr(0, out.find(' '));
}

// Python's RFC 1123 date of `seconds`, which has the signed Date's form.
std::string PythonHttpDate(int64_t seconds) {
  // usegmt makes Python end the date in GMT instead of a numeric offset; the cut at the newline
  // drops what print adds.
  int status = 0;
  const std::string out = dvtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import email.utils,sys; print(email.utils.formatdate(int(sys.argv[1]), usegmt=True))",
       std::to_string(seconds)},
      &status);
  EXPECT_EQ(0, status);
  return out.substr(0, out.find('\n'));
}

TEST(SignatureDateTest, FormatsTheUtcTime) {
  // Covers a time before the epoch, where -1 is the last second of 1969, and the leap day of 2000,
  // a century year divisible by 400. INT64_MAX lies beyond any year that can be written and gives
  // an empty text.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {1640995205, "Sat, 01 Jan 2022 00:00:05 GMT"},   {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},    {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"}, {INT64_MAX, ""}};
  for (const auto& c : cases) EXPECT_EQ(c.text, dv::FormatSignatureDate(c.seconds));
}

TEST(SignatureDateTest, MatchesPythonsHttpDate) {
  // These include the leap day of 2024, the last second a signed 32-bit time can hold, and the
  // last seconds of 2099 and of the first day.
  for (int64_t seconds : {int64_t{1640995205}, int64_t{1709164800}, int64_t{2147483647},
                          int64_t{4102444799}, int64_t{86399}}) {
    EXPECT_EQ(PythonHttpDate(seconds), dv::FormatSignatureDate(seconds)) << seconds;
  }
}

constexpr char kId[] = "AAECAwQFBgcICQoLDA0ODw==";
constexpr char kSecret[] = "000102030405060708090a0b0c0d0e0f10111213";

TEST(RequestSignatureTest, AppendsTheFourLinesAfterTheCallersWithOutsideDigests) {
  const char kDate[] = "Sat, 01 Jan 2022 00:00:05 GMT";
  for (const std::string& body : {std::string("{\"account\":\"a\",\"pwd\":\"b\"}"),
                                  std::string("{\"name\":\"\xE6\x96\x87\"}")}) {
    HttpRequest request;
    request.AddHeader("X-NIMB-Server-ID", "7");
    dv::AppendSignature(&request, kId, kSecret, body, kDate);
    // The signature is the SHA-1 of secret, hex MD5, content type and date, joined without
    // separators, so their order and exact text matter. The second body has a three-byte UTF-8
    // character, since the MD5 covers bytes.
    const std::string md5 = OpensslDigest("md5", body);
    const std::string signature =
        OpensslDigest("sha1", std::string(kSecret) + md5 + "application/json" + kDate);
    EXPECT_EQ((Fields{{"X-NIMB-Server-ID", "7"},
                      {"Date", kDate},
                      {"Content-Md5", md5},
                      {"Content-Type", "application/json"},
                      {"Authorization", std::string("NIMB-2:") + kId + ":" + signature}}),
              request.headers());
  }
}

TEST(RequestSignatureTest, AnEmptyBodyHasAnEmptyMd5) {
  const char kDate[] = "Thu, 01 Jan 1970 00:00:00 GMT";
  HttpRequest request;
  // An empty body gives an empty Content-Md5, not the MD5 of no bytes, and the signed text then
  // runs from the secret straight to the content type.
  dv::AppendSignature(&request, kId, kSecret, "", kDate);
  ASSERT_EQ(4u, request.headers().size());
  EXPECT_EQ(Fields::value_type("Content-Md5", ""), request.headers()[1]);
  EXPECT_EQ(std::string("NIMB-2:") + kId + ":" +
                OpensslDigest("sha1", std::string(kSecret) + "application/json" + kDate),
            request.headers()[3].second);
}

TEST(RequestSignatureTest, SignDatesTheRequestWithTheClock) {
  HttpRequest request;
  // The clock may tick during Sign, so the second before and the second after are both accepted.
  // Signing again with the date found makes the other headers comparable exactly.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  request.Sign(kId, kSecret, "{}");
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(4u, request.headers().size());
  const std::string date = request.headers()[0].second;
  EXPECT_TRUE(date == dv::FormatSignatureDate(before) || date == dv::FormatSignatureDate(after))
      << date;
  HttpRequest expected;
  dv::AppendSignature(&expected, kId, kSecret, "{}", date);
  EXPECT_EQ(expected.headers(), request.headers());
}

class SignedExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dvtest::UnsetProxyVariables();
    ASSERT_NE(0, server_.port());
    server_.Answer("/v1/signin/password", {200, "{}", ""});
  }
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }
  void UseSettings(const std::string& json) {
    dvtest::WriteFile(dir_.File("deployment.json"), json);
    ReloadDeploymentSettingsFrom(dir_.File("deployment.json"));
  }
  dvtest::RecordedRequest Send(HttpRequest* request, const std::string& body) {
    long status = 0;
    EXPECT_TRUE(request->Post(server_.Url("/v1/signin/password"), body, nullptr, &status));
    const std::vector<dvtest::RecordedRequest> requests = server_.Requests();
    return requests.empty() ? dvtest::RecordedRequest() : requests.back();
  }

  dvtest::TempDir dir_;
  dvtest::FakeServer server_;
};

TEST_F(SignedExchangeTest, ASignedRequestCarriesBothContentTypesAndAnEmptyMd5) {
  HttpRequest request;
  request.Sign(kId, kSecret, "");
  const dvtest::RecordedRequest sent = Send(&request, "");
  // The first value comes from signing and the second from Post. The signature covers the first,
  // so the server must not check it against the other.
  EXPECT_EQ((std::vector<std::string>{"application/json", "application/json;charset=UTF-8"}),
            sent.Values("Content-Type"));
  EXPECT_EQ(std::vector<std::string>{""}, sent.Values("Content-Md5"));
  ASSERT_EQ(1u, sent.Values("Date").size());
  EXPECT_EQ(
      std::string("NIMB-2:") + kId + ":" +
          OpensslDigest("sha1", std::string(kSecret) + "application/json" + sent.Values("Date")[0]),
      sent.Values("Authorization").at(0));
}

TEST_F(SignedExchangeTest, TheDeploymentKeyIsReadForEachRequest) {
  UseSettings(std::string("{\"access_key_id\":\"") + kId + "\",\"access_key_secret\":\"" + kSecret +
              "\"}");
  HttpRequest first;
  ASSERT_TRUE(dv::SignWithDeploymentKey(&first, "{\"a\":1}"));
  const dvtest::RecordedRequest sent = Send(&first, "{\"a\":1}");
  // The date is taken as received, and at(0) throws if the header is missing, which fails the test
  // instead of reading past the end.
  const std::string date = sent.Values("Date").at(0);
  EXPECT_EQ(std::vector<std::string>{OpensslDigest("md5", "{\"a\":1}")},
            sent.Values("Content-Md5"));
  EXPECT_EQ(std::string("NIMB-2:") + kId + ":" +
                OpensslDigest("sha1", std::string(kSecret) + OpensslDigest("md5", "{\"a\":1}") +
                                          "application/json" + date),
            sent.Values("Authorization").at(0));

  // Changing the settings between two requests must change the key without anything being rebuilt;
  // index 3 is Authorization.
  UseSettings("{\"access_key_id\":\"other\",\"access_key_secret\":\"s\"}");
  HttpRequest second;
  ASSERT_TRUE(dv::SignWithDeploymentKey(&second, ""));
  EXPECT_EQ(0u, second.headers()[3].second.find("NIMB-2:other:"));
}

TEST_F(SignedExchangeTest, WithoutAnAccessKeyTheRequestGoesUnsigned) {
  // Id and secret are needed together. With either one empty no header is added, and the request
  // can still be sent.
  for (const char* settings : {"{\"access_key_id\":\"\",\"access_key_secret\":\"\"}",
                               "{\"access_key_id\":\"id\",\"access_key_secret\":\"\"}",
                               "{\"access_key_id\":\"\",\"access_key_secret\":\"secret\"}", "{}"}) {
    UseSettings(settings);
    HttpRequest request;
    EXPECT_FALSE(dv::SignWithDeploymentKey(&request, "{}")) << settings;
    EXPECT_TRUE(request.headers().empty()) << settings;
  }
  // The shipped settings have empty credentials.
  ReloadDeploymentSettingsFrom(std::string());
  HttpRequest request;
  EXPECT_FALSE(dv::SignWithDeploymentKey(&request, "{}"));
  const dvtest::RecordedRequest sent = Send(&request, "{}");
  EXPECT_TRUE(sent.Values("Authorization").empty());
  EXPECT_TRUE(sent.Values("Date").empty());
}

class VerifyHeadersTest : public ::testing::Test {
 protected:
  // Loaded keys outlast a test, and one left behind would make the test without a key see headers.
  void TearDown() override { _ClearAllPrivateKeys(kKeyTypeRsa); }
};

TEST_F(VerifyHeadersTest, WithoutAnRsaKeyNothingIsAdded) {
  HttpRequest request;
  EXPECT_TRUE(request.AddVerifyHeaders(1640995205));
  EXPECT_TRUE(request.headers().empty());
}

TEST_F(VerifyHeadersTest, WithoutRandomBytesForTheNonceTheRequestFails) {
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(dvtest::KeyPath("rsa1024.pkcs1.pem")));
  dvtest::ScopedRandomFault fault(ENOSYS);
  HttpRequest request;
  EXPECT_FALSE(request.AddVerifyHeaders(1640995205));
  EXPECT_TRUE(request.headers().empty());
}

TEST_F(VerifyHeadersTest, ANonceAndTimeSignedByTheFirstKeyVerifyWithOpenssl) {
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(dvtest::KeyPath("rsa2048.pkcs8.pem")));
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(dvtest::KeyPath("rsa1024.pkcs8.pem")));
  for (int64_t time : {int64_t{1640995205}, int64_t{-5}, INT64_MIN}) {
    HttpRequest request;
    request.AddHeader("X-NIMB-Server-ID", "7");
    ASSERT_TRUE(request.AddVerifyHeaders(time));
    const Fields& headers = request.headers();
    ASSERT_EQ(3u, headers.size());
    EXPECT_EQ("VerifyContent", headers[1].first);
    EXPECT_EQ("VerifySign", headers[2].first);
    const std::string content = headers[1].second;
    EXPECT_TRUE(IsNonceThen(content, std::to_string(time))) << content;

    dvtest::TempDir dir;
    dvtest::WriteFile(dir.File("message"), HexEncode(content));
    dvtest::WriteFile(dir.File("signature"), Base64Decode(headers[2].second));
    int status = 0;
    dvtest::RunCommand(
        {"openssl", "dgst", "-sha1", "-verify", dvtest::KeyPath("rsa1024.public.pem"), "-signature",
         dir.File("signature"), dir.File("message")},
        &status);
    EXPECT_EQ(0, status) << "openssl does not verify the signature of " << content;
  }
}

TEST_F(VerifyHeadersTest, EachRequestGetsANewNonce) {
  ASSERT_HR_OK(_AddRsaPrivateKeyFile(dvtest::KeyPath("rsa1024.pkcs1.pem")));
  HttpRequest first, second;
  ASSERT_TRUE(first.AddVerifyHeaders(1640995205));
  ASSERT_TRUE(second.AddVerifyHeaders(1640995205));
  ASSERT_EQ(2u, first.headers().size());
  ASSERT_EQ(2u, second.headers().size());
  EXPECT_NE(first.headers()[0].second, second.headers()[0].second);
}

}  // namespace
