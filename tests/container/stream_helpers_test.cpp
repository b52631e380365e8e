/*
 * Checks the stream helpers against fake streams that can fail or fall short at a chosen step, and
 * the reference counting of the medium type. A plan sets the fault, the helper runs, and the test
 * looks at the result code, the positions and what was written. The helpers differ in how they
 * report trouble: some pass the stream's own code on, others turn it into E_FAIL, and the size
 * query answers 0. Callers depend on these differences, so the exact codes are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "container/doc_medium.h"
#include "container/storage_helpers.h"
#include "fakes/fault_stream.h"
#include "foundation/fast_stream.h"
#include "platform/com_ptr.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::FaultPlan;
using dvtest::FaultStream;

// A copy would release the same references twice.
static_assert(!std::is_copy_constructible_v<DocMedium> && !std::is_copy_assignable_v<DocMedium>);

// The count starts at 1 for the local pointer. The first medium makes it 2, the move leaves it at
// 2, and the second medium makes it 3. Leaving the block brings it back to 1.
TEST(DocMediumTest, HoldsOneReferenceAndDropsItOnce) {
  auto stream = FaultStream::Create("x");
  {
    DocMedium medium = DocMedium::OfStream(stream.Get());
    EXPECT_EQ(2u, stream->references());
    DocMedium moved(std::move(medium));
    // The source of a move has to end up empty. If it kept its kind, its destructor would release
    // the reference that now belongs to the new medium.
    EXPECT_EQ(kDocMediumNone, medium.kind);
    EXPECT_EQ(kDocMediumStream, moved.kind);
    EXPECT_EQ(2u, stream->references());
    DocMedium storage = DocMedium::OfStorage(stream.Get());
    EXPECT_EQ(3u, stream->references());
  }
  EXPECT_EQ(1u, stream->references());
}

TEST(OpenStreamFromMediumTest, AnswersByKind) {
  dvtest::TempDir dir;
  dvtest::WriteFile(dir.File("doc"), "content");
  auto stream = FaultStream::Create("s");
  ComPtr<IStream> out;

  EXPECT_HR_EQ(E_INVALIDARG, OpenStreamFromMedium(DocMedium(), out.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, OpenStreamFromMedium(DocMedium::OfStream(stream.Get()), nullptr));
  // A null stream is E_FAIL here, while OpenStorageFromMedium answers E_INVALIDARG for the same
  // medium.
  EXPECT_HR_EQ(E_FAIL, OpenStreamFromMedium(DocMedium::OfStream(nullptr), out.Put()));
  EXPECT_HR_EQ(E_FAIL, OpenStreamFromMedium(DocMedium::OfStorage(stream.Get()), out.Put()));
  EXPECT_HR_EQ(STG_E_FILENOTFOUND,
               OpenStreamFromMedium(DocMedium::OfPath(dvtest::U16(dir.File("none"))), out.Put()));
  // None of the failures above left anything in the output.
  EXPECT_EQ(nullptr, out.Get());

  ASSERT_HR_OK(OpenStreamFromMedium(DocMedium::OfStream(stream.Get()), out.Put()));
  // The caller's own stream comes back, not a copy, so both share one position.
  EXPECT_EQ(static_cast<IStream*>(stream.Get()), out.Get());

  ASSERT_HR_OK(OpenStreamFromMedium(DocMedium::OfPath(dvtest::U16(dir.File("doc"))), out.Put()));
  EXPECT_EQ(7u, StreamGetSize(out.Get()));
  EXPECT_HR_EQ(STG_E_WRITEFAULT, out->Write("x", 1, nullptr));  // opened for reading
}

class CopyStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_HR_OK(CreateFastStreamSpecial(destination_.Put())); }
  ComPtr<IStream> destination_;
};

// The source is copied from its start wherever it stands, but the destination is written from its
// current position. With 4 bytes of "head" already there, the result is 4 + 30000 = 30004 bytes.
// Without the rewind only 28766 bytes of the source would follow.
TEST_F(CopyStreamTest, CopiesTheWholeSourceAfterTheDestinationPosition) {
  const std::string bytes(30000, 'c');
  auto source = FaultStream::Create(bytes);
  source->set_position(1234);  // rewound first
  ASSERT_HR_OK(destination_->Write("head", 4, nullptr));
  ASSERT_HR_OK(CopyStream(source.Get(), destination_.Get()));
  EXPECT_EQ(30004u, StreamGetSize(destination_.Get()));
  // Both streams are left after the last byte; the source position is not restored.
  EXPECT_EQ(30000u, source->position());
  ULARGE_INTEGER at{};
  ASSERT_HR_OK(destination_->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
  EXPECT_EQ(30004u, at.QuadPart);
}

TEST_F(CopyStreamTest, AnEmptySourceWritesNothing) {
  auto source = FaultStream::Create();
  auto destination = FaultStream::Create();
  ASSERT_HR_OK(CopyStream(source.Get(), destination.Get()));
  EXPECT_TRUE(destination->contents().empty());
}

TEST_F(CopyStreamTest, TheDestinationCommitDoesNotDecide) {
  FaultPlan plan;
  // The commit is made once, but its failure is ignored, because the bytes have already been
  // written.
  plan.commit_result = STG_E_MEDIUMFULL;
  auto destination = FaultStream::Create("", plan);
  auto source = FaultStream::Create("abc");
  ASSERT_HR_OK(CopyStream(source.Get(), destination.Get()));
  EXPECT_EQ(1, destination->commit_calls());
  EXPECT_EQ("abc", destination->contents());
}

// Source and destination have separate plans, so each row can put its fault on either side and
// name the code that must come out.
struct CopyFailure {
  const char* name;
  FaultPlan source_plan;
  FaultPlan destination_plan;
  HRESULT result;
};

void PrintTo(const CopyFailure& c, std::ostream* os) { *os << c.name; }

FaultPlan Plan(void (*set)(FaultPlan*)) {
  FaultPlan plan;
  set(&plan);
  return plan;
}

// Each row builds its own pair of streams, so the CopyStreamTest fixture is not needed.
class CopyStreamFailureTest : public ::testing::TestWithParam<CopyFailure> {};

TEST_P(CopyStreamFailureTest, EndsWithTheFirstFailure) {
  const CopyFailure& c = GetParam();
  auto source = FaultStream::Create(std::string(10000, 's'), c.source_plan);
  auto destination = FaultStream::Create("", c.destination_plan);
  EXPECT_HR_EQ(c.result, CopyStream(source.Get(), destination.Get()));
  // After a failure the partly written destination is not committed.
  EXPECT_EQ(0, destination->commit_calls());
}

// The last two rows depend on comparing the count written with the size the source reports. A
// source that claims 20000 bytes but holds 10000 ends early without an error of its own, and only
// the difference reveals it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyStreamFailureTest,
    ::testing::Values(CopyFailure{"SourceStat", Plan([](FaultPlan* p) { p->stat_fails_at = 0; }),
                                  FaultPlan(), STG_E_READFAULT},
                      CopyFailure{"SourceRewind",
                                  Plan([](FaultPlan* p) { p->seek_fails_on_call = 1; }),
                                  FaultPlan(), STG_E_READFAULT},
                      CopyFailure{"SourceRead", Plan([](FaultPlan* p) { p->read_fails_at = 5000; }),
                                  FaultPlan(), STG_E_READFAULT},
                      CopyFailure{"DestinationWrite", FaultPlan(), Plan([](FaultPlan* p) {
                                    p->write_fails_at = 100;
                                    // Differs from the read fault that the other plans produce, so
                                    // the row shows that the destination's own code is passed on.
                                    p->failure = STG_E_MEDIUMFULL;
                                  }),
                                  STG_E_MEDIUMFULL},
                      // CopyTo itself succeeds; the count written shows the loss.
                      CopyFailure{"DestinationShortWrite", FaultPlan(),
                                  Plan([](FaultPlan* p) { p->max_write = 10; }), STG_E_WRITEFAULT},
                      CopyFailure{"SourceLongerThanItSays",
                                  Plan([](FaultPlan* p) { p->reported_size = 20000; }), FaultPlan(),
                                  STG_E_WRITEFAULT}),
    [](const ::testing::TestParamInfo<CopyFailure>& info) { return info.param.name; });

TEST(CopyStreamArgumentsTest, RefusesNull) {
  auto stream = FaultStream::Create();
  EXPECT_HR_EQ(E_INVALIDARG, CopyStream(nullptr, stream.Get()));
  EXPECT_HR_EQ(E_INVALIDARG, CopyStream(stream.Get(), nullptr));
  EXPECT_HR_EQ(E_INVALIDARG, CopyStorage(nullptr, nullptr));
}

TEST(StreamMd5HexTest, HashesTheWholeStreamWhateverItsPosition) {
  auto stream = FaultStream::Create("abc");
  // Without a rewind only "c" would be hashed.
  stream->set_position(2);
  std::string hex;
  ASSERT_HR_OK(StreamMd5Hex(stream.Get(), &hex));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex);  // RFC 1321
  // The stream is left at its end. A caller who needs the old position has to save it first.
  EXPECT_EQ(3u, stream->position());
}

TEST(StreamMd5HexTest, FailsWithoutTouchingTheOutput) {
  FaultPlan stat_fails;
  stat_fails.stat_fails_at = 0;
  FaultPlan rewind_fails;
  rewind_fails.seek_fails_on_call = 1;
  rewind_fails.failure = STG_E_SEEKERROR;
  FaultPlan read_fails;
  read_fails.read_fails_at = 1;
  // An empty stream counts as a failure and gets no digest. A failed rewind keeps the stream's own
  // code, while failures of stat and read become E_FAIL.
  const struct {
    std::string contents;
    FaultPlan plan;
    HRESULT result;
  } cases[] = {
      {"", FaultPlan(), E_FAIL},
      {"abc", stat_fails, E_FAIL},
      {"abc", rewind_fails, STG_E_SEEKERROR},
      {"abc", read_fails, E_FAIL},
  };
  for (const auto& c : cases) {
    auto stream = FaultStream::Create(c.contents, c.plan);
    // Preset so that an output that was cleared or partly filled would be noticed.
    std::string hex = "untouched";
    EXPECT_HR_EQ(c.result, StreamMd5Hex(stream.Get(), &hex));
    EXPECT_EQ("untouched", hex);
  }
  std::string hex;
  EXPECT_HR_EQ(E_INVALIDARG, StreamMd5Hex(nullptr, &hex));
}

TEST(StreamExactTest, MovesExactlyNBytesOrFails) {
  FaultPlan short_reads;
  // Two calls could fetch all 3 bytes, yet E_FAIL is expected: the helper makes one call and
  // treats a short count as failure. The same holds for short writes.
  short_reads.max_read = 2;
  FaultPlan short_writes;
  short_writes.max_write = 2;
  char buffer[8] = {};
  // A count of 0 and a null buffer fail in both directions, so callers with possibly empty data
  // have to skip the call.
  const struct {
    FaultPlan plan;
    uint32_t n;
    bool use_buffer;
    HRESULT read, write;
  } cases[] = {
      {FaultPlan(), 3, true, S_OK, S_OK},
      {FaultPlan(), 4, true, E_FAIL, S_OK},  // the stream holds 3 bytes
      {FaultPlan(), 0, true, E_FAIL, E_FAIL},
      {FaultPlan(), 3, false, E_FAIL, E_FAIL},
      {short_reads, 3, true, E_FAIL, S_OK},
      {short_writes, 3, true, S_OK, E_FAIL},
  };
  for (const auto& c : cases) {
    auto stream = FaultStream::Create("xyz", c.plan);
    EXPECT_HR_EQ(c.read, StreamReadExact(stream.Get(), c.use_buffer ? buffer : nullptr, c.n));
    // The read has moved the position, so the write starts from the beginning again.
    stream->set_position(0);
    // The literal has 4 bytes with its terminating NUL, so the row with n = 4 still writes from
    // valid memory.
    EXPECT_HR_EQ(c.write, StreamWriteExact(stream.Get(), c.use_buffer ? "abc" : nullptr, c.n));
  }
  EXPECT_HR_EQ(E_FAIL, StreamReadExact(nullptr, buffer, 1));
  EXPECT_HR_EQ(E_FAIL, StreamWriteExact(nullptr, buffer, 1));
}

TEST(StreamSizeAndRewindTest, ReportSeekAndStatFailures) {
  auto stream = FaultStream::Create("12345");
  stream->set_position(4);
  // The full size, although the position is 4: it does not depend on where the stream stands.
  EXPECT_EQ(5u, StreamGetSize(stream.Get()));
  EXPECT_TRUE(StreamRewind(stream.Get()));
  EXPECT_EQ(0u, stream->position());
  stream->plan().stat_fails_at = 0;
  // The rewind above was the first seek, so the next one is the second and fails. Getting the size
  // uses no seek, otherwise it would take that failure instead.
  stream->plan().seek_fails_on_call = 2;
  // A failure gives 0, just as an empty stream does, so callers cannot tell the two apart.
  EXPECT_EQ(0u, StreamGetSize(stream.Get()));
  EXPECT_FALSE(StreamRewind(stream.Get()));
  EXPECT_EQ(0u, StreamGetSize(nullptr));
  EXPECT_FALSE(StreamRewind(nullptr));
}

}  // namespace
