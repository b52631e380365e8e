/*
 * Exercises the BSTR and task-memory functions directly, checking both the returned text and the
 * raw memory layout around it.
 */
#include "platform/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(BstrTest, AllocCopiesTextWithLengthPrefixAndNul) {
  BSTR b = SysAllocString(u"abc");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(3u, SysStringLen(b));
  EXPECT_EQ(6u, SysStringByteLen(b));
  // Eight bytes are three 2-byte characters plus the 2-byte terminator.
  EXPECT_EQ(0, std::memcmp(b, u"abc", 8));  // NUL included
  uint32_t prefix;
  // The length prefix sits in the four bytes before the returned pointer and excludes the
  // terminator: 3 * 2 = 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(6u, prefix);
  SysFreeString(b);
}

TEST(BstrTest, AllocLenKeepsEmbeddedNulsAndZeroesWithoutSource) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(3u, SysStringLen(b));
  EXPECT_EQ(u'b', b[2]);
  EXPECT_EQ(0, b[3]);
  SysFreeString(b);

  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(nullptr, zeroed);
  // The bound includes index 4, so the terminator is checked too.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(0, zeroed[i]);
  SysFreeString(zeroed);
}

TEST(BstrTest, NullInputs) {
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  SysFreeString(nullptr);
  // 0x7FFFFFFF characters take 0xFFFFFFFE bytes, and the terminator pushes that past 32 bits.
  EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0x7FFFFFFFu));  // byte length overflows
}

TEST(BstrTest, ScopedBstrFreesAndReleases) {
  dv::ScopedBstr holder(SysAllocString(u"xyz"));
  EXPECT_EQ(u"xyz", holder.Str());
  // Ownership moves to raw, so the test must free it.
  BSTR raw = holder.Release();
  EXPECT_EQ(nullptr, holder.Get());
  SysFreeString(raw);
  EXPECT_EQ(u"", dv::ScopedBstr().Str());
}

TEST(TaskMemoryTest, AllocReallocFree) {
  char* p = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(nullptr, p);
  std::memcpy(p, "abcd", 4);
  p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}
