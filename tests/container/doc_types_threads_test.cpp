// The document-type table reached first by many threads at once. Each test runs in a
// process of its own, so the lookups here are the table's real first use.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "container/doc_types.h"
#include "dvsecdoc/doc_types.h"
#include "support/test_support.h"
#include "support/threads.h"

namespace {

struct Lookup {
  std::u16string path;
  int32_t type;
};

TEST(DocTypeThreadsTest, FirstLookupsFromManyThreadsSeeEveryBuiltInRow) {
  const std::vector<Lookup> lookups = {
      {u"a.nimb", 0},  {u"a.dotm", 0},    {u"b.nimc", 1}, {u"b.xltm", 1},
      {u"c.nimd", 2},  {u"c.ppsm", 2},    {u"d.pdf", 3},  {u"e.jmnimb", 4},
      {u"f.none", -1},
  };
  std::atomic<int> wrong{0};
  dvtest::RunTogether(dvtest::kThreads, [&](int index) {
    // Each thread starts on another row, so the first calls ask for different rows.
    for (size_t i = 0; i < lookups.size() * 20; ++i) {
      const Lookup& lookup = lookups[(index + i) % lookups.size()];
      if (DVDocTypeFromSuffix(lookup.path.c_str()) != lookup.type) wrong.fetch_add(1);
    }
  });
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(5u, GetDocTypeTable().size());
}

TEST(DocTypeThreadsTest, FirstRowLookupsFromManyThreadsFindTheRow) {
  std::atomic<int> wrong{0};
  dvtest::RunTogether(dvtest::kThreads, [&](int index) {
    const int32_t type = index % 5;
    const DocTypeInfo* row = FindDocTypeInfo(type);
    if (!row || row->type != type || row->suffixes.empty()) wrong.fetch_add(1);
  });
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
