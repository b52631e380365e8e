#include "foundation/lock_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com_ptr.h"
#include "platform/global_memory.h"
#include "support/global_block.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::BlockBytes;
using dvtest::BlockHolding;

class LockBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR_OK(CreateLockBytesOnHGlobal(BlockHolding("0123456789"), 1, lock_bytes_.Put()));
  }
  // Asks the object again at each call, so a test sees the block it holds after a resize, not a
  // handle remembered from before.
  HGLOBAL Block() {
    ComPtr<IXHGlobalInner> inner;
    EXPECT_HR_OK(lock_bytes_->QueryInterface(IID_IXHGlobalInner, inner.PutVoid()));
    return inner ? inner->GetHGlobal() : nullptr;
  }
  std::u16string StatName() {
    STATSTG stat{};
    EXPECT_HR_OK(lock_bytes_->Stat(&stat, STATFLAG_DEFAULT));
    // The marker text keeps a null name apart from an empty one, which the tests expect to be a
    // real empty string.
    if (!stat.pwcsName) return u"<null>";
    std::u16string name(stat.pwcsName);
    // The name from Stat belongs to the caller, so it is copied and then released with the COM
    // task allocator.
    CoTaskMemFree(stat.pwcsName);
    return name;
  }

  ComPtr<ILockBytes> lock_bytes_;
};

struct ReadAtCase {
  uint64_t offset;
  ULONG count;
  std::string expected;
};

TEST_F(LockBytesTest, ReadAtCopiesWhatLiesBelowTheSize) {
  // The last two offsets catch a cut to 32 bits: (1 << 32) + 2 would become 2, and the read would
  // return "2345" instead of nothing.
  const ReadAtCase cases[] = {
      {0, 4, "0123"},
      {8, 4, "89"},
      {10, 4, ""},                // at the size
      {11, 4, ""},                // past the size
      {1ULL << 32, 4, ""},        // high half set: no wrap to offset 0
      {(1ULL << 32) + 2, 4, ""},  // no wrap to offset 2
  };
  for (const ReadAtCase& c : cases) {
    char buffer[8] = {};
    // Starts at a value no case expects, so a call that left the count unset would fail the
    // comparison.
    ULONG got = 99;
    EXPECT_HR_OK(lock_bytes_->ReadAt(ULARGE_INTEGER{c.offset}, buffer, c.count, &got));
    EXPECT_EQ(c.expected, std::string(buffer, got)) << c.offset;
  }
}

TEST_F(LockBytesTest, WriteAtGrowsTheBlockWithZeros) {
  ULONG written = 0;
  // Offset 14 lies four bytes past the size of 10, so bytes 10 to 13 become zeros and the size
  // becomes 14 + 2 = 16.
  ASSERT_HR_OK(lock_bytes_->WriteAt(ULARGE_INTEGER{14}, "ab", 2, &written));
  EXPECT_EQ(2u, written);
  EXPECT_EQ(std::string("0123456789\0\0\0\0ab", 16), BlockBytes(Block()));
  ASSERT_HR_OK(lock_bytes_->WriteAt(ULARGE_INTEGER{1}, "XY", 2, &written));
  EXPECT_EQ(std::string("0XY3456789\0\0\0\0ab", 16), BlockBytes(Block()));
}

TEST_F(LockBytesTest, NothingPasses4GiBMinusOne) {
  // The second case starts below the limit but ends beyond it: 0xFFFFFFFF + 2 would wrap to 1 in
  // 32 bits. The third writes nothing, yet its offset alone is enough for a refusal.
  struct {
    uint64_t offset;
    ULONG count;
  } const cases[] = {{1ULL << 32, 1}, {0xFFFFFFFFu, 2}, {(1ULL << 32) + 3, 0}};
  for (const auto& c : cases) {
    ULONG written = 99;
    EXPECT_HR_EQ(STG_E_MEDIUMFULL,
                 lock_bytes_->WriteAt(ULARGE_INTEGER{c.offset}, "ab", c.count, &written));
    EXPECT_EQ(0u, written);
  }
  EXPECT_HR_EQ(STG_E_MEDIUMFULL, lock_bytes_->SetSize(ULARGE_INTEGER{1ULL << 32}));
  EXPECT_EQ("0123456789", BlockBytes(Block()));
}

