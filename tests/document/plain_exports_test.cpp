// The plain exports: the connection check, outward documents, output files that are only
// replaced by a whole export, and the offline road through a golden-key ticket made by
// Python's cryptography package for the test keys.
#include <gtest/gtest.h>

#include <string>

#include "crypto/key_fixtures.h"
#include "document_exports_fixture.h"
#include "dvsecdoc/keys.h"
#include "foundation/config.h"
#include "foundation/hashing.h"

namespace {

using dvtest::Document;
using dvtest::KeyPath;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::PythonGoldenTicket;
using dvtest::ReadFile;
using dvtest::StreamBytes;
using dvtest::U16;
using dvtest::WriteFile;

class PlainExports : public dvtest::RegisteredDocumentTest {
 protected:
  PlainExports() : RegisteredDocumentTest(PatternBytes(20000, 4)) {}

  SDKErrorCode ToFile(IDVServerConnect* connection, void* document, const std::string& name) {
    return DVExportPlainDocumentToFile(connection, document, Path(name).c_str());
  }

  // Gives the document a golden-key ticket whose parts are "KEYFILE=PLAINTEXT".
  void SetGoldenTicket(const std::vector<std::string>& parts) {
    const std::string ticket = Base64Encode(PythonGoldenTicket(parts));
    ASSERT_FALSE(ticket.empty());
    ASSERT_EQ(0, Handle(document_)->SetTicket(kGoldenKeyTicketName, U16(ticket).c_str()));
  }
};

TEST_F(PlainExports, OnlyTheDocumentsOwnConnectionExports) {
  EXPECT_EQ(plain_, PlainOf(&connection_, document_));
  EXPECT_EQ("<code 2>", PlainOf(&other_connection_, document_));
  EXPECT_EQ("<code 2>", PlainOf(nullptr, document_));
  dv::ComPtr<IStream> out = MemoryStream("before");
  EXPECT_EQ(2, DVExportPlainDocumentToStream(&connection_, nullptr, out.Get()));
  EXPECT_EQ(2, DVExportPlainDocumentToStream(&other_connection_, document_.get(), out.Get()));
  EXPECT_EQ("before", StreamBytes(out.Get()));

  // A document opened from its container has no connection until the server gives one.
  ASSERT_EQ(0, DVExportDocumentToFile(document_.get(), Path("c.docx").c_str()));
  void* opened = nullptr;
  ASSERT_EQ(0, DVOpenDocumentOfFile(Path("c.docx").c_str(), &opened));
  Document reopened(opened);
  EXPECT_EQ("<code 2>", PlainOf(&connection_, reopened));
}

TEST_F(PlainExports, NullOutputOnlyTellsWhetherTheDocumentDecrypts) {
  const auto before = FolderNames();
  EXPECT_EQ(0, DVExportPlainDocumentToStream(&connection_, document_.get(), nullptr));
  EXPECT_EQ(before, FolderNames());
  ASSERT_EQ(0, Handle(document_)->SetSecretKey(u"ffffffffffffffffffffffffffffffff"));
  EXPECT_NE(0, DVExportPlainDocumentToStream(&connection_, document_.get(), nullptr));
}

TEST_F(PlainExports, WrongKeyLeavesTheOutputAlone) {
  ASSERT_EQ(0, Handle(document_)->SetSecretKey(u"ffffffffffffffffffffffffffffffff"));
  dv::ComPtr<IStream> out = MemoryStream("before");
  EXPECT_NE(0, DVExportPlainDocumentToStream(&connection_, document_.get(), out.Get()));
  EXPECT_EQ("before", StreamBytes(out.Get()));
  WriteFile(dir_.File("kept.txt"), "host's earlier file");
  EXPECT_NE(0, ToFile(&connection_, document_.get(), "kept.txt"));
  EXPECT_EQ("host's earlier file", ReadFile(dir_.File("kept.txt")));
  EXPECT_NE(0, ToFile(&connection_, document_.get(), "new.txt"));
  EXPECT_EQ((std::vector<std::string>{"kept.txt", "templates"}), FolderNames());
}

TEST_F(PlainExports, OutwardDocumentsNeverGiveTheirPlainText) {
  for (const dvtest::SampleSpec& spec : dvtest::StandardSamples()) {
    if (!spec.with_outward) continue;
    Document outward(dvtest::MakeHandle(spec).release());
    ASSERT_TRUE(outward);
    ASSERT_EQ(0, Handle(outward)->SetServerConnect(&connection_));
    EXPECT_EQ("<code 1006>", PlainOf(&connection_, outward));
    EXPECT_EQ("<code 1006>", PlainOf(&other_connection_, outward));
    EXPECT_EQ("<code 1006>", PlainOf(nullptr, outward));
    EXPECT_EQ(1006, ToFile(nullptr, outward.get(), "outward.txt"));
    EXPECT_EQ(1006, DVExportPlainDocumentToStream(&connection_, outward.get(), nullptr));
  }
}

TEST_F(PlainExports, FileExportWritesTheWholeContentOrNothing) {
  WriteFile(dir_.File("out.txt"), std::string(50000, 'z'));  // longer than the content
  ASSERT_EQ(0, ToFile(&connection_, document_.get(), "out.txt"));
  EXPECT_EQ(plain_, ReadFile(dir_.File("out.txt")));

  WriteFile(dir_.File("kept.txt"), "host's earlier file");
  EXPECT_EQ(2, ToFile(&connection_, nullptr, "kept.txt"));
  EXPECT_EQ(2, ToFile(&other_connection_, document_.get(), "kept.txt"));
  EXPECT_EQ("host's earlier file", ReadFile(dir_.File("kept.txt")));
  EXPECT_EQ(2, ToFile(&connection_, nullptr, "absent.txt"));
  EXPECT_EQ(2, DVExportPlainDocumentToFile(&connection_, document_.get(), nullptr));
  EXPECT_EQ(2000, ToFile(&connection_, document_.get(), "no-such-folder/out.txt"));
  std::filesystem::create_directory(dir_.File("folder"));
  EXPECT_EQ(2000, ToFile(&connection_, document_.get(), "folder"));
  EXPECT_EQ((std::vector<std::string>{"folder", "kept.txt", "out.txt", "templates"}),
            FolderNames());
}

// The plaintext goes straight into the staged file, for every crypt type, and content that
// breaks off half way leaves neither part of it at the destination nor anything beside it.
TEST_F(PlainExports, FileExportOfEveryTypeIsWholeOrLeavesTheDestination) {
  for (int32_t type : {0, 2, 4, 5}) {
    SCOPED_TRACE(type);
    GetSDKConfig().crypt_type = type;
    GetSDKConfig().crypt_mode = 1;
    Document document = CreateOfStream(plain_);
    ASSERT_TRUE(document);
    Register(document, &connection_);
    ASSERT_EQ(0, ToFile(&connection_, document.get(), "whole.txt"));
    EXPECT_EQ(plain_, ReadFile(dir_.File("whole.txt")));

    dv::ComPtr<IStream> cipher, info;
    ASSERT_EQ(0, Handle(document)->GetCipherStream(cipher.Put(), info.Put()));
    const std::string bytes = StreamBytes(cipher.Get());
    dv::ComPtr<IStream> cut = MemoryStream(bytes.substr(0, bytes.size() / 2 + 3));
    ASSERT_EQ(0, Handle(document)->SetCipherStream(cut.Get(), info.Get()));
    WriteFile(dir_.File("kept.txt"), "host's earlier file");
    EXPECT_EQ(1, ToFile(&connection_, document.get(), "kept.txt"));
    EXPECT_EQ("host's earlier file", ReadFile(dir_.File("kept.txt")));
    EXPECT_EQ(1, ToFile(&connection_, document.get(), "never.txt"));
    EXPECT_EQ((std::vector<std::string>{"kept.txt", "templates", "whole.txt"}), FolderNames());
  }
}

TEST_F(PlainExports, GoldenKeyArgumentsAndMissingTicket) {
  EXPECT_EQ(2, DVExportPlainDocumentToFileFromGoldenkey(nullptr, Path("g.txt").c_str()));
  EXPECT_EQ(2, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), nullptr));
  EXPECT_EQ(7001, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), Path("g.txt").c_str()));
  EXPECT_EQ((std::vector<std::string>{"templates"}), FolderNames());
}

