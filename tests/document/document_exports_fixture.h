// Documents made and opened through the exports, closed by RAII, and a stand-in for the
// server connection that registration would bind to a document.
#ifndef DVSECDOC_TESTS_DOCUMENT_DOCUMENT_EXPORTS_FIXTURE_H_
#define DVSECDOC_TESTS_DOCUMENT_DOCUMENT_EXPORTS_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "container/security_document_handle.h"
#include "dvsecdoc/documents.h"
#include "dvsecdoc/server_client.h"
#include "pipeline_fixture.h"
#include "support/documents.h"

namespace dvtest {

// A pointer value no export may write: outs start with it and tests expect it back.
inline void* Untouched() { return reinterpret_cast<void*>(0x5a5a); }

class DocumentExportsTest : public PipelineTest {
 protected:
  static DVSecurityDocument* Handle(const Document& document) {
    return static_cast<DVSecurityDocument*>(document.get());
  }

  // A document made by DVCreateDocumentOfStream; null (and a failed expectation) on failure.
  static Document CreateOfStream(const std::string& plain, const char16_t* name = u"a.docx",
                                 int32_t type = -1) {
    dv::ComPtr<IStream> in = MemoryStream(plain);
    void* made = nullptr;
    EXPECT_EQ(0, DVCreateDocumentOfStream(in.Get(), name, type, &made));
    return Document(made);
  }

  // What registration with the server gives a document: a GUID, an online ticket, a DocID
  // and the connection that holds its key.
  static void Register(const Document& document, IDVServerConnect* connection) {
    ASSERT_EQ(0, Handle(document)->SetGUID(u"{0F0F0F0F-1111-2222-3333-444444444444}"));
    ASSERT_EQ(0, Handle(document)->SetTicket(kOnlineTicketName, u"b25saW5l"));
    ASSERT_EQ(0, Handle(document)->SetDocID(4242));
    ASSERT_EQ(0, Handle(document)->SetServerConnect(connection));
  }

  // What opening on line gives a document: the key and the connection.
  static void GiveKey(const Document& document, const char16_t* key, IDVServerConnect* connection) {
    ASSERT_EQ(0, Handle(document)->SetSecretKey(key));
    ASSERT_EQ(0, Handle(document)->SetServerConnect(connection));
  }

  // The plain content through DVExportPlainDocumentToStream; "<code N>" when it answers N.
  static std::string PlainOf(IDVServerConnect* connection, const Document& document) {
    dv::ComPtr<IStream> out = MemoryStream();
    const SDKErrorCode code = DVExportPlainDocumentToStream(connection, document.get(), out.Get());
    return code == 0 ? StreamBytes(out.Get()) : "<code " + std::to_string(code) + ">";
  }

  // The names in the test's folder, to show that nothing was left behind.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::u16string Path(const std::string& name) const { return U16(dir_.File(name)); }

  StandInConnection connection_;
  StandInConnection other_connection_;
};

// A document made of `plain` through the exports and registered with connection_.
class RegisteredDocumentTest : public DocumentExportsTest {
 protected:
  explicit RegisteredDocumentTest(std::string plain) : plain_(std::move(plain)) {}
  void SetUp() override {
    DocumentExportsTest::SetUp();
    document_ = CreateOfStream(plain_);
    ASSERT_TRUE(document_);
    Register(document_, &connection_);
  }

  const std::string plain_;
  Document document_;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_DOCUMENT_DOCUMENT_EXPORTS_FIXTURE_H_
