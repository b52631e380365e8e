#include "container/doc_types.h"

#include <gtest/gtest.h>

#include "container/custom_doc_type.h"
#include "container/writer.h"
#include "dvsecdoc/doc_types.h"
#include "dvsecdoc/result_codes.h"
#include "support/test_support.h"

namespace {

using dvtest::U16;

// A path and the type its suffix should give; -1 stands for no kind.
struct SuffixCase {
  const char* path;
  int32_t type;
};

// Found by GoogleTest through the argument's namespace, so a failure shows the path instead of the
// struct's raw bytes.
void PrintTo(const SuffixCase& item, std::ostream* os) { *os << '"' << item.path << '"'; }

class DocTypeFromSuffixTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(DocTypeFromSuffixTest, GivesTheFirstKindListingTheSuffix) {
  std::u16string path = U16(GetParam().path);
  EXPECT_EQ(GetParam().type, DVDocTypeFromSuffix(path.c_str())) << GetParam().path;
}

// Only the text after the last dot counts, so report.final.docx gives 0 through docx. Case
// matters: deck.pptx gives 2 but deck.PPTX gives -1. A name that is nothing but a suffix still
// matches, while a trailing dot or a dot in a folder name does not. Tests are named by index
// because paths contain characters that test names may not have.
INSTANTIATE_TEST_SUITE_P(Table, DocTypeFromSuffixTest,
                         ::testing::Values(SuffixCase{"C:\\work\\report.final.docx", 0},
                                           SuffixCase{"/home/a/sheet.nimct", 1},
                                           SuffixCase{"deck.PPTX", -1}, SuffixCase{"deck.pptx", 2},
                                           SuffixCase{"slides.ppsm", 2}, SuffixCase{"README", -1},
                                           SuffixCase{"trailing.", -1}, SuffixCase{".pdf", 3},
                                           SuffixCase{"a.jmnimb", 4}, SuffixCase{"a.xltm", 1},
                                           SuffixCase{"dir.docx/file", -1}, SuffixCase{"", -1},
                                           SuffixCase{"a.Doc", -1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DocTypeFromSuffixTest, NullIsNone) { EXPECT_EQ(-1, DVDocTypeFromSuffix(nullptr)); }

TEST(DocTypeTableTest, HoldsTheFiveBuiltInRowsInTypeOrder) {
  const DocTypeTable& table = GetDocTypeTable();
  // Holds only while no custom kind is registered in the process.
  ASSERT_EQ(5u, table.size());
  int32_t expected_type = 0;
  // The rows come in rising type order, so a counter from 0 to 4 checks order and completeness at
  // once. The suffix search depends on this order when two kinds list the same suffix.
  for (const auto& row : table) EXPECT_EQ(expected_type++, row.second.type);
  const DocTypeInfo* pdf = FindDocTypeInfo(3);
  ASSERT_NE(nullptr, pdf);
  EXPECT_EQ(1, pdf->kind);
  EXPECT_EQ(u"NimbPdfContent", pdf->content_stream_name);
  EXPECT_EQ(u"secdoctemplate.pdf", pdf->template_name);
  const DocTypeInfo* jm = FindDocTypeInfo(4);
  ASSERT_NE(nullptr, jm);
  EXPECT_EQ(u"JmNimbContent", jm->content_stream_name);
  EXPECT_EQ(u"jmnimbdoctemplate.doc", jm->template_name);
  EXPECT_EQ(11u, FindDocTypeInfo(2)->suffixes.size());
  EXPECT_EQ(nullptr, FindDocTypeInfo(5));
  EXPECT_EQ(nullptr, FindDocTypeInfo(-1));
}

// What a kind gives a new document's ext data, the type check and the server.
struct KindColumnsCase {
  int32_t type;
  const char16_t* origin_suffix;
  const char16_t* main_stream;
  int32_t server_content_type;
};

TEST(DocTypeTableTest, EachKindsRowHoldsItsOriginSuffixMainStreamAndContentType) {
  IDVSecurityDocumentCustom* custom = nullptr;
  ASSERT_EQ(0, DVCreateSecurityDocumentCustom(&custom));
  custom->SetType(21);
  custom->SetKind(1);  // a custom PDF kind is still not the server's PDF
  custom->AddSuffix(u"twentyone");
  ASSERT_EQ(0, DVRegistSecurityDocumentCustom(custom));
  DVReleasePointer(custom);
  const KindColumnsCase cases[] = {
      {0, u"docx", u"WordDocument", 0},
      {1, u"xlxs", u"Workbook", 0},
      {2, u"pptx", u"PowerPoint Document", 0},
      {3, u"pdf", u"", 1},
      {4, u"", u"", 0},
      {21, u"", u"", 0},
  };
  for (const KindColumnsCase& item : cases) {
    const DocTypeInfo* row = FindDocTypeInfo(item.type);
    ASSERT_NE(nullptr, row) << item.type;
    EXPECT_EQ(item.origin_suffix, row->origin_suffix) << item.type;
    EXPECT_EQ(item.main_stream, row->main_stream_name) << item.type;
    EXPECT_EQ(item.server_content_type, row->server_content_type) << item.type;
    EXPECT_EQ(std::u16string(item.origin_suffix), OriginSuffixOf(item.type)) << item.type;
    EXPECT_EQ(item.server_content_type, ServerContentTypeOf(item.type)) << item.type;
  }
  for (int32_t type : {-1, 5, 42}) {
    EXPECT_EQ(u"", std::u16string(OriginSuffixOf(type))) << type;
    EXPECT_EQ(0, ServerContentTypeOf(type)) << type;
  }
}

// A complete description under `type` with one suffix.
IDVSecurityDocumentCustom* MakeCustom(int32_t type, const char16_t* suffix) {
  // The caller owns the result and has to pass it to DVReleasePointer, also after a successful
  // registration, which keeps a copy.
  IDVSecurityDocumentCustom* custom = nullptr;
  EXPECT_EQ(0, DVCreateSecurityDocumentCustom(&custom));
  custom->SetType(type);
  custom->AddSuffix(suffix);
  return custom;
}

TEST(CustomKindTest, NewDescriptionHoldsTheDefaults) {
  IDVSecurityDocumentCustom* custom = nullptr;
  ASSERT_EQ(0, DVCreateSecurityDocumentCustom(&custom));
  // GetInfo belongs to the implementation and not to the interface, hence the cast. It is valid
  // because the library made this object.
  const DocTypeInfo& info = static_cast<DVSecurityDocumentCustom*>(custom)->GetInfo();
  // The default type and the empty suffix list are both refused at registration, so a caller has
  // to set at least these two; the other defaults can stay.
  EXPECT_EQ(-1, info.type);
  EXPECT_EQ(0, info.kind);
  EXPECT_EQ(u"doc", info.default_suffix);
  EXPECT_EQ(u"UserContent", info.content_stream_name);
  EXPECT_EQ(u"secdoctemplate.doc", info.template_name);
  EXPECT_TRUE(info.suffixes.empty());
  DVReleasePointer(custom);
  DVReleasePointer(nullptr);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVCreateSecurityDocumentCustom(nullptr));
}

TEST(CustomKindTest, BuiltInIdsAreTaken) {
  for (int32_t type = 0; type <= 4; ++type) {
    IDVSecurityDocumentCustom* custom = MakeCustom(type, u"zz");
    // The description is complete, so the taken type is what gets refused. The row count below
    // shows that no built-in row was replaced or doubled.
    EXPECT_EQ(SDK_CUSTOM_KIND_REGISTERED, DVRegistSecurityDocumentCustom(custom)) << type;
    DVReleasePointer(custom);
  }
  EXPECT_EQ(5u, GetDocTypeTable().size());
}

TEST(CustomKindTest, RegisteredCopyIsIndependentOfTheDescription) {
  IDVSecurityDocumentCustom* custom = MakeCustom(7, u"doc");
  custom->AddSuffix(u"mykind");
  custom->SetContentStreamName(u"MyContent");
  ASSERT_EQ(0, DVRegistSecurityDocumentCustom(custom));
  // A second registration under 7 is refused even with identical contents.
  EXPECT_EQ(SDK_CUSTOM_KIND_REGISTERED, DVRegistSecurityDocumentCustom(custom));
  // Changes made after registration, and the release of the description, must not reach the row;
  // the checks below read it when the description is gone.
  custom->SetContentStreamName(u"Changed");
  custom->AddSuffix(u"later");
  DVReleasePointer(custom);

  const DocTypeInfo* row = FindDocTypeInfo(7);
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(u"MyContent", row->content_stream_name);
  EXPECT_EQ((std::vector<std::u16string>{u"doc", u"mykind"}), row->suffixes);
  // Row 0 comes first for "doc"; the custom kind answers its own suffix.
  EXPECT_EQ(0, DVDocTypeFromSuffix(u"letter.doc"));
  EXPECT_EQ(7, DVDocTypeFromSuffix(u"letter.mykind"));
  EXPECT_EQ(-1, DVDocTypeFromSuffix(u"letter.later"));
}

struct IncompleteCase {
  const char* what;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*spoil)(IDVSecurityDocumentCustom*);
};

TEST(CustomKindTest, IncompleteDescriptionsAreRefused) {
  const IncompleteCase cases[] = {
      {"type -1", [](IDVSecurityDocumentCustom* c) { c->SetType(-1); }},
      {"kind 2", [](IDVSecurityDocumentCustom* c) { c->SetKind(2); }},
      {"kind -1", [](IDVSecurityDocumentCustom* c) { c->SetKind(-1); }},
      {"empty template", [](IDVSecurityDocumentCustom* c) { c->SetTemplateName(u""); }},
      {"null template", [](IDVSecurityDocumentCustom* c) { c->SetTemplateName(nullptr); }},
      {"empty content", [](IDVSecurityDocumentCustom* c) { c->SetContentStreamName(nullptr); }},
      {"empty default", [](IDVSecurityDocumentCustom* c) { c->SetDefaultSuffix(u""); }},
  };
  for (const IncompleteCase& item : cases) {
    // Each round starts from a complete description and spoils one field, so the refusal has a
    // single cause. All rounds can share type 9 because none of them registers it, which the last
    // check confirms.
    IDVSecurityDocumentCustom* custom = MakeCustom(9, u"nine");
    item.spoil(custom);
    EXPECT_EQ(SDK_INVALID_ARGUMENT, DVRegistSecurityDocumentCustom(custom)) << item.what;
    DVReleasePointer(custom);
  }
  IDVSecurityDocumentCustom* no_suffix = nullptr;
  ASSERT_EQ(0, DVCreateSecurityDocumentCustom(&no_suffix));
  no_suffix->SetType(9);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVRegistSecurityDocumentCustom(no_suffix));
  DVReleasePointer(no_suffix);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVRegistSecurityDocumentCustom(nullptr));
  EXPECT_EQ(nullptr, FindDocTypeInfo(9));
}

