#include "foundation/fast_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fakes/fault_stream.h"
#include "platform/com_ptr.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::FaultStream;

// Bytes one chunk apart differ, so a chunk read in place of its neighbour shows up. Over 16384
// bytes the first term grows by 114688, which is 2 modulo 26, and the division grows by 65 or 66,
// which is 13 or 14, so the letter moves by 15 or 16.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

class FastStreamTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the bodies use stream_ without a
  // null check.
  void SetUp() override { ASSERT_HR_OK(CreateFastStreamSpecial(stream_.Put())); }

  // The assertions leave this helper only, not the test that called it. Comparing the count keeps
  // a short write from passing unnoticed.
  void Write(IStream* stream, const std::string& bytes) {
    ULONG written = 0;
    ASSERT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    ASSERT_EQ(bytes.size(), written);
  }
  // Hands back the HRESULT unchecked, since some callers expect a failure.
  HRESULT SeekTo(IStream* stream, int64_t offset, DWORD origin = STREAM_SEEK_SET) {
    return stream->Seek(LARGE_INTEGER{offset}, origin, nullptr);
  }
  // A move of 0 from the current position changes nothing but reports where the stream stands.
  uint64_t Position(IStream* stream) {
    ULARGE_INTEGER at{};
    EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
    return at.QuadPart;
  }
  // STATFLAG_NONAME asks for no name, so there is no string to free afterwards.
  uint64_t Size(IStream* stream) {
    STATSTG stat{};
    EXPECT_HR_OK(stream->Stat(&stat, STATFLAG_NONAME));
    return stat.cbSize.QuadPart;
  }
  // Reads the whole stream from its start in pieces of `piece` bytes.
  std::string ReadAll(IStream* stream, ULONG piece = 65536) {
    // The rewind and the reads move the position, which ends at the size. A test that cares about
    // the position must check it before it calls ReadAll.
    EXPECT_HR_OK(SeekTo(stream, 0));
    std::string out;
    std::string buffer(piece, '\0');
    for (;;) {
      ULONG got = 0;
      EXPECT_HR_OK(stream->Read(&buffer[0], piece, &got));
      // The only way out of the loop: a read of zero bytes, or a failed one that left the count at
      // 0.
      if (got == 0) break;
      out.append(buffer, 0, got);
    }
    return out;
  }

  ComPtr<IStream> stream_;
};

// One seek: a stream of `size` bytes is put at `start`, then moved by `move` from `origin`.
struct SeekCase {
  // Becomes part of the test name, so it holds only letters and digits, and no two cases of a
  // table may share one.
  const char* name;
  uint32_t size;
  uint32_t start;
  int64_t move;
  DWORD origin;
  HRESULT result;
  // Checked after failures too, since a refused seek can still move the position.
  uint64_t position_after;
};

// googletest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class FastStreamSeekTest : public FastStreamTest, public ::testing::WithParamInterface<SeekCase> {};

// A refused move still applies its origin: the position becomes 0 for STREAM_SEEK_SET and the size
// for STREAM_SEEK_END, and stays for STREAM_SEEK_CUR. With 100 bytes at position 50, a move of
// -101 from the end would give -1, so it fails and leaves the position at 100, not 50.
TEST_P(FastStreamSeekTest, MovesOrFailsLeavingThePositionAtTheOrigin) {
  const SeekCase& c = GetParam();
  if (c.size > 0) Write(stream_.Get(), std::string(c.size, 'x'));
  ASSERT_HR_OK(SeekTo(stream_.Get(), c.start));
  // No case expects 12345, so a seek that succeeds without reporting its result is caught.
  ULARGE_INTEGER reported{12345};
  EXPECT_HR_EQ(c.result, stream_->Seek(LARGE_INTEGER{c.move}, c.origin, &reported));
  if (SUCCEEDED(c.result)) {
    EXPECT_EQ(c.position_after, reported.QuadPart);
  }
  EXPECT_EQ(c.position_after, Position(stream_.Get()));
}

