// The exports that make, open, check, write and close documents and read their properties:
// argument checks, round trips through a file, a stream and a storage, and non-protected
// and damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "container/doc_types.h"
#include "container/storage_helpers.h"
#include "crypto/key_fixtures.h"
#include "document_exports_fixture.h"
#include "dvsecdoc/memory.h"
#include "fakes/fault_stream.h"
#include "foundation/conversions.h"
#include "foundation/text_utils.h"
#include "platform/cfb/storage_api.h"

namespace {

using dvtest::Document;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::ReadFile;
using dvtest::StreamBytes;
using dvtest::U16;
using dvtest::Untouched;
using dvtest::WriteFile;

// Takes documents through the exports from creation to container and back to the plain bytes, and
// checks the code for each kind of refusal. The exports pass documents as void pointers: Document
// closes them, and Handle reaches inside to set what a server would supply. The usual order is
// create, Register, export, open, GiveKey, then export the plain content; without the ticket from
// Register a container is written but does not open. Outs start from a marker or a odd value, so a
// failing call that writes to them is noticed.
class DocumentExports : public dvtest::DocumentExportsTest {
 protected:
  // A registered document of `plain` written to the file `name`; its key in *key.
  void WriteContainer(const std::string& plain, const std::string& name, std::u16string* key) {
    // The caller gets a copy of the key, since `made` closes the document on return. An ASSERT
    // that fails here leaves only this helper and the calling test goes on.
    Document made = CreateOfStream(plain);
    ASSERT_TRUE(made);
    Register(made, &connection_);
    *key = Handle(made)->SecretKey();
    ASSERT_EQ(0, DVExportDocumentToFile(made.get(), Path(name).c_str()));
  }