TEST_F(PlainExports, GoldenKeyOpensWithTheLoadedKeys) {
  const std::string key = Text(Handle(document_)->SecretKey());
  // The key in two parts, for two keys, ordered by modulus as the server orders them.
  SetGoldenTicket({KeyPath("rsa1024.pkcs8.pem") + "=" + key.substr(0, 10),
                   KeyPath("rsa2048.pkcs1.pem") + "=" + key.substr(10)});
  ASSERT_EQ(0, Handle(document_)->SetSecretKey(nullptr));  // as a document opened offline
  ASSERT_EQ(0, Handle(document_)->SetServerConnect(nullptr));

  EXPECT_EQ(1003, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), Path("g.txt").c_str()));
  ASSERT_EQ(0, DVAddRsaPrivateKey(U16(KeyPath("rsa2048.pkcs8.pem")).c_str()));
  EXPECT_EQ(1003, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), Path("g.txt").c_str()));
  ASSERT_EQ(0, DVAddRsaPrivateKey(U16(KeyPath("rsa1024.pkcs1.pem")).c_str()));
  EXPECT_EQ((std::vector<std::string>{"templates"}), FolderNames());

  ASSERT_EQ(0, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), Path("g.txt").c_str()));
  EXPECT_EQ(plain_, ReadFile(dir_.File("g.txt")));
  EXPECT_EQ(key, Text(Handle(document_)->SecretKey()));
  EXPECT_EQ(2000, DVExportPlainDocumentToFileFromGoldenkey(document_.get(),
                                                           Path("no-such-folder/g.txt").c_str()));
  DVClearAllRsaPrivateKey();
}

TEST_F(PlainExports, GoldenTicketForOtherKeysOrAnotherDocument) {
  DVAddRsaPrivateKey(U16(KeyPath("rsa1024.pkcs8.pem")).c_str());
  // Made for another key of the same count.
  SetGoldenTicket({KeyPath("rsa3072.pkcs8.pem") + "=0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(1003, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), Path("g.txt").c_str()));
  // Not Base64 of a ticket at all.
  ASSERT_EQ(0, Handle(document_)->SetTicket(kGoldenKeyTicketName, u"@@not a ticket@@"));
  EXPECT_EQ(1003, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), Path("g.txt").c_str()));
  // Opens, but holds another document's key: the decryption fails and no file is written.
  WriteFile(dir_.File("g.txt"), "earlier");
  SetGoldenTicket({KeyPath("rsa1024.pkcs8.pem") + "=ffffffffffffffffffffffffffffffff"});
  EXPECT_NE(0, DVExportPlainDocumentToFileFromGoldenkey(document_.get(), Path("g.txt").c_str()));
  EXPECT_EQ("earlier", ReadFile(dir_.File("g.txt")));
  EXPECT_EQ((std::vector<std::string>{"g.txt", "templates"}), FolderNames());
  DVClearAllRsaPrivateKey();
}

}  // namespace