// Cut to 32 bits these would look like small moves: the maximum becomes -1 and would land at 49
// from position 50, the minimum becomes 0 and would land on the end with S_OK. The sum has to be
// checked at full width, without overflow.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// 4294967295 is the largest position accepted and 4294967296 the first one refused. A position
// past the size is valid and leaves the size alone, and an unknown origin fails without moving
// anything.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastStreamSeekTest,
    ::testing::Values(
        SeekCase{"EndMinusOneOfEmpty", 0, 0, -1, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
        SeekCase{"StartPast4GiB", 0, 0, 4294967296LL, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0},
        SeekCase{"StartTo4GiBMinusOne", 0, 0, 4294967295LL, STREAM_SEEK_SET, S_OK, 4294967295u},
        SeekCase{"FailFromEndStaysAtEnd", 100, 50, -101, STREAM_SEEK_END, STG_E_INVALIDFUNCTION,
                 100},
        SeekCase{"FailFromCurrentStays", 100, 50, -51, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 50},
        SeekCase{"FailFromStartGoesToZero", 100, 50, -1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0},
        SeekCase{"ForwardFromCurrent", 100, 50, 10, STREAM_SEEK_CUR, S_OK, 60},
        SeekCase{"BackFromEnd", 100, 50, -100, STREAM_SEEK_END, S_OK, 0},
        SeekCase{"PastTheSize", 100, 50, 200, STREAM_SEEK_SET, S_OK, 200},
        SeekCase{"UnknownOriginKeepsPosition", 100, 50, 0, 3, STG_E_INVALIDFUNCTION, 50},
        SeekCase{"HugeForwardDoesNotWrap", 100, 50, kInt64Max, STREAM_SEEK_CUR,
                 STG_E_INVALIDFUNCTION, 50},
        SeekCase{"HugeBackDoesNotWrap", 100, 50, kInt64Min, STREAM_SEEK_END, STG_E_INVALIDFUNCTION,
                 100}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

// Offset 16384 is the first byte of the second chunk. The first chunk was never written, yet it
// has to read as 16384 zeros.
TEST_F(FastStreamTest, OneByteAtTheSecondChunkLeavesZerosBefore) {
  ASSERT_HR_OK(SeekTo(stream_.Get(), 16384));
  Write(stream_.Get(), "z");
  EXPECT_EQ(16385u, Size(stream_.Get()));
  EXPECT_EQ(std::string(16384, '\0') + "z", ReadAll(stream_.Get()));
}

TEST_F(FastStreamTest, ReadsBackAcrossChunkBordersInOddPieces) {
  // The sizes end inside the second chunk, exactly on a border, one byte past it, and 77 bytes
  // into the fourth chunk. In the 20000 byte case the third write covers 12002 to 18002 and the
  // third read starts at 14000, so both cross the border at 16384.
  for (size_t size : {size_t{20000}, size_t{16384}, size_t{16385}, size_t{3 * 16384 + 77}}) {
    ComPtr<IStream> stream;
    ASSERT_HR_OK(CreateFastStreamSpecial(stream.Put()));
    const std::string bytes = Pattern(size);
    // Written in pieces that straddle the borders, read back in others.
    for (size_t at = 0; at < size; at += 6001) Write(stream.Get(), bytes.substr(at, 6001));
    EXPECT_EQ(bytes, ReadAll(stream.Get(), 7000)) << size;
  }
}

// Overwriting bytes 10 to 14 must not cut the stream to the end of the write, which would be 15.
TEST_F(FastStreamTest, WriteInsideKeepsTheSize) {
  Write(stream_.Get(), Pattern(40000));
  ASSERT_HR_OK(SeekTo(stream_.Get(), 10));
  Write(stream_.Get(), "HELLO");
  EXPECT_EQ(40000u, Size(stream_.Get()));
  std::string expected = Pattern(40000);
  expected.replace(10, 5, "HELLO");
  EXPECT_EQ(expected, ReadAll(stream_.Get()));
}

TEST_F(FastStreamTest, SmallerSizeCutsReadsAndDroppedBytesReturnAsZero) {
  Write(stream_.Get(), std::string(100, 'q'));
  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{10}));
  EXPECT_EQ(100u, Position(stream_.Get()));  // SetSize keeps the position
  // A piece of 100 asks for more than the 10 bytes left, so the read itself has to stop at the
  // size.
  EXPECT_EQ(std::string(10, 'q'), ReadAll(stream_.Get(), 100));

  // Growing from 10 to 50 must not bring back the old 'q' bytes.
  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{50}));
  EXPECT_EQ(std::string(10, 'q') + std::string(40, '\0'), ReadAll(stream_.Get()));

  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{5}));
  // The gap now comes from a write instead of SetSize: 5 kept bytes, 75 zeros for offsets 5 to 79,
  // then the new byte at 80.
  ASSERT_HR_OK(SeekTo(stream_.Get(), 80));
  Write(stream_.Get(), "w");
  EXPECT_EQ(std::string(5, 'q') + std::string(75, '\0') + "w", ReadAll(stream_.Get()));
}

