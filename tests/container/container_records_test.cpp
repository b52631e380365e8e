/*
 * Pins down the byte layout of the container records and how their readers and writers act on
 * damaged input. Expected bytes are built by hand with Le16, Le32 and Lpp4 and compared as hex
 * with what the code under test wrote, so a mistake shared by a reader and its writer cannot hide.
 * Read tests feed hand-made bytes through NewStream, which returns the stream rewound, while fault
 * streams play media that run full, hide their size or lie about it. UnicodeLPP4's Read and Write
 * report success even on short data. The record functions answer E_FAIL, except the transform map
 * reader, which keeps the entries it could read whole.
 */
#include "container/container_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/fault_stream.h"
#include "platform/hglobal_stream.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up shift to 8..15; a signed char could
  // give a negative index into kDigits.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}
std::string Le16(uint16_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

// The on-disk form of a length-prefixed text, built independently of UnicodeLPP4.
std::string Lpp4(const std::u16string& text) {
  // The length counts bytes, not UTF-16 units, and leaves out both itself and the pad. For u"abc"
  // it is 6, and the whole item takes 4 + 6 + 2 = 12 bytes.
  std::string out = Le32(static_cast<uint32_t>(text.size() * 2));
  for (char16_t c : text) out += Le16(c);
  // An odd number of units ends two bytes short of a four-byte boundary, so one zero unit fills
  // the gap.
  if (text.size() % 2) out += Le16(0);
  return out;
}

// Returns the stream at position 0, ready for a reader. The checks are EXPECT, not ASSERT, because
// a fatal gtest assertion needs a function that returns void.
ComPtr<IStream> NewStream(const std::string& bytes = std::string()) {
  ComPtr<IStream> stream;
  EXPECT_HR_OK(dv::CreateStreamOnHGlobal(nullptr, true, stream.Put()));
  if (!bytes.empty()) {
    ULONG written = 0;
    EXPECT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  }
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Takes the size from Stat and reads from the start wherever the position was, so it can follow a
// write directly. It leaves the position at the end; a test that goes on to read the stream must
// rewind it first.
std::string Contents(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(stat.cbSize.QuadPart, '\0');
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &read);
  bytes.resize(read);
  return bytes;
}

uint64_t Position(IStream* stream) {
  ULARGE_INTEGER pos{};
  // Moving by zero from the current place changes nothing but reports where the stream stands.
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos);
  return pos.QuadPart;
}

// A stream that takes only its first `limit` bytes, then refuses every write.
ComPtr<dvtest::FaultStream> LimitedStream(size_t limit) {
  dvtest::FaultPlan plan;
  plan.write_fails_at = static_cast<int64_t>(limit);
  plan.failure = STG_E_MEDIUMFULL;
  return dvtest::FaultStream::Create(std::string(), plan);
}

// OnlineEntryBytes spells out the same entry by hand, so a change to a field here must be made
// there too.
TransformMapEntry OnlineEntry() {
  TransformMapEntry entry;
  entry.type = 1;
  entry.version_major = 1;
  entry.version_minor = 0;
  entry.name.SetData(u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}");
  entry.display_name.SetData(u"Nimb Security Document");
  entry.content_name.SetData(kMapContentName);
  entry.value = 1;
  entry.storage_name.SetData(u"NimbSecurityInfo");
  return entry;
}

std::string OnlineEntryBytes() {
  std::string body = Le32(1) + Le16(1) + Le16(0) + Lpp4(u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}") +
                     Lpp4(u"Nimb Security Document") + Lpp4(u"NimbContent") + Le32(1) +
                     Lpp4(u"NimbSecurityInfo");
  // The entry length does not count its own four bytes. The body is 8 bytes of numbers, texts of
  // 80, 48 and 28 bytes, a 4-byte value and a last text of 36, which makes 204; with the prefix
  // the entry takes 208.
  return Le32(static_cast<uint32_t>(body.size())) + body;
}

// ---------------------------------------------------------------------------------------

