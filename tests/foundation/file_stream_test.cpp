#include "foundation/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fakes/fault_stream.h"
#include "platform/com_ptr.h"
#include "platform/write_behind.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::U16;

class FileStreamTest : public ::testing::Test {
 protected:
  // The temporary UTF-16 path lives until the call returns. kTruncate matters only together with
  // STGM_CREATE: the table opens an existing file with STGM_READWRITE and this default, and its
  // bytes stay.
  HRESULT Open(const std::string& name, DWORD mode, ComPtr<IStream>* stream,
               ExistingFile existing = ExistingFile::kTruncate) {
    return CreateStreamOnFileOrUrl(U16(dir_.File(name)).c_str(), mode, existing, stream->Put());
  }
  static uint64_t Size(IStream* stream) {
    STATSTG stat{};
    EXPECT_HR_OK(stream->Stat(&stat, STATFLAG_NONAME));
    return stat.cbSize.QuadPart;
  }
  static uint64_t Position(IStream* stream) {
    ULARGE_INTEGER at{};
    EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
    return at.QuadPart;
  }
  // Cuts the string to the count read, so a short read at the end shows as a shorter string, not
  // as trailing zeros.
  static std::string Read(IStream* stream, ULONG count) {
    std::string bytes(count, '\0');
    ULONG got = 0;
    EXPECT_HR_OK(stream->Read(&bytes[0], count, &got));
    bytes.resize(got);
    return bytes;
  }

  dvtest::TempDir dir_;
};

struct ModeCase {
  const char* name;
  bool exists;
  DWORD mode;
  HRESULT open_result;
  // Not looked at when the open itself fails; those rows just hold S_OK.
  HRESULT write_result;    // of a 3-byte write at the start
  std::string file_after;  // the file once the stream is released
  ExistingFile existing = ExistingFile::kTruncate;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class FileStreamModeTest : public FileStreamTest, public ::testing::WithParamInterface<ModeCase> {};

// Opens "f" in the mode of the case, writes three bytes at the start and compares the file. Over
// "0123456789" a kept file gives "abc3456789" and a truncated one just "abc", so the result tells
// which happened.
TEST_P(FileStreamModeTest, OpensCreatesOrRefuses) {
  const ModeCase& c = GetParam();
  if (c.exists) dvtest::WriteFile(dir_.File("f"), "0123456789");
  ComPtr<IStream> stream;
  ASSERT_HR_EQ(c.open_result, Open("f", c.mode, &stream, c.existing));
  if (SUCCEEDED(c.open_result)) {
    // Starts at 9 so that a refused write has to store 0 itself.
    ULONG written = 9;
    EXPECT_HR_EQ(c.write_result, stream->Write("abc", 3, &written));
    EXPECT_EQ(SUCCEEDED(c.write_result) ? 3u : 0u, written);
    // The stream is released first, so the comparison below sees what the file holds once the
    // stream is gone.
    stream.Reset();
  } else {
    // A failed open must leave no stream behind in the output pointer.
    EXPECT_EQ(nullptr, stream.Get());
  }
  EXPECT_EQ(c.file_after, dvtest::ReadFile(dir_.File("f")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileStreamModeTest,
    ::testing::Values(
        ModeCase{"CreateMakesANewFile", false, STGM_CREATE | STGM_READWRITE, S_OK, S_OK, "abc"},
        ModeCase{"CreateTruncatesAnExistingFile", true, STGM_CREATE | STGM_READWRITE, S_OK, S_OK,
                 "abc"},
        ModeCase{"CreateKeepingMakesANewFile", false, STGM_CREATE | STGM_READWRITE, S_OK, S_OK,
                 "abc", ExistingFile::kKeep},
        ModeCase{"CreateKeepingLeavesAnExistingFile", true, STGM_CREATE | STGM_READWRITE, S_OK,
                 S_OK, "abc3456789", ExistingFile::kKeep},
        ModeCase{"OpenExistingKeepsTheRest", true, STGM_READWRITE, S_OK, S_OK, "abc3456789"},
        ModeCase{"WriteOnly", true, STGM_WRITE, S_OK, S_OK, "abc3456789"},
        ModeCase{"ReadOnlyRefusesWrites", true, STGM_READ, S_OK, STG_E_WRITEFAULT, "0123456789"},
        ModeCase{"OpenMissingFails", false, STGM_READWRITE, STG_E_FILENOTFOUND, S_OK, ""},
        ModeCase{"ReadMissingFails", false, STGM_READ | STGM_SHARE_DENY_NONE, STG_E_FILENOTFOUND,
                 S_OK, ""}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST_F(FileStreamTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(0, mkdir(dir_.File("folder").c_str(), 0700));
  // A blocking open of a FIFO for reading waits for a writer, and none comes here. The open must
  // refuse it without waiting, or the test would never end.
  ASSERT_EQ(0, mkfifo(dir_.File("fifo").c_str(), 0600));
  ComPtr<IStream> stream;
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, Open("folder", STGM_READ, &stream));
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, Open("fifo", STGM_READ, &stream));  // and no hang
  EXPECT_HR_EQ(E_INVALIDARG, CreateStreamOnFileOrUrl(nullptr, STGM_READ, stream.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, CreateStreamOnFileOrUrl(u"x", STGM_READ, nullptr));
}

TEST_F(FileStreamTest, ReadsSeeksAndReportsTheEnd) {
  dvtest::WriteFile(dir_.File("f"), "0123456789");
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open("f", STGM_READ, &stream));
  // Four bytes before the end of ten is offset 6, so the read of 100 returns "6789" and stops at
  // 10.
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{-4}, STREAM_SEEK_END, nullptr));
  EXPECT_EQ("6789", Read(stream.Get(), 100));
  EXPECT_EQ("", Read(stream.Get(), 100));  // S_OK with 0 bytes at the end
  EXPECT_HR_EQ(E_FAIL, stream->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, nullptr));
  EXPECT_HR_EQ(E_FAIL, stream->Seek(LARGE_INTEGER{0}, 7, nullptr));
  // Both refused seeks left the position at the end, unlike the in-memory stream, where a refused
  // seek from the start goes to 0.
  EXPECT_EQ(10u, Position(stream.Get()));
  ULARGE_INTEGER at{};
  // The low 32 bits of this offset are 0, so a position cut to 32 bits would be reported as 0.
  // Seeking past the end is allowed even on a stream opened for reading.
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{5LL << 32}, STREAM_SEEK_SET, &at));
  EXPECT_EQ(5ULL << 32, at.QuadPart);
}

