/*
 * Pins down the conversions between UTF-8 and UTF-16, where valid text must survive both
 * directions and malformed text or a null pointer must give an empty result.
 */
#include "foundation/conversions.h"

#include <gtest/gtest.h>

TEST(ConversionsTest, ValidTextsRoundTrip) {
  struct Case {
    const char* utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.wide, Utf8ToWide(c.utf8)) << c.utf8;
    EXPECT_EQ(c.utf8, WideToUtf8(c.wide)) << c.utf8;
    // The Ansi functions are held to the same UTF-8 bytes as the Utf8 ones.
    EXPECT_EQ(c.utf8, WideToAnsi(c.wide.c_str()));
    EXPECT_EQ(c.wide, AnsiToWide(c.utf8));
  }
}

TEST(ConversionsTest, MalformedUtf8GivesEmpty) {
  const char* cases[] = {
      "a\x80z",            // lone continuation byte
      "\xC3",              // truncated two-byte form
      "\xE4\xB8",          // truncated three-byte form
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong three-byte form
      "\xED\xA0\x80",      // encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",
      "ok\xC3(",  // bad continuation
  };
  // One bad sequence empties the whole result: "ok" followed by a broken character does not yield
  // "ok".
  for (const char* text : cases) EXPECT_EQ(u"", Utf8ToWide(text)) << text;
}

TEST(ConversionsTest, LoneSurrogatesGiveEmpty) {
  // A high surrogate at the end, a low one at the start, and a high one followed by an ordinary
  // letter.
  const std::u16string cases[] = {
      std::u16string(u"a") + char16_t(0xD800),
      std::u16string(1, char16_t(0xDC00)) + u"b",
      std::u16string(1, char16_t(0xD800)) + char16_t(0x41),
  };
  for (const auto& text : cases) EXPECT_EQ("", WideToUtf8(text));
}

TEST(ConversionsTest, NullPointersGiveEmpty) {
  // The casts pick the pointer overload, since a bare nullptr could fit more than one.
  EXPECT_EQ(u"", Utf8ToWide(static_cast<const char*>(nullptr)));
  EXPECT_EQ("", WideToUtf8(static_cast<const char16_t*>(nullptr)));
  EXPECT_EQ("", WideToAnsi(static_cast<const char16_t*>(nullptr)));
  EXPECT_EQ(0u, WideLength(nullptr));
}

TEST(ConversionsTest, AnsiEndsAtFirstNul) {
  std::u16string text(u"ab");
  // Appended separately because a zero inside the literal would end the text at construction.
  text.push_back(0);
  text += u"cd";
  EXPECT_EQ("ab", WideToAnsi(text));
}
