/*
 * Checks that GUIDs convert to and from their braced text and that == and != look at the whole
 * value.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

namespace {

constexpr GUID kSample = {0x64419DEF, 0xFF3A, 0x40CB, {0xA6, 0x59, 0xB9, 0xCD, 0x7E, 0x92, 0x2C, 0xBD}};

}  // namespace

TEST(GuidTest, RegistryFormUpperCase) {
  EXPECT_EQ(u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}", dv::GuidToString(kSample));
  EXPECT_EQ("{00000000-0000-0000-0000-000000000000}", dv::GuidToUtf8(GUID_NULL));
}

TEST(GuidTest, ParsesEitherCaseAndRoundTrips) {
  GUID parsed{};
  ASSERT_TRUE(dv::GuidFromString(u"{64419def-ff3a-40cb-a659-b9cd7e922cbd}", &parsed));
  EXPECT_EQ(kSample, parsed);
  ASSERT_TRUE(dv::GuidFromString(dv::GuidToString(IID_IStream), &parsed));
  EXPECT_EQ(IID_IStream, parsed);
}

TEST(GuidTest, RefusesMalformedTextsAndLeavesOutput) {
  const char16_t* bad[] = {
      u"",
      u"64419DEF-FF3A-40CB-A659-B9CD7E922CBD",
      u"{64419DEF-FF3A-40CB-A659-B9CD7E922CB}",
      u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBDX",
      u"{64419DEF_FF3A-40CB-A659-B9CD7E922CBD}",
      u"{64419DEG-FF3A-40CB-A659-B9CD7E922CBD}",
      u"{64419DEF-FF3A-40CB-A659-B9CD7E922CB\u0100}",
  };
  for (const char16_t* text : bad) {
    // The output starts as a nonzero sample, so a parser that cleared it before refusing the text
    // would be caught.
    GUID out = kSample;
    EXPECT_FALSE(dv::GuidFromString(text, &out));
    EXPECT_EQ(kSample, out);
  }
}

TEST(GuidTest, Comparison) {
  GUID other = kSample;
  EXPECT_TRUE(other == kSample);
  // Flips the lowest bit of the last byte, 0xBD to 0xBC, so a comparison that stops before the
  // sixteenth byte fails here.
  other.Data4[7] ^= 1;
  EXPECT_TRUE(other != kSample);
  EXPECT_FALSE(IID_IUnknown == IID_IStream);
}