TEST_F(FastStreamTest, ReadingPastTheSizeGivesNothing) {
  Write(stream_.Get(), "abc");
  ASSERT_HR_OK(SeekTo(stream_.Get(), 10));
  char buffer[4];
  // The preset shows that the read stores a count of 0 rather than leaving the variable alone.
  ULONG got = 99;
  EXPECT_HR_OK(stream_->Read(buffer, sizeof(buffer), &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(10u, Position(stream_.Get()));
}

TEST_F(FastStreamTest, NothingPasses4GiBMinusOne) {
  // Two bytes from 0xFFFFFFFE would end at 0x100000000, one past the largest end. The write is
  // refused whole: no first byte is stored, and neither size nor position moves.
  ASSERT_HR_OK(SeekTo(stream_.Get(), 0xFFFFFFFEu));
  ULONG written = 99;
  EXPECT_HR_EQ(STG_E_MEDIUMFULL, stream_->Write("ab", 2, &written));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(0u, Size(stream_.Get()));
  EXPECT_EQ(0xFFFFFFFEu, Position(stream_.Get()));
  // The low 32 bits of this size are 0, which is also the current size, so only the result tells a
  // refusal from a cut value.
  EXPECT_HR_EQ(STG_E_INVALIDFUNCTION, stream_->SetSize(ULARGE_INTEGER{1ULL << 32}));
  EXPECT_EQ(0u, Size(stream_.Get()));
}

TEST_F(FastStreamTest, ClonesShareBytesAndOutliveTheOriginal) {
  Write(stream_.Get(), "0123456789");
  ComPtr<IStream> clone;
  ASSERT_HR_OK(stream_->Clone(clone.Put()));
  EXPECT_EQ(10u, Position(clone.Get()));  // same position, own from now on
  // The write moves the clone from 10 to 13 and leaves the original at 10, but the original sees
  // the three new bytes and the new size.
  Write(clone.Get(), "ABC");
  EXPECT_EQ(10u, Position(stream_.Get()));
  EXPECT_EQ("0123456789ABC", ReadAll(stream_.Get()));

  // The shared bytes must live as long as the last stream that uses them. The clone still stands
  // at 13, so "D" lands behind "ABC".
  stream_.Reset();
  Write(clone.Get(), "D");
  EXPECT_EQ("0123456789ABCD", ReadAll(clone.Get()));
  EXPECT_HR_EQ(STG_E_INVALIDPOINTER, clone->Clone(nullptr));
}

// Source and target share one position here, so it must move once, from 2 to 6, and not once for
// the read and again for the write.
TEST_F(FastStreamTest, CopyToItselfAdvancesAndChangesNothing) {
  Write(stream_.Get(), "abcdef");
  ASSERT_HR_OK(SeekTo(stream_.Get(), 2));
  ULARGE_INTEGER read{}, written{};
  ASSERT_HR_OK(stream_->CopyTo(stream_.Get(), ULARGE_INTEGER{100}, &read, &written));
  EXPECT_EQ(4u, read.QuadPart);
  EXPECT_EQ(4u, written.QuadPart);
  EXPECT_EQ(6u, Position(stream_.Get()));
  EXPECT_EQ("abcdef", ReadAll(stream_.Get()));
}

TEST_F(FastStreamTest, CopyToAShorterTargetGrowsItFromItsPosition) {
  const std::string bytes = Pattern(50000);
  Write(stream_.Get(), bytes);
  ASSERT_HR_OK(SeekTo(stream_.Get(), 1000));
  ComPtr<IStream> target;
  ASSERT_HR_OK(CreateFastStreamSpecial(target.Put()));
  Write(target.Get(), "0123456789");
  // The source starts at 1000 and the target at 5, so their chunk borders fall at different points
  // of the copy. The target keeps its first 5 bytes, loses the other 5 to the copy and ends at 5 +
  // 49000.
  ASSERT_HR_OK(SeekTo(target.Get(), 5));

  ULARGE_INTEGER read{}, written{};
  ASSERT_HR_OK(stream_->CopyTo(target.Get(), ULARGE_INTEGER{~0ULL}, &read, &written));
  EXPECT_EQ(49000u, read.QuadPart);
  EXPECT_EQ(49000u, written.QuadPart);
  EXPECT_EQ(50000u, Position(stream_.Get()));
  EXPECT_EQ(49005u, Position(target.Get()));
  EXPECT_EQ("01234" + bytes.substr(1000), ReadAll(target.Get()));
}

// The write left the position at 3, which is the size. Both counts must be set from 7 to 0, and
// the target must not even get an empty write.
TEST_F(FastStreamTest, CopyFromAtOrPastTheSizeCopiesNothing) {
  Write(stream_.Get(), "abc");
  auto target = FaultStream::Create();
  ULARGE_INTEGER read{7}, written{7};
  ASSERT_HR_OK(stream_->CopyTo(target.Get(), ULARGE_INTEGER{10}, &read, &written));
  EXPECT_EQ(0u, read.QuadPart);
  EXPECT_EQ(0u, written.QuadPart);
  EXPECT_TRUE(target->write_sizes().empty());
}

TEST_F(FastStreamTest, CopyWritesPiecesThatEndAtChunkBorders) {
  Write(stream_.Get(), Pattern(40000));
  ASSERT_HR_OK(SeekTo(stream_.Get(), 100));
  auto target = FaultStream::Create();
  ASSERT_HR_OK(stream_->CopyTo(target.Get(), ULARGE_INTEGER{39000}, nullptr, nullptr));
  EXPECT_EQ((std::vector<ULONG>{16284, 16384, 6332}), target->write_sizes());
  EXPECT_EQ(Pattern(40000).substr(100, 39000), target->contents());

  // Chunks of one run go out together, up to a megabyte, still ending at chunk borders.
  ComPtr<IStream> large;
  ASSERT_HR_OK(CreateFastStreamSpecial(large.Put()));
  ASSERT_TRUE(xfc::XFastStreamSpecial::FromStream(large.Get())->Reserve(3u << 20));
  const std::string bytes = Pattern((3u << 20) - 7);
  Write(large.Get(), bytes);
  ASSERT_HR_OK(SeekTo(large.Get(), 100));
  auto file = FaultStream::Create();
  ASSERT_HR_OK(large->CopyTo(file.Get(), ULARGE_INTEGER{bytes.size()}, nullptr, nullptr));
  EXPECT_EQ((std::vector<ULONG>{(1u << 20) - 100, 1u << 20, (1u << 20) - 7}), file->write_sizes());
  EXPECT_EQ(bytes.substr(100), file->contents());
}

struct CopyFaultCase {
  const char* name;
  dvtest::FaultPlan plan;
};

void PrintTo(const CopyFaultCase& c, std::ostream* os) { *os << c.name; }

class FastStreamCopyFaultTest : public FastStreamTest,
                                public ::testing::WithParamInterface<CopyFaultCase> {};

// A target that takes fewer bytes than it was given, or fails a write, a seek or SetSize,
// ends the copy with STG_E_INVALIDFUNCTION and is put back at its old position and size.
TEST_P(FastStreamCopyFaultTest, RollsTheTargetBack) {
  Write(stream_.Get(), Pattern(40000));
  ASSERT_HR_OK(SeekTo(stream_.Get(), 0));
  // Starting at 3 of 6 bytes makes a rollback differ from a plain reset to 0 and from an emptied
  // target.
  auto target = FaultStream::Create("abcdef", GetParam().plan);
  target->set_position(3);

  ULARGE_INTEGER read{}, written{};
  EXPECT_HR_EQ(STG_E_INVALIDFUNCTION,
               stream_->CopyTo(target.Get(), ULARGE_INTEGER{40000}, &read, &written));
  EXPECT_EQ(6u, target->contents().size());
  // Only the bytes before the start are compared, as the copy may have overwritten those from 3 on
  // before it failed.
  EXPECT_EQ("abc", target->contents().substr(0, 3));
  EXPECT_EQ(3u, target->position());
  EXPECT_LE(written.QuadPart, read.QuadPart);
}

// Lets a table row name just the fault it sets and leave the rest of the plan at its defaults. A
// lambda without captures converts to this function pointer.
dvtest::FaultPlan Plan(void (*set)(dvtest::FaultPlan*)) {
  dvtest::FaultPlan plan;
  set(&plan);
  return plan;
}

// The pieces hold 16384 bytes, so a fault at 20000 hits the second one after the first went
// through, while a limit of 1000 already cuts the first one short.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastStreamCopyFaultTest,
    ::testing::Values(
        CopyFaultCase{"WriteFailsInTheSecondPiece",
                      Plan([](dvtest::FaultPlan* p) { p->write_fails_at = 20000; })},
        CopyFaultCase{"ShortWrites", Plan([](dvtest::FaultPlan* p) { p->max_write = 1000; })},
        CopyFaultCase{"WriteFailsAfterTakingItsPiece",
                      Plan([](dvtest::FaultPlan* p) { p->write_fails_on_call = 2; })},
        CopyFaultCase{"SeekFails", Plan([](dvtest::FaultPlan* p) { p->seek_fails_on_call = 1; })},
        CopyFaultCase{"SetSizeFails",
                      Plan([](dvtest::FaultPlan* p) { p->set_size_fails_on_call = 1; })}),
    [](const ::testing::TestParamInfo<CopyFaultCase>& info) { return info.param.name; });

TEST_F(FastStreamTest, CommitAcceptsOnlyKnownFlags) {
  // 0 to 15 are all combinations of the four low bits, and 16 is the first value outside them.
  for (DWORD flags = 0; flags < 16; ++flags) EXPECT_HR_OK(stream_->Commit(flags)) << flags;
  EXPECT_HR_EQ(E_INVALIDARG, stream_->Commit(16));
}

TEST_F(FastStreamTest, StatGivesOnlyTheSize) {
  Write(stream_.Get(), "abc");
  STATSTG stat;
  // The fill makes a field that Stat leaves unset differ from the expected zeros.
  std::memset(&stat, 0xAB, sizeof(stat));
  ASSERT_HR_OK(stream_->Stat(&stat, STATFLAG_DEFAULT));
  EXPECT_EQ(nullptr, stat.pwcsName);
  EXPECT_EQ(0u, stat.type);
  EXPECT_EQ(3u, stat.cbSize.QuadPart);
  EXPECT_EQ(0u, stat.grfMode);
}

TEST_F(FastStreamTest, FromStreamKnowsOnlyFastStreams) {
  xfc::XFastStreamSpecial* self = xfc::XFastStreamSpecial::FromStream(stream_.Get());
  ASSERT_NE(nullptr, self);
  EXPECT_EQ(static_cast<IStream*>(self), stream_.Get());
  ComPtr<IStream> clone, other;
  ASSERT_HR_OK(stream_->Clone(clone.Put()));
  ASSERT_HR_OK(CreateFastStreamSpecial(other.Put()));
  EXPECT_TRUE(self->SharesBytesWith(*xfc::XFastStreamSpecial::FromStream(clone.Get())));
  EXPECT_FALSE(self->SharesBytesWith(*xfc::XFastStreamSpecial::FromStream(other.Get())));
  // The temporary FaultStream lives to the end of the full expression, so the pointer is valid
  // during the call.
  EXPECT_EQ(nullptr, xfc::XFastStreamSpecial::FromStream(FaultStream::Create("abc").Get()));
  EXPECT_EQ(nullptr, xfc::XFastStreamSpecial::FromStream(nullptr));
  // The borrowed pointer took no reference of its own.
  EXPECT_EQ(2u, stream_->AddRef());
  stream_->Release();
}

// A span holds the lesser of what is left of the chunk and what is left of the stream. At 100 that
// is 16384 - 100 = 16284, at 16384 the size decides with 3616, and at or past the size it is 0.
TEST_F(FastStreamTest, ReadSpansEndAtChunkBordersAndTheSize) {
  Write(stream_.Get(), Pattern(20000));
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(stream_.Get());
  const struct {
    int64_t at;
    uint32_t count;
  } cases[] = {{0, 16384}, {100, 16284}, {16383, 1}, {16384, 3616},
               {19999, 1}, {20000, 0},   {30000, 0}};
  for (const auto& c : cases) {
    ASSERT_HR_OK(SeekTo(stream_.Get(), c.at));
    uint32_t count = 12345;
    const uint8_t* span = fast->ReadSpan(&count);
    EXPECT_EQ(c.count, count) << c.at;
    // With a count of 0 the pointer is not looked at.
    if (count > 0) {
      EXPECT_EQ(Pattern(20000).substr(c.at, count),
                std::string(reinterpret_cast<const char*>(span), count));
    }
    EXPECT_EQ(uint64_t(c.at), Position(stream_.Get())) << "a span leaves the position";
  }
  ASSERT_HR_OK(SeekTo(stream_.Get(), 10));
  // Reading through spans takes two steps: ReadSpan shows the bytes, and Skip moves past those
  // used.
  fast->Skip(5);
  EXPECT_EQ(15u, Position(stream_.Get()));
}

TEST_F(FastStreamTest, WriteSpansActAsWrites) {
  Write(stream_.Get(), "head");
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(stream_.Get());
  // A write past the end: the gap reads as zero, even over bytes a smaller SetSize dropped.
  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{2}));
  ASSERT_HR_OK(SeekTo(stream_.Get(), 16380));
  // The ten bytes run from 16380 to 16389 and so touch two chunks. Reserve comes before WriteSpan,
  // and CommitWrite then moves the position and, if needed, the size.
  ASSERT_TRUE(fast->Reserve(10));
  EXPECT_EQ(2u, Size(stream_.Get())) << "reserving changes no size";
  uint32_t room = 0;
  uint8_t* span = fast->WriteSpan(&room);
  ASSERT_EQ(4u, room) << "the room ends at the chunk border";
  std::memcpy(span, "abcd", 4);
  fast->CommitWrite(4);
  span = fast->WriteSpan(&room);
  ASSERT_EQ(16384u, room);
  // Six bytes go into the span but four are committed, so "XX" must not become part of the stream:
  // 16384 + 4 gives the size of 16388.
  std::memcpy(span, "efghXX", 6);
  fast->CommitWrite(4);
  EXPECT_EQ(16388u, Position(stream_.Get()));
  EXPECT_EQ("he" + std::string(16378, '\0') + "abcdefgh", ReadAll(stream_.Get()));
  // Inside the size, the size stays.
  ASSERT_HR_OK(SeekTo(stream_.Get(), 0));
  ASSERT_TRUE(fast->Reserve(2));
  std::memcpy(fast->WriteSpan(&room), "HE", 2);
  fast->CommitWrite(2);
  EXPECT_EQ(16388u, Size(stream_.Get()));
  EXPECT_EQ("HE", ReadAll(stream_.Get()).substr(0, 2));
}

