// Template files for the container writer and helpers that take a plain text through the
// document pipeline: a new handle, its plaintext, an export and a reopened handle.
#ifndef DVSECDOC_TESTS_DOCUMENT_PIPELINE_FIXTURE_H_
#define DVSECDOC_TESTS_DOCUMENT_PIPELINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "container/doc_medium.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container_test_util.h"
#include "document/document_pipeline.h"
#include "dvsecdoc/documents.h"
#include "dvsecdoc/server_client.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "support/documents.h"
#include "support/test_support.h"

namespace dvtest {

class PipelineTest : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_TRUE(PrepareTemplates(dir_.path())); }

  static void UseCryptType(int32_t type, int32_t mode = 0) {
    GetSDKConfig().crypt_type = type;
    GetSDKConfig().crypt_mode = mode;
  }

  // A handle of document type 0 that can be exported and opened again (it has a GUID and
  // an online ticket).
  static std::unique_ptr<DVSecurityDocument> NewHandle() {
    auto handle = std::make_unique<DVSecurityDocument>(0);
    EXPECT_EQ(0, handle->SetGUID(u"{11111111-2222-3333-4444-555555555555}"));
    EXPECT_EQ(0, handle->SetTicket(kOnlineTicketName, u"dGlja2V0"));
    return handle;
  }

  // A new handle whose content is `plain`, made by _CreateSecDocument; null when it fails.
  static std::unique_ptr<DVSecurityDocument> Create(const std::string& plain) {
    auto handle = NewHandle();
    dv::ComPtr<IStream> in = MemoryStream(plain);
    const SDKErrorCode code = _CreateSecDocument(handle.get(), in.Get());
    EXPECT_EQ(0, code);
    return code == 0 ? std::move(handle) : nullptr;
  }

  // The plaintext of the handle; "<code N>" when the plain export answers N.
  static std::string Plain(DVSecurityDocument* handle) {
    dv::ComPtr<IStream> out = MemoryStream();
    const SDKErrorCode code = _exportPlainDocumentToStream(handle, out.Get());
    return code == 0 ? StreamBytes(out.Get()) : "<code " + std::to_string(code) + ">";
  }

  // Exports the handle's plaintext with DVExportPlainDocumentToStream into a host stream of
  // 8,000 pattern bytes positioned at 100, and expects `plain` at offset 100, every other
  // host byte as it was (the stream grows only when the plaintext passes its end) and the
  // position just past the plaintext.
  static void ExpectPlainAtHostPosition(DVSecurityDocument* handle, const std::string& plain) {
    constexpr size_t kHostSize = 8000, kOffset = 100;
    StandInConnection connection;
    ASSERT_EQ(0, handle->SetServerConnect(&connection));
    const std::string host = PatternBytes(kHostSize, 99);
    dv::ComPtr<IStream> out = MemoryStream(host);
    LARGE_INTEGER move;
    move.QuadPart = kOffset;
    ASSERT_HR_OK(out->Seek(move, STREAM_SEEK_SET, nullptr));
    const SDKErrorCode code = DVExportPlainDocumentToStream(&connection, handle, out.Get());
    handle->SetServerConnect(nullptr);
    ASSERT_EQ(0, code);
    ULARGE_INTEGER position;
    ASSERT_HR_OK(out->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &position));
    EXPECT_EQ(kOffset + plain.size(), position.QuadPart);
    std::string expected = host;
    expected.replace(kOffset, plain.size(), plain);
    const std::string bytes = StreamBytes(out.Get());
    // Compared in parts, so that a failure names the part and does not print the streams.
    EXPECT_EQ(expected.size(), bytes.size());
    auto part = [&bytes](size_t at, size_t n) {
      return at <= bytes.size() ? bytes.substr(at, n) : std::string();
    };
    EXPECT_TRUE(part(0, kOffset) == host.substr(0, kOffset)) << "head overwritten";
    EXPECT_TRUE(part(kOffset, plain.size()) == plain) << "plaintext misplaced";
    EXPECT_TRUE(bytes == expected) << "tail changed";
  }

  // A handle read back from `medium`, given the document key the server would give.
  static std::unique_ptr<DVSecurityDocument> Reopen(DocMedium medium, const char16_t* key) {
    auto handle = std::make_unique<DVSecurityDocument>(-1);
    EXPECT_EQ(0, handle->Init(&medium));
    handle->SetSecretKey(key);
    return handle;
  }

  // Exports the handle to a file under `folder` and to a storage, reopens both and
  // expects `plain` back.
  static void ExpectRoundTrip(const std::string& folder, DVSecurityDocument* handle,
                              const std::string& plain) {
    const std::string file = folder + "/round-trip.doc";
    ASSERT_EQ(0, _exportDocument(handle, DocMedium::OfPath(Utf8ToWide(file))));
    EXPECT_EQ(plain, Plain(Reopen(DocMedium::OfPath(Utf8ToWide(file)), handle->SecretKey()).get()));
    MemoryContainer memory = NewMemoryContainer();
    ASSERT_EQ(0, _exportDocument(handle, DocMedium::OfStorage(memory.storage.Get())));
    EXPECT_EQ(plain,
              Plain(Reopen(DocMedium::OfStorage(memory.storage.Get()), handle->SecretKey()).get()));
  }
  void ExpectRoundTrip(DVSecurityDocument* handle, const std::string& plain) {
    ExpectRoundTrip(dir_.path(), handle, plain);
  }

  static std::string Meta(DVSecurityDocument* handle, const char16_t* name) {
    dv::ScopedBstr value;
    if (FAILED(handle->GetCore()->GetMetaAttribute(name, value.Put())) || !value.Get()) {
      return "<absent>";
    }
    return WideToUtf8(value.Str());
  }

  static std::string Text(const char16_t* text) {
    return text ? WideToUtf8(text) : std::string("<null>");
  }

 protected:
  TempDir dir_;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_DOCUMENT_PIPELINE_FIXTURE_H_
