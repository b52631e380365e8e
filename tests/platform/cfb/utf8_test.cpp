#include "platform/cfb/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dv::cfb::LoneSurrogate;
using dv::cfb::Utf16ToUtf8;

// The two choices differ only on a surrogate without its partner.
TEST(Utf8Test, LoneSurrogatesAreReplacedOrRefused) {
  const struct {
    std::u16string text;
    std::string replaced;
    std::string refused;
  } cases[] = {
      {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::u16string(u"a") + char16_t(0xD800), "a\xEF\xBF\xBD", ""},
      {std::u16string(1, char16_t(0xDC00)) + u"z", "\xEF\xBF\xBDz", ""},
      {std::u16string(1, char16_t(0xD800)) + u"Q", "\xEF\xBF\xBDQ", ""},
      {u"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.replaced, Utf16ToUtf8(c.text));
    EXPECT_EQ(c.replaced, Utf16ToUtf8(c.text.data(), c.text.size(), LoneSurrogate::kReplace));
    EXPECT_EQ(c.refused, Utf16ToUtf8(c.text.data(), c.text.size(), LoneSurrogate::kRefuse));
  }
}

}  // namespace