TEST_F(FastStreamTest, ReserveRefusesThePast4GiBEnd) {
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(stream_.Get());
  ASSERT_HR_OK(SeekTo(stream_.Get(), 0xFFFFFFF0));
  // 0xFFFFFFF0 + 0x20 is 0x100000010. Kept in 32 bits the end would wrap to 0x10 and look small
  // enough.
  EXPECT_FALSE(fast->Reserve(0x20));
  EXPECT_EQ(0u, Size(stream_.Get()));
}

TEST_F(FastStreamTest, AnswersOnlyTheStreamInterfaces) {
  for (const IID& iid : {IID_IStream, IID_ISequentialStream, IID_IUnknown}) {
    ComPtr<IUnknown> face;
    EXPECT_HR_OK(stream_->QueryInterface(iid, face.PutVoid()));
    // COM identity: each of these interfaces is the same object at the same address.
    EXPECT_EQ(static_cast<IUnknown*>(stream_.Get()), face.Get());
  }
  // Any non-null start value will do; it shows that a refused query clears the pointer.
  void* face = &face;
  EXPECT_HR_EQ(E_NOINTERFACE, stream_->QueryInterface(IID_ILockBytes, &face));
  EXPECT_EQ(nullptr, face);
  EXPECT_HR_EQ(E_INVALIDARG, CreateFastStreamSpecial(nullptr));
}

