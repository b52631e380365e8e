/*
 * Checks a record format made of a four-byte little-endian length and that many data bytes, over a
 * fake stream that can shorten or fail its reads. ReadAll flattens a stream into one string, each
 * record closed by a bar and the last HRESULT at the end, so one comparison covers both the data
 * and the reason reading stopped. SplitUKeyHeader is tried on the same layout held in memory.
 */
#include "devices/ukey_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fault_stream.h"
#include "support/test_support.h"

namespace {

using dvtest::FaultPlan;
using dvtest::FaultStream;

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The records of `bytes` as text, ending with the HRESULT that stopped the reading.
std::string ReadAll(const std::string& bytes, FaultPlan plan = FaultPlan()) {
  auto stream = FaultStream::Create(bytes, plan);
  std::string out;
  std::vector<uint8_t> record;
  for (;;) {
    const HRESULT hr = ReadUKeyRecord(stream.Get(), &record);
    if (hr != S_OK) return out + HrText(hr);
    out += std::string(record.begin(), record.end()) + "|";
  }
}

TEST(UKeyRecordsTest, WrittenRecordsReadBack) {
  auto stream = FaultStream::Create();
  ASSERT_HR_OK(WriteUKeyRecord(stream.Get(), Bytes("one"), 3));
  ASSERT_HR_OK(WriteUKeyRecord(stream.Get(), Bytes("second"), 6));
  // The explicit size keeps the embedded zero bytes: 4 + 3 for "one" and 4 + 6 for "second" make
  // 17.
  EXPECT_EQ(std::string("\x03\0\0\0one\x06\0\0\0second", 17), stream->contents());
  EXPECT_EQ("one|second|" + HrText(S_FALSE), ReadAll(stream->contents()));
  EXPECT_HR_EQ(E_FAIL, WriteUKeyRecord(stream.Get(), Bytes("x"), 0));
}

// The expected codes fit a cut length being taken with zeros for its absent bytes: "\x02\0" counts
// as 2 and lacks its body, while a lone "\0" counts as 0 and is invalid. 0x80000000 is refused as
// a length, but 0x7fffffff is only found short of data.
TEST(UKeyRecordsTest, CutAndLyingLengths) {
  const std::string record("\x02\0\0\0ab", 6);
  const struct {
    std::string bytes;
    std::string read;
  } cases[] = {
      {"", HrText(S_FALSE)},
      {record, "ab|" + HrText(S_FALSE)},
      {record + std::string("\x02\0", 2), "ab|" + HrText(E_FAIL)},  // partial length 2
      {record + std::string("\0", 1), "ab|" + HrText(E_INVALIDARG)},
      {record.substr(0, 5), HrText(E_FAIL)},
      {std::string("\0\0\0\0ab", 6), HrText(E_INVALIDARG)},
      {std::string("\0\0\0\x80", 4) + "ab", HrText(E_INVALIDARG)},
      {std::string("\xff\xff\xff\x7f", 4) + "ab", HrText(E_FAIL)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read, ReadAll(c.bytes)) << c.read;
}

TEST(UKeyRecordsTest, ShortReadsAndFailingReads) {
  const std::string bytes = std::string("\x05\0\0\0hello\x01\0\0\0!", 14);
  FaultPlan trickle;
  trickle.max_read = 1;
  EXPECT_EQ("hello|!|" + HrText(S_FALSE), ReadAll(bytes, trickle));
  // As byte offsets these fall in the first length (0 to 3), in "hello" (4 to 8) and in the second
  // length (9 to 12).
  for (int64_t at : {2, 6, 11}) {
    FaultPlan plan;
    plan.read_fails_at = at;
    plan.failure = STG_E_READFAULT;
    // A search, not an equality, because a late failure leaves "hello|" in front of the code.
    EXPECT_NE(std::string::npos, ReadAll(bytes, plan).find(HrText(STG_E_READFAULT))) << at;
  }
}

TEST(UKeyRecordsTest, HeaderOfTheFirstChunk) {
  const struct {
    std::string chunk;
    bool ok;
    std::string header;
    size_t offset;
  } cases[] = {
      {std::string("\x02\0\0\0hibody", 10), true, "hi", 6},
      {std::string("\x02\0\0\0hi", 6), true, "hi", 6},
      {std::string("\x02\0\0\0h", 5), false, "", 0},
      {std::string("\0\0\0\0body", 8), false, "", 0},
      {std::string("\x01\0\0", 3), false, "", 0},
      {std::string("\xff\xff\xff\xff") + "body", false, "", 0},
  };
  for (const auto& c : cases) {
    // The preset values show that a refused chunk leaves both outputs untouched.
    std::string header = "unchanged";
    size_t offset = 99;
    EXPECT_EQ(c.ok, SplitUKeyHeader(Bytes(c.chunk), c.chunk.size(), &header, &offset));
    EXPECT_EQ(c.ok ? c.header : "unchanged", header);
    EXPECT_EQ(c.ok ? c.offset : 99u, offset);
  }
}

}  // namespace