  // DVOpenDocumentOfFile's code; the out must stay untouched on failure.
  SDKErrorCode OpenFails(const std::string& name) {
    void* out = Untouched();
    const SDKErrorCode code = DVOpenDocumentOfFile(Path(name).c_str(), &out);
    EXPECT_EQ(Untouched(), out) << name;
    // Reached only when an open that should fail produced a document; no Document owns it, so it
    // is closed by hand.
    if (out != Untouched()) DVCloseDocument(out);
    return code;
  }
};

TEST_F(DocumentExports, NullArgumentsGiveTwoAndTouchNothing) {
  dv::ComPtr<IStream> stream = MemoryStream("plain");
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  Document document = CreateOfStream("x");
  ASSERT_TRUE(document);
  void* out = Untouched();
  const std::u16string path = Path("a.docx");
  // The file really exists, so the 2 for a null out cannot come from a missing file.
  WriteFile(dir_.File("a.docx"), "plain");
  EXPECT_EQ(2, DVCreateDocumentOfFile(nullptr, &out));
  EXPECT_EQ(2, DVCreateDocumentOfFile(path.c_str(), nullptr));
  EXPECT_EQ(2, DVCreateDocumentOfFileEx(nullptr, 0, &out));
  EXPECT_EQ(2, DVCreateDocumentOfFileEx(path.c_str(), 0, nullptr));
  EXPECT_EQ(2, DVCreateDocumentOfStream(nullptr, u"a.docx", 0, &out));
  EXPECT_EQ(2, DVCreateDocumentOfStream(stream.Get(), u"a.docx", 0, nullptr));
  EXPECT_EQ(2, DVOpenDocumentOfFile(nullptr, &out));
  EXPECT_EQ(2, DVOpenDocumentOfFile(path.c_str(), nullptr));
  EXPECT_EQ(2, DVOpenDocumentOfStream(nullptr, &out));
  EXPECT_EQ(2, DVOpenDocumentOfStream(stream.Get(), nullptr));
  EXPECT_EQ(Untouched(), out);
  EXPECT_EQ(2, DVCloseDocument(nullptr));
  EXPECT_EQ(2, DVExportDocumentToFile(nullptr, path.c_str()));
  EXPECT_EQ(2, DVExportDocumentToFile(document.get(), nullptr));
  EXPECT_EQ(2, DVExportDocumentToStorage(nullptr, memory.storage.Get()));
  EXPECT_EQ(2, DVExportDocumentToStorage(document.get(), nullptr));
  // The same path was also the target of an export with a null document, which must not have
  // touched it.
  EXPECT_EQ("plain", ReadFile(dir_.File("a.docx")));

  // Each getter is tried with a null document and with a null out; the starting values must still
  // be there afterwards.
  int64_t id = 7;
  char16_t* guid = nullptr;
  int32_t type = 7;
  EXPECT_EQ(2, DVGetDocumentDocID(nullptr, &id));
  EXPECT_EQ(2, DVGetDocumentDocID(document.get(), nullptr));
  EXPECT_EQ(2, DVGetDocumentGUID(nullptr, &guid));
  EXPECT_EQ(2, DVGetDocumentGUID(document.get(), nullptr));
  EXPECT_EQ(2, DVGetSecurityDocumentType(nullptr, &type));
  EXPECT_EQ(2, DVGetSecurityDocumentType(document.get(), nullptr));
  EXPECT_EQ(7, id);
  EXPECT_EQ(nullptr, guid);
  EXPECT_EQ(7, type);
  EXPECT_EQ(2, DVSetTemplateDiretory(nullptr));
  // The checks answer that nothing opens as a compound file.
  EXPECT_EQ(2000, DVCheckSecurityDocumentCompatible(nullptr, -1));
  EXPECT_EQ(2000, DVCheckSecurityDocumentCompatibleOfStream(nullptr, -1));
}

TEST_F(DocumentExports, CreateOfFileTakesTheKindFromTheSuffixOrTheCaller) {
  WriteFile(dir_.File("notes.txt"), "plain text");
  WriteFile(dir_.File("sheet.xlsx"), "cells");
  void* out = Untouched();
  EXPECT_EQ(2, DVCreateDocumentOfFile(Path("notes.txt").c_str(), &out));
  // -1 leaves the kind to the suffix, and .txt stands for none, so this fails just like the call
  // without a kind.
  EXPECT_EQ(2, DVCreateDocumentOfFileEx(Path("notes.txt").c_str(), -1, &out));
  EXPECT_EQ(2, DVCreateDocumentOfFileEx(Path("notes.txt").c_str(), 99, &out));  // no such kind
  EXPECT_EQ(Untouched(), out);
  // The suffix is fine here, so the call gets as far as opening the file and answers 1 instead of
  // 2.
  EXPECT_EQ(1, DVCreateDocumentOfFile(Path("missing.docx").c_str(), &out));  // cannot be opened
  EXPECT_EQ(Untouched(), out);

  // An explicit kind wins over the suffix: 0 turns the same .txt file into a document of kind 0.
  ASSERT_EQ(0, DVCreateDocumentOfFileEx(Path("notes.txt").c_str(), 0, &out));
  // Ownership moves to `text`, which leaves `out` free for the next call.
  Document text(out);
  int32_t type = -2;
  ASSERT_EQ(0, DVGetSecurityDocumentType(text.get(), &type));
  EXPECT_EQ(0, type);
  EXPECT_EQ("notes.txt", Text(Handle(text)->SourceName()));
  ASSERT_EQ(0, DVCreateDocumentOfFile(Path("sheet.xlsx").c_str(), &out));
  Document sheet(out);
  ASSERT_EQ(0, DVGetSecurityDocumentType(sheet.get(), &type));
  EXPECT_EQ(1, type);
  EXPECT_EQ("sheet.xlsx", Text(Handle(sheet)->SourceName()));
  // A new document has only a source name; DocName is filled when a container is opened from a
  // file.
  EXPECT_EQ(nullptr, Handle(sheet)->DocName());
}

TEST_F(DocumentExports, CreateOfStreamNamesAndTypes) {
  // With type -1 the kind comes from the name's suffix, and the source name is what follows the
  // last slash or backslash: "C:\docs\paper.pdf" gives kind 3 and "paper.pdf". A null name works
  // only with an explicit type. For rows with code 2 the kind and source are not compared.
  const struct {
    const char16_t* name;
    int32_t type;
    int32_t code;
    int32_t kind;
    const char* source;
  } cases[] = {
      {u"/home/u/report.pptx", -1, 0, 2, "report.pptx"},
      {u"C:\\docs\\paper.pdf", -1, 0, 3, "paper.pdf"},
      {u"mine.udoc", -1, 0, dvtest::kCustomType, "mine.udoc"},
      {nullptr, 1, 0, 1, "<null>"},
      {nullptr, -1, 2, 0, ""},
      {u"noext", -1, 2, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    dv::ComPtr<IStream> in = MemoryStream("content");
    void* out = Untouched();
    ASSERT_EQ(c.code, DVCreateDocumentOfStream(in.Get(), c.name, c.type, &out));
    if (c.code != 0) {
      EXPECT_EQ(Untouched(), out);
      continue;
    }
    Document made(out);
    EXPECT_EQ(c.kind, Handle(made)->Type());
    EXPECT_EQ(c.source, Text(Handle(made)->SourceName()));
  }
}

TEST_F(DocumentExports, NewDocumentHasNoIdentityYet) {
  Document made = CreateOfStream("fresh");
  ASSERT_TRUE(made);
  int64_t id = 5;
  // A missing DocID is an error and leaves the out alone, whereas a missing GUID is a success with
  // an empty string.
  EXPECT_EQ(1005, DVGetDocumentDocID(made.get(), &id));
  EXPECT_EQ(5, id);
  char16_t* guid = nullptr;
  ASSERT_EQ(0, DVGetDocumentGUID(made.get(), &guid));
  ASSERT_NE(nullptr, guid);
  EXPECT_EQ(u"", std::u16string(guid));
  // The caller owns the returned string, even an empty one, and gives it back with DVFreeWchar.
  DVFreeWchar(guid);

  Register(made, &connection_);
  ASSERT_EQ(0, DVGetDocumentDocID(made.get(), &id));
  EXPECT_EQ(4242, id);
  ASSERT_EQ(0, DVGetDocumentGUID(made.get(), &guid));
  EXPECT_EQ(u"{0F0F0F0F-1111-2222-3333-444444444444}", std::u16string(guid));
  DVFreeWchar(guid);
}

TEST_F(DocumentExports, ProtectedContentIsNotProtectedAgain) {
  std::u16string key;
  WriteContainer("inner", "inner.docx", &key);
  // The name is an ordinary .docx, so the refusal with 4 comes from the bytes. The file variant
  // below shows the same for a copy under another name.
  dv::ComPtr<IStream> in = MemoryStream(ReadFile(dir_.File("inner.docx")));
  void* out = Untouched();
  EXPECT_EQ(4, DVCreateDocumentOfStream(in.Get(), u"inner.docx", -1, &out));
  EXPECT_EQ(Untouched(), out);
  WriteFile(dir_.File("again.docx"), ReadFile(dir_.File("inner.docx")));
  EXPECT_EQ(4, DVCreateDocumentOfFile(Path("again.docx").c_str(), &out));
  EXPECT_EQ(Untouched(), out);
}

TEST_F(DocumentExports, FileRoundTrip) {
  const std::string plain = PatternBytes(70000, 5);
  WriteFile(dir_.File("plain.docx"), plain);
  void* out = nullptr;
  ASSERT_EQ(0, DVCreateDocumentOfFile(Path("plain.docx").c_str(), &out));
  Document made(out);
  Register(made, &connection_);
  ASSERT_EQ(0, DVExportDocumentToFile(made.get(), Path("secured.docx").c_str()));
  // -1 accepts a container of whatever kind; 0 asks for the document's own kind.
  EXPECT_EQ(0, DVCheckSecurityDocumentCompatible(Path("secured.docx").c_str(), -1));
  EXPECT_EQ(0, DVCheckSecurityDocumentCompatible(Path("secured.docx").c_str(), 0));
  // The office kinds share their content stream; PDF has one of its own.
  EXPECT_EQ(1004, DVCheckSecurityDocumentCompatible(Path("secured.docx").c_str(), 3));
  // olefile sees the cipher stream as the content stream of a compound file.
  dv::ComPtr<IStream> cipher;
  // The info stream is not needed here, and a null out for it is accepted.
  ASSERT_EQ(0, Handle(made)->GetCipherStream(cipher.Put(), nullptr));
  int status = -1;
  // An independent reader must find the content stream with exactly the cipher's length, which
  // shows that it was stored whole and without padding.
  EXPECT_EQ(std::to_string(StreamGetSize(cipher.Get())) + " True\n",
            dvtest::RunCommand({"/usr/bin/python3", "-c",
                                "import olefile, sys\n"
                                "o = olefile.OleFileIO(sys.argv[1])\n"
                                "print(o.get_size('NimbContent'), o.exists('NimbTransform'))",
                                dir_.File("secured.docx")},
                               &status));
  EXPECT_EQ(0, status);

  ASSERT_EQ(0, DVOpenDocumentOfFile(Path("secured.docx").c_str(), &out));
  Document opened(out);
  // The name comes from the path opened, not from "plain.docx", the file the document was made of.
  EXPECT_EQ("secured.docx", Text(Handle(opened)->DocName()));
  EXPECT_EQ("{0F0F0F0F-1111-2222-3333-444444444444}", Text(Handle(opened)->GUID()));
  EXPECT_EQ("b25saW5l", Text(Handle(opened)->Ticket(kOnlineTicketName)));
  int32_t type = -2;
  ASSERT_EQ(0, DVGetSecurityDocumentType(opened.get(), &type));
  EXPECT_EQ(0, type);
  // The key is taken from the document still open in this test, playing the part of the server.
  // The export below passes the same connection that is bound here.
  GiveKey(opened, Handle(made)->SecretKey(), &connection_);
  ASSERT_EQ(0, DVExportPlainDocumentToFile(&connection_, opened.get(), Path("back.docx").c_str()));
  EXPECT_EQ(plain, ReadFile(dir_.File("back.docx")));
}

TEST_F(DocumentExports, StreamAndStorageRoundTrip) {
  const std::string plain = PatternBytes(3000, 9);
  Document made = CreateOfStream(plain, u"book.xls");
  ASSERT_TRUE(made);
  Register(made, &connection_);
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  ASSERT_EQ(0, DVExportDocumentToStorage(made.get(), memory.storage.Get()));
  // The storage is the caller's, so the test commits it before copying its bytes into a stream.
  ASSERT_HR_OK(memory.storage->Commit(STGC_DEFAULT));
  dv::ComPtr<IStream> container = MemoryStream(memory.Bytes());
  EXPECT_EQ(0, DVCheckSecurityDocumentCompatibleOfStream(container.Get(), 1));
  EXPECT_EQ(1004, DVCheckSecurityDocumentCompatibleOfStream(container.Get(), 3));

  void* out = nullptr;
  // The same stream has already served two checks and is not rewound in between, so neither the
  // checks nor the open may depend on where it stands.
  ASSERT_EQ(0, DVOpenDocumentOfStream(container.Get(), &out));
  Document opened(out);
  // A stream brings no file name, so DocName stays null, yet the kind is still known from the
  // container.
  EXPECT_EQ(nullptr, Handle(opened)->DocName());
  EXPECT_EQ(1, Handle(opened)->Type());
  GiveKey(opened, Handle(made)->SecretKey(), &connection_);
  EXPECT_EQ(plain, PlainOf(&connection_, opened));
}

// A container in a host's stream is read in place: the checks read its directory and
// records, and opening reads the content once, to keep it.
TEST_F(DocumentExports, AContainerInAStreamIsReadInPlace) {
  const std::string plain = PatternBytes(2 << 20, 4);
  Document made = CreateOfStream(plain, u"big.docx");
  ASSERT_TRUE(made);
  Register(made, &connection_);
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  ASSERT_EQ(0, DVExportDocumentToStorage(made.get(), memory.storage.Get()));
  ASSERT_HR_OK(memory.storage->Commit(STGC_DEFAULT));
  const std::string bytes = memory.Bytes();

  dv::ComPtr<dvtest::FaultStream> checked = dvtest::FaultStream::Create(bytes);
  EXPECT_EQ(0, DVCheckSecurityDocumentCompatibleOfStream(checked.Get(), 0));
  EXPECT_LT(checked->bytes_read(), bytes.size() / 8);

  dv::ComPtr<dvtest::FaultStream> opened_from = dvtest::FaultStream::Create(bytes);
  void* out = nullptr;
  ASSERT_EQ(0, DVOpenDocumentOfStream(opened_from.Get(), &out));
  Document opened(out);
  EXPECT_LT(opened_from->bytes_read(), bytes.size() + bytes.size() / 8);
  EXPECT_EQ(bytes, opened_from->contents());
  GiveKey(opened, Handle(made)->SecretKey(), &connection_);
  EXPECT_EQ(plain, PlainOf(&connection_, opened));
}

TEST_F(DocumentExports, NonProtectedAndDamagedFilesAreRefused) {
  std::u16string key;
  WriteContainer(PatternBytes(9000, 2), "good.docx", &key);
  const std::string good = ReadFile(dir_.File("good.docx"));
  WriteFile(dir_.File("plain.docx"), "just text, no compound file");
  WriteFile(dir_.File("empty.docx"), "");
  WriteFile(dir_.File("cut.docx"), good.substr(0, good.size() / 2));
  WriteFile(dir_.File("header.docx"), good.substr(0, 512));
  std::string flipped = good;
  // Inverts the bytes at 512, 609, 706 and so on. The first 512 bytes, the compound file header,
  // stay intact, so the damage has to be noticed further in.
  for (size_t i = 512; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(~flipped[i]);
  WriteFile(dir_.File("flipped.docx"), flipped);
  const std::string word_template = dvtest::TemplatePath(dir_.path(), 0);
  WriteFile(dir_.File("office.docx"), ReadFile(word_template));  // compound, not protected

  EXPECT_EQ(1004, OpenFails("plain.docx"));
  EXPECT_EQ(1004, OpenFails("empty.docx"));
  EXPECT_EQ(1004, OpenFails("missing.docx"));
  // For damaged or foreign compound files just the failure is fixed, not its code, as that depends
  // on where reading stops.
  EXPECT_NE(0, OpenFails("office.docx"));
  EXPECT_NE(0, OpenFails("cut.docx"));
  EXPECT_NE(0, OpenFails("header.docx"));
  EXPECT_NE(0, OpenFails("flipped.docx"));

  // The check tells more than the open: 2000 when the file is no compound file or is missing, 1000
  // for a compound file without protected content. Opening plain.docx or missing.docx gives 1004
  // for both.
  EXPECT_EQ(2000, DVCheckSecurityDocumentCompatible(Path("plain.docx").c_str(), -1));
  EXPECT_EQ(2000, DVCheckSecurityDocumentCompatible(Path("missing.docx").c_str(), -1));
  EXPECT_EQ(1000, DVCheckSecurityDocumentCompatible(Path("office.docx").c_str(), -1));
  EXPECT_NE(0, DVCheckSecurityDocumentCompatible(Path("cut.docx").c_str(), -1));
  dv::ComPtr<IStream> text = MemoryStream("not a compound file");
  EXPECT_EQ(2000, DVCheckSecurityDocumentCompatibleOfStream(text.Get(), -1));
  dv::ComPtr<IStream> cut = MemoryStream(good.substr(0, good.size() / 2));
  void* out = Untouched();
  EXPECT_NE(0, DVOpenDocumentOfStream(cut.Get(), &out));
  EXPECT_EQ(Untouched(), out);
  // The checks only read.
  EXPECT_EQ(good, ReadFile(dir_.File("good.docx")));
  EXPECT_EQ(good.substr(0, good.size() / 2), ReadFile(dir_.File("cut.docx")));
}

TEST_F(DocumentExports, ContainerWithoutTicketDoesNotOpen) {
  Document made = CreateOfStream("no ticket yet");
  ASSERT_TRUE(made);
  // Only the ticket and the later steps of Register are left out. The export does not mind; it is
  // the open that answers 1.
  ASSERT_EQ(0, Handle(made)->SetGUID(u"{0F0F0F0F-1111-2222-3333-444444444444}"));
  ASSERT_EQ(0, DVExportDocumentToFile(made.get(), Path("unregistered.docx").c_str()));
  EXPECT_EQ(1, OpenFails("unregistered.docx"));
}

TEST_F(DocumentExports, FailedExportLeavesTheFileAsItWas) {
  Document made = CreateOfStream("content");
  ASSERT_TRUE(made);
  Register(made, &connection_);
  WriteFile(dir_.File("kept.docx"), "earlier bytes");
  // Setting a folder that does not exist succeeds, and the failure comes with the export that
  // needs a template from it.
  ASSERT_EQ(0, DVSetTemplateDiretory(U16(dir_.File("no-templates-here")).c_str()));
  EXPECT_NE(0, DVExportDocumentToFile(made.get(), Path("kept.docx").c_str()));
  EXPECT_EQ("earlier bytes", ReadFile(dir_.File("kept.docx")));
  EXPECT_NE(0, DVExportDocumentToFile(made.get(), Path("new.docx").c_str()));
  // Neither new.docx nor a temporary file may remain; "templates" is the fixture's own folder.
  EXPECT_EQ((std::vector<std::string>{"kept.docx", "templates"}), FolderNames());
}

TEST_F(DocumentExports, TemplateFolderIsWhereContainersComeFrom) {
  Document made = CreateOfStream("content");
  ASSERT_TRUE(made);
  Register(made, &connection_);
  // An empty folder name is accepted as well, but the next export finds no template.
  ASSERT_EQ(0, DVSetTemplateDiretory(u""));
  EXPECT_NE(0, DVExportDocumentToFile(made.get(), Path("a.docx").c_str()));
  ASSERT_EQ(0, DVSetTemplateDiretory(U16(dir_.path()).c_str()));
  EXPECT_EQ(dir_.path() + "/", WideToUtf8(GetTemplateDirectory()));
  EXPECT_EQ(0, DVExportDocumentToFile(made.get(), Path("a.docx").c_str()));
  // The separator is added only when it is missing, so both spellings give the same directory.
  ASSERT_EQ(0, DVSetTemplateDiretory(U16(dir_.path() + "/").c_str()));
  EXPECT_EQ(dir_.path() + "/", WideToUtf8(GetTemplateDirectory()));
}

}  // namespace