TEST_F(FastStreamTest, EveryChangeThroughAnyCloneMovesTheGeneration) {
  Write(stream_.Get(), Pattern(40000));
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(stream_.Get());
  ComPtr<IStream> clone;
  ASSERT_HR_OK(stream_->Clone(clone.Put()));
  xfc::XFastStreamSpecial* other = xfc::XFastStreamSpecial::FromStream(clone.Get());
  uint64_t seen = fast->generation();
  auto changed = [&]() {
    const bool moved = fast->generation() != seen;
    seen = fast->generation();
    EXPECT_EQ(seen, other->generation()) << "clones share the count";
    return moved;
  };
  // Reading, seeking, cloning and copying out change nothing.
  ReadAll(clone.Get(), 999);
  ComPtr<IStream> target;
  ASSERT_HR_OK(CreateFastStreamSpecial(target.Put()));
  ASSERT_HR_OK(SeekTo(stream_.Get(), 0));
  ASSERT_HR_OK(stream_->CopyTo(target.Get(), ULARGE_INTEGER{100}, nullptr, nullptr));
  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{40000}));
  EXPECT_FALSE(changed());
  ASSERT_HR_OK(SeekTo(clone.Get(), 5));
  Write(clone.Get(), "x");  // overwrites one byte inside the size
  EXPECT_TRUE(changed());
  ASSERT_HR_OK(clone->SetSize(ULARGE_INTEGER{39999}));
  EXPECT_TRUE(changed());
  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{50000}));
  EXPECT_TRUE(changed());
  ASSERT_HR_OK(SeekTo(clone.Get(), 7));
  ASSERT_TRUE(other->Reserve(1));
  uint32_t room = 0;
  other->WriteSpan(&room)[0] = 'y';
  other->CommitWrite(1);
  EXPECT_TRUE(changed());
}