TEST(UnicodeLPP4Test, WritesLengthTextAndPad) {
  const struct {
    const char16_t* text;
    const char* hex;
    uint32_t size;
  } kCases[] = {
      {nullptr, "00000000", 4},           {u"", "00000000", 4},
      {u"ab", "0400000061006200", 8},     {u"abc", "060000006100620063000000", 12},
      {u"\u4e2d", "020000002d4e0000", 8},
  };
  for (const auto& c : kCases) {
    UnicodeLPP4 item(c.text);
    EXPECT_EQ(c.size, item.total_size());
    ComPtr<IStream> stream = NewStream();
    ASSERT_HR_OK(item.Write(stream.Get()));
    EXPECT_EQ(c.hex, Hex(Contents(stream.Get())));
  }
}

TEST(UnicodeLPP4Test, NullStreamIsRefused) {
  UnicodeLPP4 item(u"x");
  EXPECT_HR_EQ(E_INVALIDARG, item.Read(nullptr));
  EXPECT_HR_EQ(E_INVALIDARG, item.Write(nullptr));
}

// The text ends at the first zero unit, yet the size still follows the stored length: 4 + 6 + 2 =
// 12, not the 8 that u"a" alone would take. The marker after the pad proves that the reader
// skipped the unused units, since otherwise the next field would be read from the wrong place.
TEST(UnicodeLPP4Test, ReadStopsAtZeroUnitAndConsumesTheRest) {
  std::string bytes = Le32(6) + Le16('a') + Le16(0) + Le16('c') + Le16(0) + Le32(0xA1B2C3D4);
  ComPtr<IStream> stream = NewStream(bytes);
  UnicodeLPP4 item;
  ASSERT_HR_OK(item.Read(stream.Get()));
  EXPECT_EQ(u"a", item.text());
  EXPECT_TRUE(item.padded());
  EXPECT_EQ(12u, item.total_size());
  uint32_t next = 0;
  uint8_t raw[4];
  ULONG got = 0;
  ASSERT_HR_OK(stream->Read(raw, 4, &got));
  ASSERT_EQ(4u, got);
  // The top byte is widened to unsigned before the shift because 0xA1 << 24 does not fit in an
  // int.
  next = raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32_t>(raw[3]) << 24);
  EXPECT_EQ(0xA1B2C3D4u, next);
}

// Read returns success in these cases, so the kept text is the only sign that nothing was taken.
// The size must stay in step with it: u"old" has 6 bytes of text, a 4-byte length and a 2-byte
// pad, which is 12.
TEST(UnicodeLPP4Test, ShortOrLyingLengthKeepsOldText) {
  const std::string kCases[] = {
      Le32(8) + Le16('a'),            // text runs short
      Le32(0xFFFFFFF0u) + Le16('a'),  // length far beyond the stream
      Le32(0x7FFFFFFEu),              // nothing after the length
      std::string("\x04\x00", 2),     // length itself runs short
  };
  for (const std::string& bytes : kCases) {
    ComPtr<IStream> stream = NewStream(bytes);
    UnicodeLPP4 item(u"old");
    ASSERT_HR_OK(item.Read(stream.Get()));
    EXPECT_EQ(u"old", item.text());
    EXPECT_EQ(12u, item.total_size());
  }
}

TEST(UnicodeLPP4Test, StreamWithoutSizeReadsOnlyWhatArrives) {
  dvtest::FaultPlan plan;
  // With Stat failing, the claimed length cannot be compared with a stream size. Only 12 bytes
  // follow the claim of 0xFFFFFFFE, so the shortage has to show in the read itself.
  plan.stat_fails_at = 0;
  ComPtr<dvtest::FaultStream> stream =
      dvtest::FaultStream::Create(Le32(0xFFFFFFFEu) + Lpp4(u"abc"), plan);
  UnicodeLPP4 item(u"old");
  ASSERT_HR_OK(item.Read(stream.Get()));
  EXPECT_EQ(u"old", item.text());
}

// After a length that cannot be met, the position must be 8, past the four stray bytes. A caller
// that reads on then finds nothing, instead of taking leftover text for its next field.
TEST(UnicodeLPP4Test, LyingLengthLeavesStreamAtItsEnd) {
  const std::string bytes = Le32(1000) + "abcd";
  ComPtr<IStream> stream = NewStream(bytes);
  UnicodeLPP4 item;
  item.Read(stream.Get());
  EXPECT_EQ(bytes.size(), Position(stream.Get()));
}