// A new file has its pages sent to the disk while it is still being written; a part written
// again after that, and the end, must still hold the last bytes written.
TEST_F(FileStreamTest, NewFilesWrittenPastSeveralWritebackStepsReadBackWhole) {
  std::string expected = dvtest::SteppedBytes(3 * dv::WriteBehind::kStep + 4097, 7, 5);
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open("big", STGM_CREATE | STGM_READWRITE, &stream));
  const ULONG piece = (1 << 20) + 13;
  for (size_t at = 0; at < expected.size(); at += piece) {
    const ULONG count = static_cast<ULONG>(std::min<size_t>(piece, expected.size() - at));
    ULONG put = 0;
    ASSERT_HR_OK(stream->Write(expected.data() + at, count, &put));
    ASSERT_EQ(count, put);
  }
  const std::string again = dvtest::SteppedBytes(dv::WriteBehind::kStep + 3, 11, 6);
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{4096}, STREAM_SEEK_SET, nullptr));
  ASSERT_HR_OK(stream->Write(again.data(), static_cast<ULONG>(again.size()), nullptr));
  expected.replace(4096, again.size(), again);
  stream.Reset();
  EXPECT_TRUE(dvtest::ReadFile(dir_.File("big")) == expected);
}

TEST_F(FileStreamTest, StatReportsTheWhole64BitSize) {
  const std::string path = dir_.File("sparse");
  // ftruncate sets the length without writing data, so the file takes hardly any disk space where
  // sparse files are supported. Its size in 32 bits would read as 1 GiB + 3.
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const bool made = ftruncate(fd, (5LL << 30) + 3) == 0;
  close(fd);
  if (!made) GTEST_SKIP() << "no sparse file of 5 GiB here";
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open("sparse", STGM_READ, &stream));
  EXPECT_EQ((5ULL << 30) + 3, Size(stream.Get()));
}

TEST_F(FileStreamTest, SetSizeCutsOrExtendsAndMovesThePosition) {
  dvtest::WriteFile(dir_.File("f"), "0123456789");
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open("f", STGM_READWRITE, &stream));
  ASSERT_HR_OK(stream->SetSize(ULARGE_INTEGER{4}));
  // SetSize moves the position to the new end, whereas the in-memory stream keeps its own.
  EXPECT_EQ(4u, Position(stream.Get()));
  ASSERT_HR_OK(stream->SetSize(ULARGE_INTEGER{6}));
  EXPECT_EQ(6u, Size(stream.Get()));
  EXPECT_HR_EQ(STG_E_INVALIDFUNCTION, stream->SetSize(ULARGE_INTEGER{1ULL << 32}));
  EXPECT_HR_OK(stream->Commit(STGC_DEFAULT));
  stream.Reset();
  // The length is given because the literal holds zero bytes: four old bytes, then two from
  // growing 4 to 6. The refused SetSize changed nothing.
  EXPECT_EQ(std::string("0123\0\0", 6), dvtest::ReadFile(dir_.File("f")));
}

