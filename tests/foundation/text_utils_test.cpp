/*
 * Checks the small text helpers: number conversion both ways, trimming, splitting, taking the file
 * name from a path, and heap copies released by matching free calls. Most tests run short tables
 * of inputs whose edge cases fix the rules callers rely on.
 */
#include "foundation/text_utils.h"

#include <gtest/gtest.h>

#include <limits>

#include "dvsecdoc/memory.h"

TEST(TextUtilsTest, IntegerTexts) {
  EXPECT_EQ("-1", Interger2Char(-1));
  EXPECT_EQ("0", Interger2Char(0));
  EXPECT_EQ("9223372036854775807", Interger2Char(std::numeric_limits<int64_t>::max()));
  // The smallest value has no positive counterpart in 64 bits, so a conversion that simply negated
  // it would overflow.
  EXPECT_EQ("-9223372036854775808", Interger2Char(std::numeric_limits<int64_t>::min()));
  EXPECT_EQ(u"1234567", Interger2Widechar(1234567));
}

TEST(TextUtilsTest, Str2Int64Base10) {
  struct Case {
    const char* text;
    int64_t value;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Leading white space and one sign are accepted, and digits count up to the first other
  // character. "- 5" gives 0 because a blank follows the sign. Values out of range stop at the
  // nearest limit instead of wrapping.
  const Case cases[] = {
      {"  \t-42abc", -42},
      {"abc", 0},
      {"", 0},
      {"+17", 17},
      {"- 5", 0},
      {"\n12 34", 12},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", kMax},
      {"-9223372036854775809", kMin},
      {"99999999999999999999999", kMax},
      {"-99999999999999999999999x", kMin},
      {"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, Str2Int64Base10(c.text)) << c.text;
  EXPECT_EQ(0, Str2Int64Base10(nullptr));
}

TEST(TextUtilsTest, TrimString) {
  EXPECT_EQ("a b", TrimString("\t \r\na b\n\v\f "));
  EXPECT_EQ("", TrimString(" \t\n"));
  EXPECT_EQ("", TrimString(""));
  EXPECT_EQ("x", TrimString("x"));
}

TEST(TextUtilsTest, SplitString) {
  using Pieces = std::vector<std::string>;
  // Empty pieces are dropped at the start, middle and end, so a lone separator gives no pieces at
  // all.
  EXPECT_EQ((Pieces{"a", "b", "c"}), SplitString("a;;b;c;", ";"));
  EXPECT_EQ(Pieces{}, SplitString(";", ";"));
  EXPECT_EQ(Pieces{"whole"}, SplitString("whole", ";"));
  EXPECT_EQ(Pieces{}, SplitString("", ";"));
  EXPECT_EQ((Pieces{"k1", "k2"}), SplitString("::k1::::k2", "::"));
}

TEST(TextUtilsTest, SecDocName) {
  EXPECT_EQ(u"report.docx", generateSecDocName(u"C:\\Users\\me\\report.docx"));
  EXPECT_EQ(u"b.txt", generateSecDocName(u"/home/a/b.txt"));
  EXPECT_EQ(u"bare", generateSecDocName(u"bare"));
  // A path ending in a separator has no name after it and comes back whole, not as an empty
  // string.
  EXPECT_EQ(u"C:\\dir\\", generateSecDocName(u"C:\\dir\\"));
  EXPECT_EQ(u"c", generateSecDocName(u"a\\b/c"));
}

TEST(TextUtilsTest, HeapCopiesForTheHost) {
  EXPECT_EQ(nullptr, DVAllocateWchar(0, u"x"));
  EXPECT_EQ(nullptr, DVAllocateWchar(-3, u"x"));
  EXPECT_EQ(nullptr, DVAllocatechar(0, "x"));
  // The count includes the terminator: three letters and the zero.
  char16_t* wide = DVAllocateWchar(4, u"abc");
  ASSERT_NE(nullptr, wide);
  EXPECT_EQ(std::u16string(u"abc"), std::u16string(wide));
  DVFreeWchar(wide);
  // Exactly three bytes are copied and the zero in the middle does not end the copy, so the text
  // is read back by length.
  char* narrow = DVAllocatechar(3, "a\0b");
  ASSERT_NE(nullptr, narrow);
  EXPECT_EQ(std::string("a\0b", 3), std::string(narrow, 3));
  DVFreeChar(narrow);
  DVFreeChar(nullptr);
  DVFreeWchar(nullptr);
  // Without a source the memory is still allocated, and nothing is promised here about its
  // contents.
  char* uncopied = DVAllocatechar(8, nullptr);
  EXPECT_NE(nullptr, uncopied);
  DVFreeChar(uncopied);
}
