// The in-memory stream and lock bytes when memory runs out: the call fails and the object
// keeps its size and bytes. The process's address space is capped a little above what it
// uses, so a large growth fails the way it does on a full machine.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/fast_stream.h"
#include "foundation/lock_bytes.h"
#include "platform/com_ptr.h"
#include "platform/global_memory.h"
#include "platform/hglobal_stream.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;

constexpr uint64_t kHuge = 1ULL << 30;       // far past the cap
constexpr uint64_t kHeadroom = 64ULL << 20;  // what the test itself may still use
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
// Five bytes past kHuge, so writing a single byte there needs more than 1 GiB of growth.
constexpr uint64_t kHugeOffset = (1ULL << 30) + 5;

// The first number in statm is the total virtual size in pages, the quantity that RLIMIT_AS
// limits. A result of 0 means the size could not be read, and SetUp stops on it.
uint64_t AddressSpaceInUse() {
  unsigned long long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  std::fclose(statm);
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leaves before capped_ is set, so TearDown does not restore a limit that was never saved.
    if (kAddressSanitizer) {
      GTEST_SKIP() << "the address sanitizer reserves more address space than any cap allows";
    }
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved_));
    const uint64_t in_use = AddressSpaceInUse();
    ASSERT_NE(0u, in_use);
    rlimit capped = saved_;
    // A limit that is already tighter is kept. Only the soft limit changes, so TearDown can raise
    // it again without special rights.
    if (capped.rlim_cur == RLIM_INFINITY || capped.rlim_cur > in_use + kHeadroom) {
      capped.rlim_cur = in_use + kHeadroom;
    }
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &capped));
    capped_ = true;
  }
  void TearDown() override {
    if (capped_) setrlimit(RLIMIT_AS, &saved_);
  }

  static uint64_t Size(IStream* stream) {
    STATSTG stat{};
    EXPECT_HR_OK(stream->Stat(&stat, STATFLAG_NONAME));
    return stat.cbSize.QuadPart;
  }
  static std::string ReadAll(IStream* stream) {
    EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
    // Room for 64 bytes is ample for the three the tests keep. The string is cut to the count
    // actually read.
    std::string bytes(64, '\0');
    ULONG got = 0;
    EXPECT_HR_OK(stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &got));
    bytes.resize(got);
    return bytes;
  }
  // Growth past the cap fails with `result`; the stream keeps "abc" and still works.
  static void ExpectGrowthRefused(IStream* stream, HRESULT result) {
    ASSERT_HR_OK(stream->Write("abc", 3, nullptr));
    EXPECT_HR_EQ(result, stream->SetSize(ULARGE_INTEGER{kHuge}));
    EXPECT_EQ(3u, Size(stream));
    // Seeking past the end succeeds without growing the stream. The growth, and so the failure,
    // comes with the write that follows.
    ASSERT_HR_OK(
        stream->Seek(LARGE_INTEGER{static_cast<int64_t>(kHugeOffset)}, STREAM_SEEK_SET, nullptr));
    ULONG written = 9;
    EXPECT_HR_EQ(result, stream->Write("z", 1, &written));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(3u, Size(stream));
    EXPECT_EQ("abc", ReadAll(stream));
    // ReadAll left the position at the end. Going back to 0 makes "d" replace "a", so "dbc" proves
    // the stream can still be written within its old size.
    ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
    ASSERT_HR_OK(stream->Write("d", 1, nullptr));
    EXPECT_EQ("dbc", ReadAll(stream));
  }

  rlimit saved_{};
  bool capped_ = false;
};

TEST_F(OutOfMemoryTest, FastStreamKeepsItsBytes) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(CreateFastStreamSpecial(stream.Put()));
  ExpectGrowthRefused(stream.Get(), E_OUTOFMEMORY);
}

TEST_F(OutOfMemoryTest, StreamOnGlobalMemoryKeepsItsBytes) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(dv::CreateStreamOnHGlobal(nullptr, true, stream.Put()));
  ExpectGrowthRefused(stream.Get(), E_OUTOFMEMORY);
}

TEST_F(OutOfMemoryTest, LockBytesKeepTheirBlock) {
  ComPtr<ILockBytes> lock_bytes;
  ASSERT_HR_OK(CreateLockBytesOnHGlobal(nullptr, 1, lock_bytes.Put()));
  ASSERT_HR_OK(lock_bytes->WriteAt(ULARGE_INTEGER{0}, "abc", 3, nullptr));
  ULONG written = 9;
  // The offset is below the 4 GiB limit, so the refusal comes from memory and not from the range
  // check. A failed write gives E_FAIL here, while a failed SetSize gives E_OUTOFMEMORY.
  EXPECT_HR_EQ(E_FAIL, lock_bytes->WriteAt(ULARGE_INTEGER{kHugeOffset}, "z", 1, &written));
  EXPECT_EQ(0u, written);
  EXPECT_HR_EQ(E_OUTOFMEMORY, lock_bytes->SetSize(ULARGE_INTEGER{kHuge}));
  char bytes[8] = {};
  ULONG got = 0;
  // Asks for eight bytes and gets three, which confirms both the old size and the old contents.
  ASSERT_HR_OK(lock_bytes->ReadAt(ULARGE_INTEGER{0}, bytes, sizeof(bytes), &got));
  EXPECT_EQ("abc", std::string(bytes, got));
}

}  // namespace