TEST_F(FileStreamTest, CopyToStopsWhereTheTargetStops) {
  std::string bytes(10000, '\0');
  // 4096 is no multiple of 251, so the second block starts with 80 where the first starts with 0,
  // and a repeated or swapped block shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  dvtest::WriteFile(dir_.File("f"), bytes);
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open("f", STGM_READ, &stream));

  auto all = dvtest::FaultStream::Create();
  ULARGE_INTEGER read{}, written{};
  ASSERT_HR_OK(stream->CopyTo(all.Get(), ULARGE_INTEGER{~0ULL}, &read, &written));
  EXPECT_EQ(10000u, read.QuadPart);
  EXPECT_EQ(10000u, written.QuadPart);
  EXPECT_EQ(bytes, all->contents());
  // The copy goes through blocks of 4096 bytes: 10000 is two of them and 1808.
  EXPECT_EQ((std::vector<ULONG>{4096, 4096, 1808}), all->write_sizes());

  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  dvtest::FaultPlan plan;
  plan.max_write = 100;
  auto short_target = dvtest::FaultStream::Create("", plan);
  // The target takes 100 bytes of the first block. That ends the copy with S_OK, and the two
  // counts tell the caller that 4096 bytes were read but 100 stored.
  ASSERT_HR_OK(stream->CopyTo(short_target.Get(), ULARGE_INTEGER{5000}, &read, &written));
  EXPECT_EQ(4096u, read.QuadPart);
  EXPECT_EQ(100u, written.QuadPart);

  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  plan = dvtest::FaultPlan();
  plan.write_fails_at = 5000;
  plan.failure = STG_E_MEDIUMFULL;
  auto failing = dvtest::FaultStream::Create("", plan);
  // The error of the target comes back unchanged. The first block fits whole and the second gives
  // 904 bytes before the fault at 5000, so two blocks were read.
  EXPECT_HR_EQ(STG_E_MEDIUMFULL,
               stream->CopyTo(failing.Get(), ULARGE_INTEGER{~0ULL}, &read, &written));
  EXPECT_EQ(8192u, read.QuadPart);
  EXPECT_EQ(5000u, written.QuadPart);
}

// The count is taken whole: its low 32 bits alone would copy nothing here, and a file of
// 4 GiB or more could not be copied to its end.
TEST_F(FileStreamTest, CopyToTakesTheWhole64BitCount) {
  dvtest::WriteFile(dir_.File("f"), "0123456789");
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open("f", STGM_READ, &stream));
  auto target = dvtest::FaultStream::Create();
  ULARGE_INTEGER read{}, written{};
  ASSERT_HR_OK(stream->CopyTo(target.Get(), ULARGE_INTEGER{1ULL << 32}, &read, &written));
  EXPECT_EQ(10u, read.QuadPart);
  EXPECT_EQ(10u, written.QuadPart);
  EXPECT_EQ("0123456789", target->contents());
}

TEST_F(FileStreamTest, AnswersOnlyWhatAFileCanDo) {
  dvtest::WriteFile(dir_.File("f"), "x");
  ComPtr<IStream> stream;
  ASSERT_HR_OK(Open("f", STGM_READ, &stream));
  ComPtr<IStream> clone;
  // A file stream has no clone, unlike the in-memory one, so callers need another way to read from
  // a second position.
  EXPECT_HR_EQ(E_NOTIMPL, stream->Clone(clone.Put()));
  EXPECT_HR_EQ(E_NOTIMPL, stream->Revert());
  EXPECT_HR_EQ(E_NOTIMPL, stream->LockRegion(ULARGE_INTEGER{0}, ULARGE_INTEGER{1}, LOCK_WRITE));
  ComPtr<IUnknown> unknown;
  EXPECT_HR_OK(stream->QueryInterface(IID_IUnknown, unknown.PutVoid()));
  // Starts non-null to show that the refused query clears it.
  void* face = &face;
  EXPECT_HR_EQ(E_NOINTERFACE, stream->QueryInterface(IID_ILockBytes, &face));
  EXPECT_EQ(nullptr, face);
}

}  // namespace