// A description the library did not make.
class ForeignCustom : public IDVSecurityDocumentCustom {
 public:
  // Each setter reports success, so nothing but the object's origin can lead to the refusal. The
  // library must recognise its own objects before it reads their fields, since this class has
  // none.
  int32_t SetType(int32_t) override { return 0; }
  int32_t SetKind(int32_t) override { return 0; }
  int32_t AddSuffix(const char16_t*) override { return 0; }
  int32_t SetDefaultSuffix(const char16_t*) override { return 0; }
  int32_t SetContentStreamName(const char16_t*) override { return 0; }
  int32_t SetTemplateName(const char16_t*) override { return 0; }
};

TEST(CustomKindTest, ForeignDescriptionIsRefused) {
  ForeignCustom foreign;
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVRegistSecurityDocumentCustom(&foreign));
}

TEST(CustomKindTest, NullSuffixAddsTheEmptySuffix) {
  IDVSecurityDocumentCustom* custom = MakeCustom(12, nullptr);
  // Null is stored as one empty suffix rather than ignored, so the list is no longer empty.
  EXPECT_EQ(std::vector<std::u16string>{u""},
            static_cast<DVSecurityDocumentCustom*>(custom)->GetInfo().suffixes);
  DVReleasePointer(custom);
}

struct DirectoryCase {
  const char* directory;
  const char* pdf_path;
};