// One unit needs a two-byte pad, and the stream ends before it. Unlike text that runs short, this
// text arrived whole, so it replaces the old one.
TEST(UnicodeLPP4Test, MissingPadKeepsTextButNotSize) {
  ComPtr<IStream> stream = NewStream(Le32(2) + Le16('z'));
  UnicodeLPP4 item(u"old");
  item.Read(stream.Get());
  EXPECT_EQ(u"z", item.text());
}

// The target starts as u"junk" so that the empty case proves the old text is cleared. The last
// text is a surrogate pair plus one letter: three units, hence padded, and carried as plain units.
// The final position shows that reading used exactly total_size() bytes.
TEST(UnicodeLPP4Test, RoundTripsAnyText) {
  const std::u16string kTexts[] = {u"", u"a", u"ab", u"Nimb.Transform.Data", u"\xD83D\xDE00x"};
  for (const auto& text : kTexts) {
    ComPtr<IStream> stream = NewStream();
    UnicodeLPP4(text).Write(stream.Get());
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    UnicodeLPP4 item(u"junk");
    item.Read(stream.Get());
    EXPECT_EQ(text, item.text());
    EXPECT_EQ(UnicodeLPP4(text).total_size(), item.total_size());
    EXPECT_EQ(item.total_size(), Position(stream.Get()));
  }
}

// Write hides a stream that takes too little, while WriteAll reports it, so code that must notice
// a full medium needs WriteAll. The item is 12 bytes long: limits 0 to 11 fail and 12 succeeds.
// Each call gets its own stream, because bytes accepted by the first would use up the limit of the
// second.
TEST(UnicodeLPP4Test, WriteAllReportsEveryShortWrite) {
  const UnicodeLPP4 item(u"abc");
  for (size_t limit = 0; limit < item.total_size(); ++limit) {
    EXPECT_FALSE(item.WriteAll(LimitedStream(limit).Get())) << limit;
    EXPECT_HR_OK(item.Write(LimitedStream(limit).Get()));
  }
  EXPECT_TRUE(item.WriteAll(LimitedStream(item.total_size()).Get()));
}

TEST(FixedFieldTest, U16IsLittleEndianAndExact) {
  ComPtr<IStream> stream = NewStream();
  const uint16_t value = 0xBEEF;
  ASSERT_TRUE(StreamWriteUInt16(stream.Get(), &value));
  EXPECT_EQ("efbe", Hex(Contents(stream.Get())));
  // One byte is half a value. The read must fail and leave the 7 in place, not store a partly
  // filled number.
  ComPtr<IStream> one = NewStream("\x01");
  uint16_t out = 7;
  EXPECT_FALSE(StreamReadUInt16(one.Get(), &out));
  EXPECT_EQ(7, out);
}

// ---------------------------------------------------------------------------------------

TEST(VersionRecordTest, DefaultIs48Bytes) {
  ComPtr<IStream> stream = NewStream();
  ASSERT_HR_OK(WriteVersionRecord(stream.Get(), 1, 0));
  const std::string expected = Le16(1) + Le16(0) + Lpp4(u"Nimb.Transform.Data");
  EXPECT_EQ(48u, expected.size());
  EXPECT_EQ(Hex(expected), Hex(Contents(stream.Get())));
}

// The name must match in full and in case: one letter less, one sign more or lower case is
// refused. The version numbers are handed back without being judged, so 3 and 7 pass although
// WriteVersionRecord is used with 1 and 0 above.
TEST(VersionRecordTest, ReadsNumbersAndRefusesOtherFeatureNames) {
  const struct {
    std::string bytes;
    HRESULT hr;
  } kCases[] = {
      {Le16(3) + Le16(7) + Lpp4(u"Nimb.Transform.Data"), S_OK},
      {Le16(3) + Le16(7) + Lpp4(u"nimb.transform.data"), E_FAIL},
      {Le16(3) + Le16(7) + Lpp4(u"Nimb.Transform.Dat"), E_FAIL},
      {Le16(3) + Le16(7) + Lpp4(u"Nimb.Transform.Data!"), E_FAIL},
      {Le16(3) + Le16(7), E_FAIL},
      {Le16(3) + "\x07", E_FAIL},
      {std::string(), E_FAIL},
  };
  for (const auto& c : kCases) {
    ComPtr<IStream> stream = NewStream(c.bytes);
    TransformVersion version;
    EXPECT_HR_EQ(c.hr, ReadVersionRecord(stream.Get(), &version)) << Hex(c.bytes);
    if (c.hr == S_OK) {
      EXPECT_EQ(3, version.major);
      EXPECT_EQ(7, version.minor);
    }
  }
}

