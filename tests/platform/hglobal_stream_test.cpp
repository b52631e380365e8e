#include "platform/hglobal_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com_ptr.h"
#include "platform/global_memory.h"
#include "support/global_block.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::BlockHolding;

// Leaves the seek position alone, and asks for no name, so there is no string to free.
uint64_t Size(IStream* stream) {
  STATSTG stat{};
  EXPECT_HR_OK(stream->Stat(&stat, STATFLAG_NONAME));
  return stat.cbSize.QuadPart;
}

std::string ReadAll(IStream* stream) {
  EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  // The buffer is sized from Stat and then cut to the count that Read reports, so a short read
  // shows up as a shorter string.
  std::string out(static_cast<size_t>(Size(stream)), '\0');
  ULONG got = 0;
  EXPECT_HR_OK(stream->Read(&out[0], static_cast<ULONG>(out.size()), &got));
  out.resize(got);
  return out;
}

// A failed ASSERT returns from this helper only; the calling test runs on with the failure
// recorded.
void Write(IStream* stream, const std::string& bytes) {
  ULONG written = 0;
  ASSERT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  ASSERT_EQ(bytes.size(), written);
}

TEST(HGlobalStreamTest, ReadsTheBlockItWasGiven) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(dv::CreateStreamOnHGlobal(BlockHolding("hello"), true, stream.Put()));
  EXPECT_EQ(5u, Size(stream.Get()));
  EXPECT_EQ("hello", ReadAll(stream.Get()));
  STATSTG stat{};
  ASSERT_HR_OK(stream->Stat(&stat, STATFLAG_DEFAULT));
  EXPECT_EQ(STGTY_STREAM, stat.type);
  EXPECT_EQ(nullptr, stat.pwcsName);
}

TEST(HGlobalStreamTest, GrowsWithWritesAndRegrowsWithZeros) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(dv::CreateStreamOnHGlobal(nullptr, true, stream.Put()));
  std::string expected;
  // 300 pieces of 4096 bytes make 1,228,800 bytes, and the letter changes with each piece, so a
  // block lost or misplaced while growing changes the text.
  for (int i = 0; i < 300; ++i) {
    const std::string piece(4096, static_cast<char>('a' + i % 26));
    Write(stream.Get(), piece);
    expected += piece;
  }
  EXPECT_EQ(expected, ReadAll(stream.Get()));
  ASSERT_HR_OK(stream->SetSize(ULARGE_INTEGER{3}));
  // The bytes cut off by the shrink to 3 were all 'a'. Growing back to 6 must give zeros there,
  // not the old letters.
  ASSERT_HR_OK(stream->SetSize(ULARGE_INTEGER{6}));
  EXPECT_EQ(std::string("aaa\0\0\0", 6), ReadAll(stream.Get()));
  ASSERT_HR_OK(stream->SetSize(ULARGE_INTEGER{1}));
  // Position 4 lies past the size of 1. The write then has to fill bytes 1 to 3 with zeros and end
  // at size 5.
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{4}, STREAM_SEEK_SET, nullptr));
  Write(stream.Get(), "z");
  EXPECT_EQ(std::string("a\0\0\0z", 5), ReadAll(stream.Get()));
}

TEST(HGlobalStreamTest, NothingPasses4GiBMinusOne) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(dv::CreateStreamOnHGlobal(nullptr, true, stream.Put()));
  // The highest position is accepted, but two bytes written from there would end at 0x100000001.
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{0xFFFFFFFFLL}, STREAM_SEEK_SET, nullptr));
  // Starts nonzero to prove that the failed write stores 0.
  ULONG written = 7;
  EXPECT_HR_EQ(STG_E_MEDIUMFULL, stream->Write("ab", 2, &written));
  EXPECT_EQ(0u, written);
  EXPECT_HR_EQ(STG_E_MEDIUMFULL, stream->SetSize(ULARGE_INTEGER{1ULL << 32}));
  EXPECT_HR_EQ(STG_E_INVALIDFUNCTION,
               stream->Seek(LARGE_INTEGER{1LL << 32}, STREAM_SEEK_SET, nullptr));
  EXPECT_HR_EQ(STG_E_INVALIDFUNCTION, stream->Seek(LARGE_INTEGER{-1}, STREAM_SEEK_SET, nullptr));
  // Neither the seek far past the end nor the refused calls may change the size.
  EXPECT_EQ(0u, Size(stream.Get()));
}

TEST(HGlobalStreamTest, ClonesShareTheBlockAndTheSize) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(dv::CreateStreamOnHGlobal(BlockHolding("abc"), true, stream.Put()));
  ComPtr<IStream> clone;
  ASSERT_HR_OK(stream->Clone(clone.Put()));
  // A clone has its own position, so it must be moved to the end or the write would replace "abc".
  ASSERT_HR_OK(clone->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr));
  Write(clone.Get(), "def");
  // With the first stream gone, the clone alone must keep the block alive.
  stream.Reset();
  EXPECT_EQ("abcdef", ReadAll(clone.Get()));
}

TEST(HGlobalStreamTest, CopyToACloneThatMovesTheBlock) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(
      dv::CreateStreamOnHGlobal(BlockHolding(std::string(100000, 'x')), true, stream.Put()));
  ComPtr<IStream> clone;
  ASSERT_HR_OK(stream->Clone(clone.Put()));
  ASSERT_HR_OK(clone->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr));
  ULARGE_INTEGER read{}, written{};
  // The count asks for everything up to the end. Source and target share one block that grows
  // during the copy, yet the source must stop at its first 100000 bytes and not chase what was
  // just appended.
  ASSERT_HR_OK(stream->CopyTo(clone.Get(), ULARGE_INTEGER{~0ULL}, &read, &written));
  EXPECT_EQ(100000u, read.QuadPart);
  EXPECT_EQ(100000u, written.QuadPart);
  EXPECT_EQ(std::string(200000, 'x'), ReadAll(stream.Get()));
}

// The target's writes move the shared position on, so the copy meets the end early; it
// must stop there rather than wait for bytes that never come.
TEST(HGlobalStreamTest, CopyToItselfEnds) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(
      dv::CreateStreamOnHGlobal(BlockHolding(std::string(100000, 'x')), true, stream.Put()));
  ULARGE_INTEGER read{}, written{};
  ASSERT_HR_OK(stream->CopyTo(stream.Get(), ULARGE_INTEGER{~0ULL}, &read, &written));
  EXPECT_EQ(read.QuadPart, written.QuadPart);
  // How much is copied depends on the size of the steps, so only the bounds are checked.
  EXPECT_GT(read.QuadPart, 0u);
  EXPECT_LE(read.QuadPart, 100000u);
  EXPECT_EQ(std::string(static_cast<size_t>(Size(stream.Get())), 'x'), ReadAll(stream.Get()));
}

TEST(HGlobalStreamTest, KeepsTheBlockWithoutDeleteOnRelease) {
  HGLOBAL block = BlockHolding("keep");
  ComPtr<IStream> stream;
  ASSERT_HR_OK(dv::CreateStreamOnHGlobal(block, false, stream.Put()));
  HGLOBAL reported = nullptr;
  ASSERT_HR_OK(dv::GetHGlobalFromStream(stream.Get(), &reported));
  EXPECT_EQ(block, reported);
  stream.Reset();
  // The stream was created with false, so the block outlives it and the test has to free it.
  EXPECT_EQ(4u, dv::GlobalSize(block));
  dv::GlobalFree(block);
  EXPECT_HR_EQ(E_INVALIDARG, dv::CreateStreamOnHGlobal(nullptr, true, nullptr));
}

}  // namespace