TEST_F(LockBytesTest, SetSizeCutsAndRegrowsWithZeros) {
  ASSERT_HR_OK(lock_bytes_->SetSize(ULARGE_INTEGER{4}));
  // Bytes 4 and 5 must come back as zeros, not as the old "45" cut off by the first call.
  ASSERT_HR_OK(lock_bytes_->SetSize(ULARGE_INTEGER{6}));
  EXPECT_EQ(std::string("0123\0\0", 6), BlockBytes(Block()));
  STATSTG stat{};
  ASSERT_HR_OK(lock_bytes_->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(6u, stat.cbSize.QuadPart);
  EXPECT_EQ(nullptr, stat.pwcsName);
}

TEST_F(LockBytesTest, StatCopiesTheName) {
  EXPECT_EQ(u"", StatName());
  ComPtr<IXHGlobalInner> inner;
  ASSERT_HR_OK(lock_bytes_->QueryInterface(IID_IXHGlobalInner, inner.PutVoid()));
  ASSERT_HR_OK(inner->SetName(u"Root Entry"));
  EXPECT_EQ(u"Root Entry", StatName());
  ASSERT_HR_OK(inner->SetName(nullptr));
  EXPECT_EQ(u"", StatName());
}

TEST_F(LockBytesTest, BothFacesShareOneCount) {
  ComPtr<IXHGlobalInner> inner;
  ASSERT_HR_OK(lock_bytes_->QueryInterface(IID_IXHGlobalInner, inner.PutVoid()));
  ComPtr<IUnknown> unknown;
  ASSERT_HR_OK(inner->QueryInterface(IID_IUnknown, unknown.PutVoid()));
  // COM identity: asking for IUnknown through either interface has to give the same pointer.
  EXPECT_EQ(static_cast<IUnknown*>(lock_bytes_.Get()), unknown.Get());
  // Three references now: dropping the first two leaves the object alive for the third.
  ILockBytes* raw = lock_bytes_.Detach();
  EXPECT_EQ(2u, raw->Release());
  unknown.Reset();
  EXPECT_EQ(std::string("0123456789"), BlockBytes(inner->GetHGlobal()));

  // Points at itself to be non-null, so the check below proves that a failed query clears the
  // output.
  void* other = &other;
  EXPECT_HR_EQ(E_NOINTERFACE, inner->QueryInterface(IID_IStream, &other));
  EXPECT_EQ(nullptr, other);
}

TEST(LockBytesOwnershipTest, KeepsAGivenBlockWithoutDeleteOnRelease) {
  HGLOBAL block = BlockHolding("keep");
  ComPtr<ILockBytes> lock_bytes;
  // With the flag at 0 the block outlives the object, so the test reads it after the release and
  // frees it itself. The handle also has to stay valid through the growth from four bytes to five.
  ASSERT_HR_OK(CreateLockBytesOnHGlobal(block, 0, lock_bytes.Put()));
  ASSERT_HR_OK(lock_bytes->WriteAt(ULARGE_INTEGER{4}, "!", 1, nullptr));
  lock_bytes.Reset();
  EXPECT_EQ("keep!", BlockBytes(block));
  dv::GlobalFree(block);
}

TEST(LockBytesOwnershipTest, MakesAnEmptyBlockWhenNoneIsGiven) {
  ComPtr<ILockBytes> lock_bytes;
  ASSERT_HR_OK(CreateLockBytesOnHGlobal(nullptr, 1, lock_bytes.Put()));
  STATSTG stat{};
  ASSERT_HR_OK(lock_bytes->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(0u, stat.cbSize.QuadPart);
  char byte = 'x';
  ULONG got = 9;
  EXPECT_HR_OK(lock_bytes->ReadAt(ULARGE_INTEGER{0}, &byte, 1, &got));
  EXPECT_EQ(0u, got);
  EXPECT_HR_OK(lock_bytes->Flush());
  EXPECT_HR_EQ(STG_E_INVALIDFUNCTION,
               lock_bytes->LockRegion(ULARGE_INTEGER{0}, ULARGE_INTEGER{1}, LOCK_WRITE));
  EXPECT_HR_EQ(E_INVALIDARG, CreateLockBytesOnHGlobal(nullptr, 1, nullptr));
}

}  // namespace
