// The template files read through our compound-file engine exactly as olefile reads them:
// the same elements, sizes and stream contents.
#include <gtest/gtest.h>

#include <string>

#include "dvsecdoc/com.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"
#include "support/test_support.h"
#include "tree_dump.h"

namespace {

// main_stream is the one stream the second test opens by name. file also supplies the test's name,
// so it has to be unique in the table.
struct TemplateCase {
  const char* file;
  const char16_t* main_stream;
};

void PrintTo(const TemplateCase& item, std::ostream* os) { *os << item.file; }

const TemplateCase kTemplates[] = {
    {"secdoctemplate.doc", u"WordDocument"},        {"secdoctemplate.xls", u"Workbook"},
    {"secdoctemplate.ppt", u"PowerPoint Document"}, {"secdoctemplate.pdf", u"Notice"},
    {"jmnimbdoctemplate.doc", u"WordDocument"},
};

class TemplatesEngineTest : public ::testing::TestWithParam<TemplateCase> {
 protected:
  std::string Path() const { return dvtest::SourceDir() + "/templates/" + GetParam().file; }
};

TEST_P(TemplatesEngineTest, TreeAndContentsMatchOlefile) {
  std::string ours;
  ASSERT_HR_OK(dvtest::DumpFile(Path(), &ours));
  std::string theirs =
      dvtest::CommandOutput("/usr/bin/python3 '" + dvtest::SourceDir() +
                            "/tests/platform/cfb/crosscheck/olefile_dump.py' '" + Path() + "'");
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(theirs, ours);
}

TEST_P(TemplatesEngineTest, MainStreamOpensAsTheWriterOpensTemplates) {
  std::u16string path = dvtest::U16(Path());
  dv::ComPtr<IStorage> root;
  ASSERT_HR_OK(dv::StgOpenStorage(path.c_str(), nullptr,
                                  STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, nullptr, 0,
                                  root.Put()));
  dv::ComPtr<IStream> main;
  ASSERT_HR_OK(root->OpenStream(GetParam().main_stream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                0, main.Put()));
  STATSTG stat = {};
  // STATFLAG_NONAME leaves the name out of stat, so there is no string to free afterwards.
  ASSERT_HR_OK(main->Stat(&stat, STATFLAG_NONAME));
  EXPECT_GT(stat.cbSize.QuadPart, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllTemplates, TemplatesEngineTest, ::testing::ValuesIn(kTemplates),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // gtest does not accept dots in parameter names: "secdoctemplate.doc"
                           // becomes "secdoctemplate_doc". The extension stays in because four
                           // files share the stem.
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