TEST_F(FastStreamTest, ReservedRunsHoldWhatIsWrittenAcrossTheirBorders) {
  // Big enough for one run of bulk memory, then growth by writes past it.
  const std::string bytes = Pattern(5u << 20);
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(stream_.Get());
  ASSERT_HR_OK(SeekTo(stream_.Get(), 3));
  ASSERT_TRUE(fast->Reserve(3u << 20));
  EXPECT_EQ(0u, Size(stream_.Get()));
  ASSERT_HR_OK(SeekTo(stream_.Get(), 0));
  for (size_t at = 0; at < bytes.size(); at += 70001) {
    Write(stream_.Get(), bytes.substr(at, 70001));
  }
  EXPECT_EQ(bytes, ReadAll(stream_.Get(), 12345));
  // Bytes that a smaller size dropped read as zero when the size grows again.
  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{10}));
  ASSERT_HR_OK(stream_->SetSize(ULARGE_INTEGER{3u << 20}));
  EXPECT_EQ(bytes.substr(0, 10) + std::string((3u << 20) - 10, '\0'), ReadAll(stream_.Get()));
}

TEST_F(FastStreamTest, TakeOverMovesTheBytesOfAnotherStream) {
  ComPtr<IStream> donor, donor_clone, clone;
  ASSERT_HR_OK(CreateFastStreamSpecial(donor.Put()));
  Write(donor.Get(), Pattern(30000));
  ASSERT_HR_OK(donor->Clone(donor_clone.Put()));
  ASSERT_HR_OK(stream_->Clone(clone.Put()));
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(stream_.Get());
  xfc::XFastStreamSpecial* giver = xfc::XFastStreamSpecial::FromStream(donor.Get());
  const uint64_t before = fast->generation();
  ASSERT_TRUE(fast->TakeOver(giver));
  EXPECT_NE(before, fast->generation());
  EXPECT_EQ(30000u, Position(stream_.Get())) << "as if it had written them";
  EXPECT_EQ(Pattern(30000), ReadAll(clone.Get()));
  EXPECT_EQ(0u, Size(donor_clone.Get()));
  EXPECT_EQ(0u, Position(donor.Get()));
  Write(donor.Get(), "new");
  EXPECT_EQ("new", ReadAll(donor.Get()));
  EXPECT_EQ(Pattern(30000), ReadAll(stream_.Get()));
  // Refused, with nothing changed, unless this stream is empty and at its start and the two
  // hold different bytes.
  EXPECT_FALSE(fast->TakeOver(giver)) << "not empty";
  ComPtr<IStream> empty;
  ASSERT_HR_OK(CreateFastStreamSpecial(empty.Put()));
  xfc::XFastStreamSpecial* taker = xfc::XFastStreamSpecial::FromStream(empty.Get());
  ASSERT_HR_OK(SeekTo(empty.Get(), 1));
  EXPECT_FALSE(taker->TakeOver(giver)) << "not at its start";
  ASSERT_HR_OK(SeekTo(empty.Get(), 0));
  EXPECT_FALSE(taker->TakeOver(xfc::XFastStreamSpecial::FromStream(empty.Get())));
  EXPECT_FALSE(taker->TakeOver(nullptr));
  EXPECT_EQ("new", ReadAll(donor.Get()));
  EXPECT_EQ(0u, Size(empty.Get()));
}

}  // namespace
