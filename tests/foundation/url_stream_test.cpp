#include "foundation/url_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvsecdoc/streams.h"
#include "fakes/fake_server.h"
#include "foundation/file_stream.h"
#include "platform/com_ptr.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::U16;

// Reads from the current position without rewinding, which the clone test needs in order to see
// just the tail.
std::string ReadAll(IStream* stream) {
  std::string out;
  char buffer[1000];
  for (;;) {
    ULONG got = 0;
    EXPECT_HR_OK(stream->Read(buffer, sizeof(buffer), &got));
    if (got == 0) return out;
    out.append(buffer, got);
  }
}

class UrlStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dvtest::UnsetProxyVariables();
    ASSERT_NE(0, server_.port());
  }
  HRESULT Open(const std::string& url, DWORD mode, ComPtr<IStream>* stream) {
    return CreateStreamOnFileOrUrl(U16(url).c_str(), mode, stream->Put());
  }

  dvtest::FakeServer server_;
};

TEST_F(UrlStreamTest, DownloadsIntoAReadOnlyStream) {
  // Five times the read buffer, so the body has to be collected over several reads.
  const std::string body(5000, 'b');
  server_.Answer("/doc.bin", {200, body, ""});
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open(server_.Url("/doc.bin"), STGM_READ, &stream));
  EXPECT_EQ(body, ReadAll(stream.Get()));
  STATSTG stat{};
  ASSERT_HR_OK(stream->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(body.size(), stat.cbSize.QuadPart);
  ULONG written = 9;
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, stream->Write("x", 1, &written));
  EXPECT_EQ(0u, written);
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, stream->SetSize(ULARGE_INTEGER{1}));
  ComPtr<IStream> clone;
  ASSERT_HR_OK(stream->Clone(clone.Put()));
  // The original stream stands at its end by now. The clone moves to three bytes before the end
  // and reads "bbb" from there.
  ASSERT_HR_OK(clone->Seek(LARGE_INTEGER{-3}, STREAM_SEEK_END, nullptr));
  EXPECT_EQ("bbb", ReadAll(clone.Get()));
}

TEST_F(UrlStreamTest, ABlankInThePathIsRetriedPercentEncoded) {
  // The table holds only the encoded target, so the stream can be filled by no other request.
  server_.Answer("/a%20b.bin", {200, "spaced", ""});
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open(server_.Url("/a b.bin"), STGM_READ | STGM_SHARE_DENY_NONE, &stream));
  EXPECT_EQ("spaced", ReadAll(stream.Get()));
  const std::vector<std::string> targets = server_.Targets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ("/a%20b.bin", targets.back());
  // Allows for the first, unencoded attempt either reaching the server or failing before it is
  // sent.
  EXPECT_LE(targets.size(), 2u);
}

struct FailureCase {
  const char* name;
  dvtest::HttpAnswer answer;
  HRESULT result;
};

// GoogleTest finds this through the argument's namespace and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UrlStreamFailureTest : public UrlStreamTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UrlStreamFailureTest, AnswersTheDownloadResult) {
  server_.Answer("/x", GetParam().answer);
  ComPtr<IStream> stream;
  // Calls the download directly, without the file attempt and the encoded retry that Open brings
  // in, so the result is that of one download.
  EXPECT_HR_EQ(GetParam().result, UrlOpenBlockingStream(nullptr, U16(server_.Url("/x")).c_str(),
                                                        stream.Put(), 0, nullptr));
  EXPECT_EQ(nullptr, stream.Get());
}

// Only 404 has a result of its own, and the other failures share one. Redirects that leave http,
// to a local file or to ftp, count as failed downloads. The names become part of the test names,
// so they must hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlStreamFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", {404, "gone", ""}, INET_E_OBJECT_NOT_FOUND},
        FailureCase{"ServerError", {500, "broken", ""}, INET_E_DOWNLOAD_FAILURE},
        FailureCase{"Forbidden", {403, "no", ""}, INET_E_DOWNLOAD_FAILURE},
        FailureCase{"RedirectToAFile", {302, "", "file:///etc/passwd"}, INET_E_DOWNLOAD_FAILURE},
        FailureCase{"RedirectToFtp", {301, "", "ftp://127.0.0.1/x"}, INET_E_DOWNLOAD_FAILURE}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(UrlStreamTest, FollowsAnHttpRedirect) {
  server_.Answer("/old", {302, "", server_.Url("/new")});
  server_.Answer("/new", {200, "moved here", ""});
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open(server_.Url("/old"), STGM_READ, &stream));
  EXPECT_EQ("moved here", ReadAll(stream.Get()));
}

