/*
 * Checks the helpers that turn streams, service bytes and JSON values into plain data, with no SDK
 * loaded. They report trouble by an empty result or by false, so the tables pair each bad input
 * with that answer and keep the limits next to the values just inside them.
 */
#include "devices/kdc_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "crypto/memory_stream.h"

namespace {

using dvtest::MemoryStream;

// Turns the bytes into text for comparison; a failed read and an empty stream both appear as "".
std::string Read(MemoryStream* stream) {
  const std::vector<uint8_t> bytes = ReadWholeStream(stream);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ReadWholeStreamTest, ReadsFromTheStartWhateverThePosition) {
  MemoryStream stream("whole stream");
  LARGE_INTEGER at;
  at.QuadPart = 6;
  stream.Seek(at, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ("whole stream", Read(&stream));
  // Twelve bytes now arrive in pieces of at most 3, so a short read must not be taken for the end.
  stream.max_read = 3;  // short reads are continued
  EXPECT_EQ("whole stream", Read(&stream));
}

TEST(ReadWholeStreamTest, FailuresAndLyingSizesGiveNothing) {
  struct Case {
    const char* name;
    bool fail_stat;
    bool fail_seek;
    size_t fail_read_after;
    int64_t stat_size_delta;
    std::string expected;
  } cases[] = {
      {"Stat fails", true, false, SIZE_MAX, 0, ""},
      {"Seek fails", false, true, SIZE_MAX, 0, ""},
      {"Read fails", false, false, 4, 0, ""},
      {"Stat says more", false, false, SIZE_MAX, 5, ""},
      {"Stat says far more", false, false, SIZE_MAX, int64_t{1} << 40, ""},
      {"Stat says past INT_MAX", false, false, SIZE_MAX, int64_t{INT_MAX}, ""},
      {"Stat says less", false, false, SIZE_MAX, -3, "some by"},
  };
  // The size from Stat decides how much is read. Three less than 10 gives the first 7 bytes, "some
  // by"; more than the stream holds gives nothing, as does a read failing after 4 bytes, so no
  // partial text comes back.
  for (const Case& c : cases) {
    MemoryStream stream("some bytes");
    stream.fail_stat = c.fail_stat;
    stream.fail_seek = c.fail_seek;
    stream.fail_read_after = c.fail_read_after;
    stream.stat_size_delta = c.stat_size_delta;
    EXPECT_EQ(c.expected, Read(&stream)) << c.name;
  }
  MemoryStream empty;
  EXPECT_EQ("", Read(&empty));
  EXPECT_TRUE(ReadWholeStream(nullptr).empty());
}

TEST(SplitServicePlaintextTest, HeaderMustFitBeforeTheEnd) {
  struct Case {
    std::string bytes;
    bool ok;
    size_t n;
  } cases[] = {
      {std::string("\x02\0\0\0hdp", 7), true, 2},
      {std::string("\x03\0\0\0hdp", 7), true, 3},
      {std::string("\x04\0\0\0hdp", 7), false, 0},
      {std::string("\0\0\0\0hdp", 7), false, 0},
      {std::string("\x01\0\0\0", 4), false, 0},
      {std::string("\x01\0\0", 3), false, 0},
      {std::string("\xff\xff\xff\xff"
                   "abc",
                   7),
       false, 0},
      {std::string("\x01\x01\0\0", 4) + std::string(257, 'h'), true, 257},
  };
  // Seven bytes leave 3 after the length, so n = 3 is the largest that fits and 4 is refused. The
  // last row has 01 01 00 00, which is 257, and shows that the second byte counts.
  for (const Case& c : cases) {
    size_t n = 0;
    EXPECT_EQ(c.ok, SplitServicePlaintext(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                          c.bytes.size(), &n))
        << c.bytes.size();
    EXPECT_EQ(c.n, n);
  }
  size_t n = 0;
  // The size alone would be enough for a length, so the null pointer must be checked before
  // reading.
  EXPECT_FALSE(SplitServicePlaintext(nullptr, 8, &n));
}

TEST(KdcTextHelpersTest, Conversions) {
  Json::Value object(Json::objectValue);
  object["s"] = "text";
  object["n"] = 5;
  object["b"] = true;
  EXPECT_EQ("text", JsonValueAsString(object["s"]));
  EXPECT_EQ("", JsonValueAsString(object["n"]));
  EXPECT_EQ("", JsonValueAsString(object["b"]));
  EXPECT_EQ("", JsonValueAsString(object["missing"]));
  EXPECT_EQ("", JsonValueAsString(object));
  // The zero in the middle must be kept: the length decides and not a terminator.
  const uint8_t bytes[] = {'a', 0, 'b'};
  EXPECT_EQ(std::string("a\0b", 3), BytesToString(bytes, 3));
  EXPECT_EQ("", BytesToString(nullptr, 3));
  EXPECT_EQ("0", Int64ToString(0));
  EXPECT_EQ("-1", Int64ToString(-1));
  EXPECT_EQ("9223372036854775807", Int64ToString(INT64_MAX));
  // The lowest value has no positive counterpart in 64 bits, so a conversion that negates first
  // would overflow.
  EXPECT_EQ("-9223372036854775808", Int64ToString(INT64_MIN));
}

}  // namespace