TEST(TemplatePathTest, JoinsDirectoryTemplatesFolderAndName) {
  // A separator is added only when the directory does not end in one. Both kinds of slash count as
  // an ending, and the part after the directory is joined with a forward slash either way.
  const DirectoryCase cases[] = {
      {"/opt/app/", "/opt/app/templates/secdoctemplate.pdf"},
      {"C:\\app\\", "C:\\app\\templates/secdoctemplate.pdf"},
      {"/opt/app", "/opt/app/templates/secdoctemplate.pdf"},
      {"relative", "relative/templates/secdoctemplate.pdf"},
  };
  // No core is needed: the path depends on the table and the directory alone.
  XTxSecurityDocumentWriter writer(nullptr);
  for (const DirectoryCase& item : cases) {
    ASSERT_HR_OK(SetTemplateDirectory(U16(item.directory).c_str()));
    EXPECT_EQ(U16(item.pdf_path), writer._GetTemplatePath(3)) << item.directory;
  }
  // Uses the directory of the last row, which is still set after the loop.
  EXPECT_EQ(u"relative/templates/jmnimbdoctemplate.doc", writer._GetTemplatePath(4));
  EXPECT_EQ(u"", writer._GetTemplatePath(42));
  EXPECT_EQ(u"", writer._GetTemplatePath(-1));
}

TEST(TemplatePathTest, NoDirectoryGivesNoPath) {
  XTxSecurityDocumentWriter writer(nullptr);
  // Needs a start without a directory. Types 0 to 4 have a row and still give an empty path; -1
  // and 5 have none.
  for (int32_t type = -1; type <= 5; ++type) EXPECT_EQ(u"", writer._GetTemplatePath(type));
}

TEST(TemplatePathTest, NullKeepsAndEmptyClearsTheDirectory) {
  XTxSecurityDocumentWriter writer(nullptr);
  ASSERT_HR_OK(SetTemplateDirectory(u"/srv"));
  // Null is an error and changes nothing, while the empty string is accepted and clears. The kept
  // value is /srv/ because the separator is added when the directory is stored.
  EXPECT_HR_EQ(E_FAIL, SetTemplateDirectory(nullptr));
  EXPECT_EQ(u"/srv/", GetTemplateDirectory());
  ASSERT_HR_OK(SetTemplateDirectory(u""));
  EXPECT_EQ(u"", GetTemplateDirectory());
  EXPECT_EQ(u"", writer._GetTemplatePath(0));
}

}  // namespace
