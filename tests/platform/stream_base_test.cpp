#include "platform/stream_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/test_support.h"

namespace {

constexpr uint64_t kUntouched = 0xDEADBEEF;
constexpr uint64_t k4GiB = 0x100000000ull;

struct SeekCase {
  const char* name;
  DWORD origin;
  int64_t move;
  uint64_t limit;
  HRESULT result;
  uint64_t target;  // kUntouched when the seek fails
  uint64_t base;    // kUntouched when the origin is unknown
};

// Current position 40, size 100 in every case.
const SeekCase kCases[] = {
    {"FromStart", STREAM_SEEK_SET, 5, k4GiB - 1, S_OK, 5, 0},
    {"FromCurrent", STREAM_SEEK_CUR, -40, k4GiB - 1, S_OK, 0, 40},
    {"FromEnd", STREAM_SEEK_END, -1, k4GiB - 1, S_OK, 99, 100},
    {"PastTheEndIsAllowed", STREAM_SEEK_END, 900, k4GiB - 1, S_OK, 1000, 100},
    {"UpToTheLimit", STREAM_SEEK_SET, static_cast<int64_t>(k4GiB - 1), k4GiB - 1, S_OK, k4GiB - 1,
     0},
    {"PastTheLimit", STREAM_SEEK_SET, static_cast<int64_t>(k4GiB), k4GiB - 1, STG_E_INVALIDFUNCTION,
     kUntouched, 0},
    {"PastTheLimitFromEnd", STREAM_SEEK_END, static_cast<int64_t>(k4GiB - 100), k4GiB - 1,
     STG_E_INVALIDFUNCTION, kUntouched, 100},
    {"BelowZero", STREAM_SEEK_CUR, -41, k4GiB - 1, STG_E_INVALIDFUNCTION, kUntouched, 40},
    {"BelowZeroFromStart", STREAM_SEEK_SET, -1, k4GiB - 1, STG_E_INVALIDFUNCTION, kUntouched, 0},
    {"MostNegativeMoveDoesNotWrap", STREAM_SEEK_END, std::numeric_limits<int64_t>::min(), k4GiB - 1,
     STG_E_INVALIDFUNCTION, kUntouched, 100},
    {"LargestMoveUnderA64BitLimit", STREAM_SEEK_SET, INT64_MAX, INT64_MAX, S_OK, INT64_MAX, 0},
    {"LargestMoveFromEndOverflows", STREAM_SEEK_END, INT64_MAX, INT64_MAX, STG_E_INVALIDFUNCTION,
     kUntouched, 100},
    {"UnknownOrigin", 3, 0, k4GiB - 1, STG_E_INVALIDFUNCTION, kUntouched, kUntouched},
};

class ResolveSeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(ResolveSeekTest, LandsWhereTheOriginAndMoveSay) {
  const SeekCase& c = GetParam();
  uint64_t target = kUntouched;
  uint64_t base = kUntouched;
  EXPECT_HR_EQ(c.result, dv::ResolveSeek(c.origin, c.move, 40, 100, c.limit, &target, &base));
  EXPECT_EQ(c.target, target);
  EXPECT_EQ(c.base, base);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolveSeekTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
