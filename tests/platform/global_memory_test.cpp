/*
 * Tests the global memory calls: zero filling, resizing, empty blocks, null handles and lock
 * counts. Contents are reached only through the pointer from GlobalLock, and each test that
 * touches them unlocks before resizing.
 */
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool AllZero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

}  // namespace

TEST(GlobalMemoryTest, AllocIsZeroFilled) {
  dv::ScopedGlobal block(dv::GlobalAlloc(GHND, 100));
  ASSERT_NE(nullptr, block.Get());
  EXPECT_EQ(100u, dv::GlobalSize(block.Get()));
  auto* p = static_cast<unsigned char*>(dv::GlobalLock(block.Get()));
  EXPECT_TRUE(AllZero(p, 100));
  dv::GlobalUnlock(block.Get());
}

TEST(GlobalMemoryTest, ReallocKeepsContentsAndZeroFillsGrowth) {
  dv::ScopedGlobal block(dv::GlobalAlloc(GHND, 4));
  std::memcpy(dv::GlobalLock(block.Get()), "wxyz", 4);
  dv::GlobalUnlock(block.Get());
  // The handle must stay the same, because `block` still holds the old value. GHND asks for the
  // added bytes to be zeroed: 4 kept plus 4092 new make 4096.
  ASSERT_EQ(block.Get(), dv::GlobalReAlloc(block.Get(), 4096, GHND));
  auto* p = static_cast<unsigned char*>(dv::GlobalLock(block.Get()));
  EXPECT_EQ(0, std::memcmp(p, "wxyz", 4));
  EXPECT_TRUE(AllZero(p + 4, 4092));
  dv::GlobalUnlock(block.Get());

  // Shrinking and growing again does not bring back the dropped bytes.
  ASSERT_EQ(block.Get(), dv::GlobalReAlloc(block.Get(), 2, GHND));
  // Going from 4 to 2 and back to 4 bytes keeps "wx" and must give zeros where "yz" was.
  ASSERT_EQ(block.Get(), dv::GlobalReAlloc(block.Get(), 4, GHND));
  p = static_cast<unsigned char*>(dv::GlobalLock(block.Get()));
  EXPECT_EQ(0, std::memcmp(p, "wx\0\0", 4));
  dv::GlobalUnlock(block.Get());
}

TEST(GlobalMemoryTest, EmptyBlocksAndNullHandles) {
  // A zero-byte block has a real handle and size 0, but nothing to lock.
  dv::ScopedGlobal empty(dv::GlobalAlloc(GHND, 0));
  ASSERT_NE(nullptr, empty.Get());
  EXPECT_EQ(0u, dv::GlobalSize(empty.Get()));
  EXPECT_EQ(nullptr, dv::GlobalLock(empty.Get()));
  EXPECT_EQ(nullptr, dv::GlobalReAlloc(nullptr, 10, GHND));
  EXPECT_EQ(0u, dv::GlobalSize(nullptr));
  // GlobalFree returns null for success, and a null handle counts as one.
  EXPECT_EQ(nullptr, dv::GlobalFree(nullptr));
}

TEST(GlobalMemoryTest, LockCounting) {
  dv::ScopedGlobal block(dv::GlobalAlloc(GHND, 1));
  dv::GlobalLock(block.Get());
  dv::GlobalLock(block.Get());
  // Two locks are held: the first unlock leaves one and returns true, the second reaches zero and
  // returns false, and a further one stays false.
  EXPECT_TRUE(dv::GlobalUnlock(block.Get()));
  EXPECT_FALSE(dv::GlobalUnlock(block.Get()));
  EXPECT_FALSE(dv::GlobalUnlock(block.Get()));
}
