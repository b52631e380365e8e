#include "container/exact_io.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fault_stream.h"

namespace {

using dvtest::FaultPlan;
using dvtest::FaultStream;

FaultPlan Plan(void (*arm)(FaultPlan*)) {
  FaultPlan plan;
  arm(&plan);
  return plan;
}

// The one difference between the two modes is what a short transfer means.
TEST(ExactIoTest, ShortTransfersFailOnceOrAreRetried) {
  const struct {
    const char* name;
    FaultPlan plan;
    size_t count;
    bool read_fail, read_retry, write_fail, write_retry;
  } cases[] = {
      {"whole", FaultPlan(), 5, true, true, true, true},
      {"nothing", FaultPlan(), 0, true, true, true, true},
      {"past the end", FaultPlan(), 7, false, false, true, true},
      {"short reads", Plan([](FaultPlan* p) { p->max_read = 2; }), 5, false, true, true, true},
      {"short writes", Plan([](FaultPlan* p) { p->max_write = 2; }), 5, true, true, false, true},
      {"read fails at byte 3", Plan([](FaultPlan* p) { p->read_fails_at = 3; }), 5, false, false,
       true, true},
      {"write fails at byte 3", Plan([](FaultPlan* p) { p->write_fails_at = 3; }), 5, true, true,
       false, false},
  };
  for (const auto& c : cases) {
    for (const ShortTransfer mode : {ShortTransfer::kFail, ShortTransfer::kRetry}) {
      const bool retry = mode == ShortTransfer::kRetry;
      char buffer[8] = {};
      auto stream = FaultStream::Create("12345", c.plan);
      EXPECT_EQ(retry ? c.read_retry : c.read_fail,
                StreamReadAll(stream.Get(), buffer, c.count, mode))
          << c.name << " retry=" << retry;
      stream->set_position(0);
      EXPECT_EQ(retry ? c.write_retry : c.write_fail,
                StreamWriteAll(stream.Get(), "abcdefgh", c.count, mode))
          << c.name << " retry=" << retry;
    }
  }
}

TEST(ExactIoTest, ReadSomeCountsWhatArrivedAndStopsAtTheEnd) {
  auto stream = FaultStream::Create("1234567", Plan([](FaultPlan* p) { p->max_read = 3; }));
  char buffer[10] = {};
  size_t got = 0;
  EXPECT_TRUE(StreamReadSome(stream.Get(), buffer, sizeof(buffer), ShortTransfer::kRetry, &got));
  EXPECT_EQ(7u, got);
  stream->set_position(0);
  EXPECT_TRUE(StreamReadSome(stream.Get(), buffer, sizeof(buffer), ShortTransfer::kFail, &got));
  EXPECT_EQ(3u, got);
  EXPECT_FALSE(StreamReadSome(nullptr, buffer, 1, ShortTransfer::kRetry, &got));
  EXPECT_EQ(0u, got);
}

TEST(ExactIoTest, FixedFieldsAreLittleEndian) {
  for (const ShortTransfer mode : {ShortTransfer::kFail, ShortTransfer::kRetry}) {
    auto stream = FaultStream::Create();
    ASSERT_TRUE(StreamWriteLe16(stream.Get(), 0x0102, mode));
    ASSERT_TRUE(StreamWriteLe32(stream.Get(), 0x03040506u, mode));
    EXPECT_EQ(std::string("\x02\x01\x06\x05\x04\x03"), stream->contents());
    stream->set_position(0);
    uint16_t small = 0;
    uint32_t large = 0;
    ASSERT_TRUE(StreamReadLe16(stream.Get(), &small, mode));
    ASSERT_TRUE(StreamReadLe32(stream.Get(), &large, mode));
    EXPECT_EQ(0x0102, small);
    EXPECT_EQ(0x03040506u, large);
    EXPECT_FALSE(StreamReadLe32(stream.Get(), &large, mode));  // at the end: value kept
    EXPECT_EQ(0x03040506u, large);
    EXPECT_FALSE(StreamReadLe16(stream.Get(), nullptr, mode));
    EXPECT_FALSE(StreamWriteLe32(nullptr, 1, mode));
  }
}

}  // namespace