// Two leading 4-byte numbers and one entry of 208 bytes make 216. EveryShortWriteFails relies on
// the same total.
TEST(TransformMapRecordTest, DefaultSingleEntryIs216Bytes) {
  ComPtr<IStream> stream = NewStream();
  ASSERT_HR_OK(WriteTransformMapRecord(stream.Get(), {OnlineEntry()}));
  const std::string expected = Le32(8) + Le32(1) + OnlineEntryBytes();
  EXPECT_EQ(216u, expected.size());
  EXPECT_EQ(Hex(expected), Hex(Contents(stream.Get())));
}

// The stored length is set to 3 though 204 bytes follow. The second entry is still found, because
// the reader advances by the fields themselves and does not jump by the length.
TEST(TransformMapRecordTest, EntryLengthIsNeverConsulted) {
  std::string entry = OnlineEntryBytes();
  entry.replace(0, 4, Le32(3));
  ComPtr<IStream> stream = NewStream(Le32(8) + Le32(2) + entry + entry);
  std::vector<TransformMapEntry> entries;
  ASSERT_HR_OK(ReadTransformMapRecord(stream.Get(), &entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(u"NimbSecurityInfo", entries[1].storage_name.text());
  EXPECT_EQ(1u, entries[1].value);
}

// The count is an upper bound: the reader stops at the first entry it cannot complete, drops that
// one and still returns S_OK. Cutting 40 bytes off the third case removes the value and the
// 36-byte storage name, so the second entry ends right after its content name. An empty stream
// gives an empty list, not an error.
TEST(TransformMapRecordTest, CountAboveEntriesPresentKeepsThosePresent) {
  const std::string entry = OnlineEntryBytes();
  const struct {
    std::string bytes;
    size_t entries;
  } kCases[] = {
      {Le32(8) + Le32(0xFFFFFFFFu) + entry, 1},
      {Le32(8) + Le32(3) + entry + entry.substr(0, 10), 1},  // second entry cut in a field
      {Le32(8) + Le32(2) + entry + entry.substr(0, entry.size() - 40), 1},
      {Le32(8), 0},
      {std::string(), 0},
  };
  for (const auto& c : kCases) {
    ComPtr<IStream> stream = NewStream(c.bytes);
    std::vector<TransformMapEntry> entries;
    ASSERT_HR_OK(ReadTransformMapRecord(stream.Get(), &entries));
    EXPECT_EQ(c.entries, entries.size());
  }
}

// Each number has bytes of its own, so swapped fields or a wrong byte order would show. The texts
// have 1, 2, 3 and 0 units to cover padded and unpadded forms, and the second entry reads
// correctly only if the first used up exactly its own bytes.
TEST(TransformMapRecordTest, ReadsEveryField) {
  TransformMapEntry entry;
  entry.type = 0x01020304;
  entry.version_major = 0x0506;
  entry.version_minor = 0x0708;
  entry.name.SetData(u"n");
  entry.display_name.SetData(u"dd");
  entry.content_name.SetData(u"ccc");
  entry.value = 0x090A0B0C;
  entry.storage_name.SetData(u"");
  ComPtr<IStream> stream = NewStream();
  ASSERT_HR_OK(WriteTransformMapRecord(stream.Get(), {entry, OnlineEntry()}));
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  std::vector<TransformMapEntry> entries;
  ASSERT_HR_OK(ReadTransformMapRecord(stream.Get(), &entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(entry.type, entries[0].type);
  EXPECT_EQ(entry.version_major, entries[0].version_major);
  EXPECT_EQ(entry.version_minor, entries[0].version_minor);
  EXPECT_EQ(u"n", entries[0].name.text());
  EXPECT_EQ(u"dd", entries[0].display_name.text());
  EXPECT_EQ(u"ccc", entries[0].content_name.text());
  EXPECT_EQ(entry.value, entries[0].value);
  EXPECT_EQ(u"", entries[0].storage_name.text());
  EXPECT_EQ(u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}", entries[1].name.text());
}

// A cut at any of the 216 positions must surface, including those inside a text, where
// UnicodeLPP4::Write alone would report success. The stream's own STG_E_MEDIUMFULL is not passed
// on; callers see E_FAIL.
TEST(TransformMapRecordTest, EveryShortWriteFails) {
  const std::vector<TransformMapEntry> entries = {OnlineEntry()};
  for (size_t limit = 0; limit < 216; ++limit) {
    EXPECT_HR_EQ(E_FAIL, WriteTransformMapRecord(LimitedStream(limit).Get(), entries)) << limit;
  }
}

// ---------------------------------------------------------------------------------------

TEST(TicketRecordTest, LayoutAndRoundTrip) {
  ComPtr<IStream> stream = NewStream();
  ASSERT_HR_OK(WriteTicketRecord(stream.Get(), "{G}", std::string("\x00\xff", 2)));
  EXPECT_EQ(
      "03000000"
      "7b477d"
      "02000000"
      "00ff",
      Hex(Contents(stream.Get())));
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  std::string guid, ticket;
  ASSERT_HR_OK(ReadTicketRecord(stream.Get(), &guid, &ticket));
  EXPECT_EQ("{G}", guid);
  EXPECT_EQ(std::string("\x00\xff", 2), ticket);
}

// Lengths with the top bit set are refused, as are zero and lengths beyond the bytes left. In
// several cases the guid is read correctly and only the ticket is bad; the guid must still keep
// its old value, so neither output may be set until both parts are in.
TEST(TicketRecordTest, RefusesEmptyNegativeAndLyingLengths) {
  const std::string kCases[] = {
      Le32(0) + Le32(1) + "t",
      Le32(1) + "g" + Le32(0),
      Le32(0xFFFFFFFFu) + "g" + Le32(1) + "t",
      Le32(0x80000000u) + "g",
      Le32(1) + "g" + Le32(0x7FFFFFFFu) + "t",
      Le32(1) + "g" + Le32(2) + "t",
      Le32(1) + "g",
      std::string(),
  };
  for (const std::string& bytes : kCases) {
    ComPtr<IStream> stream = NewStream(bytes);
    std::string guid = "keep", ticket = "keep";
    EXPECT_HR_EQ(E_FAIL, ReadTicketRecord(stream.Get(), &guid, &ticket)) << Hex(bytes);
    EXPECT_EQ("keep", guid);
    EXPECT_EQ("keep", ticket);
  }
}

TEST(TicketRecordTest, StreamLyingAboutItsSizeStillFailsOnShortBytes) {
  dvtest::FaultPlan plan;
  // The reported size makes the ticket length of 0x7FFFFFF0 look possible, so a comparison with
  // Stat lets it through. The failure has to come from counting the bytes that arrive, which are
  // just the six of "ticket".
  plan.reported_size = 0xFFFFFFF0;
  ComPtr<dvtest::FaultStream> stream =
      dvtest::FaultStream::Create(Le32(1) + "g" + Le32(0x7FFFFFF0u) + "ticket", plan);
  std::string guid, ticket;
  EXPECT_HR_EQ(E_FAIL, ReadTicketRecord(stream.Get(), &guid, &ticket));
  EXPECT_TRUE(ticket.empty());
}

// The writer refuses what ReadTicketRecord would refuse, so it cannot report success for a record
// that does not read back. A null stream is told apart by its own code.
TEST(TicketRecordTest, EmptyPartsCannotBeWritten) {
  ComPtr<IStream> stream = NewStream();
  EXPECT_HR_EQ(E_FAIL, WriteTicketRecord(stream.Get(), "", "t"));
  EXPECT_HR_EQ(E_FAIL, WriteTicketRecord(stream.Get(), "g", ""));
  EXPECT_HR_EQ(E_INVALIDARG, WriteTicketRecord(nullptr, "g", "t"));
}

// ---------------------------------------------------------------------------------------

std::string OutwardDetailBytes(uint16_t mode, uint32_t reserved32, uint16_t reserved16,
                               const std::u16string& watermark) {
  // The four texts in the middle are fixed here, so these bytes match a written record only while
  // OutwardDetail keeps them as its defaults.
  return Le16(mode) + Le32(reserved32) + Lpp4(u"NimbOutwardTicket") + Lpp4(u"-1") + Lpp4(u"-1") +
         Lpp4(u"-1") + Le16(reserved16) + Lpp4(watermark);
}

TEST(OutwardRecordTest, NewDetailWritesDefaults) {
  OutwardDetail detail;
  detail.mode = 0;
  detail.watermark.SetData(u"Confidential");
  ComPtr<IStream> stream = NewStream();
  ASSERT_HR_OK(WriteOutwardDetailRecord(stream.Get(), detail));
  EXPECT_EQ(Hex(OutwardDetailBytes(0, 1, 0, u"Confidential")), Hex(Contents(stream.Get())));
}

// The two reserved fields differ: the 32-bit one may hold anything, while any set bit in the
// 16-bit one fails the read. That field comes after the mode in the stream, so the mode must be
// held back until it has passed, which the unchanged 9 checks. The password is not part of the
// record and survives either result.
TEST(OutwardRecordTest, ReservedU32IsIgnoredAndReservedU16MustBeZero) {
  const struct {
    std::string bytes;
    HRESULT hr;
  } kCases[] = {
      {OutwardDetailBytes(1, 0xDEADBEEF, 0, u"wm"), S_OK},
      {OutwardDetailBytes(0, 1, 0, u""), S_OK},
      {OutwardDetailBytes(1, 1, 1, u"wm"), E_FAIL},
      {OutwardDetailBytes(1, 1, 0x8000, u"wm"), E_FAIL},
      {Le16(1) + Le16(1), E_FAIL},
  };
  for (const auto& c : kCases) {
    ComPtr<IStream> stream = NewStream(c.bytes);
    OutwardDetail detail;
    detail.mode = 9;
    detail.password = "pw";
    EXPECT_HR_EQ(c.hr, ReadOutwardDetailRecord(stream.Get(), &detail));
    EXPECT_EQ("pw", detail.password);
    if (c.hr == S_OK) {
      EXPECT_NE(9, detail.mode);
    } else {
      EXPECT_EQ(9, detail.mode);
    }
  }
}

TEST(OutwardRecordTest, TicketRoundTripAndEmptyParts) {
  OutwardDetail detail;
  detail.guid = "{GUID}";
  detail.enciphered_detail = {1, 2, 3};
  ComPtr<IStream> stream = NewStream();
  ASSERT_HR_OK(WriteOutwardTicketRecord(stream.Get(), detail));
  EXPECT_EQ(Hex(Le32(6) + "{GUID}" + Le32(3) + "\x01\x02\x03"), Hex(Contents(stream.Get())));
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  OutwardDetail read;
  ASSERT_HR_OK(ReadOutwardTicketRecord(stream.Get(), &read));
  EXPECT_EQ("{GUID}", read.guid);
  EXPECT_EQ(detail.enciphered_detail, read.enciphered_detail);

  // The enciphered bytes are still set, so the empty guid alone causes the refusal.
  detail.guid.clear();
  EXPECT_HR_EQ(E_FAIL, WriteOutwardTicketRecord(NewStream().Get(), detail));
  const std::string kBad[] = {Le32(0) + Le32(1) + "x", Le32(1) + "g" + Le32(0),
                              Le32(1) + "g" + Le32(0x10000000u) + "x"};
  // The last two inputs hold a valid guid before the bad part, and it must not reach the output.
  for (const std::string& bytes : kBad) {
    OutwardDetail out;
    EXPECT_HR_EQ(E_FAIL, ReadOutwardTicketRecord(NewStream(bytes).Get(), &out));
    EXPECT_TRUE(out.guid.empty());
  }
}

}  // namespace
