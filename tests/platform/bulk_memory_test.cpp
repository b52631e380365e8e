#include "platform/bulk_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(BulkMemoryTest, GivesZeroFilledWritableMemory) {
  const size_t size = (3u << 20) + 5;
  auto* bytes = static_cast<uint8_t*>(dv::BulkAlloc(size));
  ASSERT_NE(nullptr, bytes);
  for (size_t at = 0; at < size; at += 4093) EXPECT_EQ(0, bytes[at]) << at;
  EXPECT_EQ(0, bytes[size - 1]);
  std::memset(bytes, 0xA5, size);
  EXPECT_EQ(0xA5, bytes[size - 1]);
  dv::BulkFree(bytes, size);
}

TEST(BulkMemoryTest, RefusesNothingAndTheImpossible) {
  EXPECT_EQ(nullptr, dv::BulkAlloc(0));
  EXPECT_EQ(nullptr, dv::BulkAlloc(SIZE_MAX));
  EXPECT_EQ(nullptr, dv::BulkAlloc(SIZE_MAX / 2));
  dv::BulkFree(nullptr, 10);
}

}  // namespace