TEST_F(UrlStreamTest, NotFoundIsTriedOnceMoreEncodedThenReported) {
  ComPtr<IStream> stream;
  EXPECT_HR_EQ(INET_E_OBJECT_NOT_FOUND, Open(server_.Url("/missing"), STGM_READ, &stream));
  // This path has nothing to encode, so both attempts send the same text. The second request
  // happens even though the first was answered with 404.
  EXPECT_EQ((std::vector<std::string>{"/missing", "/missing"}), server_.Targets());
}

TEST_F(UrlStreamTest, OnlyReadModesAndHttpTextsFallBackToADownload) {
  server_.Answer("/doc.bin", {200, "body", ""});
  ComPtr<IStream> stream;
  // The address is tried as a file name first. Where no download may follow, the result of that
  // attempt is what the caller gets.
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, Open(server_.Url("/doc.bin"), STGM_READWRITE, &stream));
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, Open(server_.Url("/doc.bin"), STGM_WRITE, &stream));
  EXPECT_HR_EQ(
      STG_E_FILENOTFOUND,
      Open("ftp://127.0.0.1:" + std::to_string(server_.port()) + "/doc.bin", STGM_READ, &stream));
  // The scheme alone, without the slashes and a host, does not count as an address.
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, Open("http:", STGM_READ, &stream));
  IStream* raw = nullptr;
  EXPECT_EQ(SDK_STREAM_FAILED, DVCreateStreamOnFile(U16(server_.Url("/doc.bin")).c_str(), &raw));
  EXPECT_EQ(nullptr, raw);
  // The server would have answered this target, so an empty record proves that no request was
  // sent, not merely that one failed.
  EXPECT_TRUE(server_.Targets().empty());
}

TEST_F(UrlStreamTest, UpperCaseSchemeIsAUrlToo) {
  server_.Answer("/doc.bin", {200, "body", ""});
  ComPtr<IStream> stream;
  ASSERT_HR_OK(
      Open("HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/doc.bin", STGM_READ, &stream));
  EXPECT_EQ("body", ReadAll(stream.Get()));
}

TEST(UrlOpenBlockingStreamTest, RefusesNullArguments) {
  ComPtr<IStream> stream;
  EXPECT_HR_EQ(E_INVALIDARG, UrlOpenBlockingStream(nullptr, nullptr, stream.Put(), 0, nullptr));
  // An empty address is refused just like a null one.
  EXPECT_HR_EQ(E_INVALIDARG, UrlOpenBlockingStream(nullptr, u"", stream.Put(), 0, nullptr));
  EXPECT_HR_EQ(E_INVALIDARG,
               UrlOpenBlockingStream(nullptr, u"http://127.0.0.1/", nullptr, 0, nullptr));
}

TEST(PercentEncodeUrlTest, KeepsUrlCharactersAndEncodesTheRest) {
  // The percent sign is kept, so text already encoded stays as it is, and a stray percent passes
  // through too. Other characters are encoded as their UTF-8 bytes: U+00E9 becomes C3 A9, and the
  // surrogate pair of U+1F600 is joined into the four bytes F0 9F 98 80.
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"http://h/a b", u"http://h/a%20b"},
      {u"http://h/a%20b", u"http://h/a%20b"},  // not encoded twice
      {u"AZaz09.-_~!$&'()*+,;=:/?#@%", u"AZaz09.-_~!$&'()*+,;=:/?#@%"},
      {u"\"<>[]\\^`{|}", u"%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
      {u"\u00e9", u"%C3%A9"},
      {u"\u6587\u6863", u"%E6%96%87%E6%A1%A3"},
      {u"\U0001F600", u"%F0%9F%98%80"},
      {u"\t\r\n", u"%09%0D%0A"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, PercentEncodeUrl(c.in));
  }
}

}  // namespace
