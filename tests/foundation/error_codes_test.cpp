/*
 * Checks the mapping from HRESULT values to SDK error codes with one table that also probes the
 * values just outside each mapped range.
 */
#include "foundation/error_codes.h"

#include <gtest/gtest.h>

TEST(HResult2ErrorCodeTest, Table) {
  struct Case {
    uint32_t hr;
    SDKErrorCode code;
  };
  // From 0x8A000001 to 0x8A000010 the code is 8999 plus the low part, so 0x8A000008 gives 9007.
  // The 0x8A100000 group follows no single offset.
  const Case cases[] = {
      {0x00000000, 0},    {0x00000001, 0},    {0x00030200, 0},    {0x80004005, 1},
      {0x80004001, 3},    {0x80070057, 2},    {0x80030002, 1},    {0x80030109, 1},
      {0x800A0201, 1},    {0x800A0202, 1},    {0x800A0203, 1},    {0x8007000E, 1},
      {0x8A000000, 1},    {0x8A000001, 9000}, {0x8A000002, 9001}, {0x8A000008, 9007},
      {0x8A00000F, 9014}, {0x8A000010, 9015}, {0x8A000011, 1},    {0x8A100000, 8004},
      {0x8A100001, 8005}, {0x8A100002, 8006}, {0x8A100003, 8007}, {0x8A100004, 8008},
      {0x8A100005, 8009}, {0x8A100006, 8010}, {0x8A100007, 8000}, {0x8A100008, 8001},
      {0x8A100009, 8002}, {0x8A10000A, 8011}, {0x8A10000B, 8012}, {0x8A10000C, 8003},
      {0x8A10000D, 8013}, {0x8A10000E, 1},    {0x8A0FFFFF, 1},    {0xFFFFFFFF, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, HResult2ErrorCode(MakeHResult(c.hr))) << std::hex << c.hr;
  }
}
