// The MAC address export, and the USB-key exports by crypt type, under crypt type 3 through
// a signed copy of the fake U-key middleware.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/fake_sof_fixture.h"
#include "devices/ukey_manager.h"
#include "dvsecdoc/documents.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/system_info.h"

namespace {

using dvtest::SignedFakeSof;

// Checks the return codes and outs of the MAC address export and of the exports for U-key status,
// status events and PIN. Under crypt types other than 3 the U-key exports are shown to leave their
// outs alone. The UKeyExports tests run under type 3 against a fake middleware: a test edits its
// shared script, and FireEvent makes the library look at the key again. The first export call
// loads that middleware, so each of these tests makes one before it touches the script.
void UseCryptType(int32_t type) { GetSDKConfig().crypt_type = type; }

TEST(DeviceExports, MacAddressFitsTheBufferOrIsRefused) {
  const std::u16string mac = Utf8ToWide(GetMacAddress());
  // Sizes count char16_t units with the terminator: an address of 17 characters needs 18.
  const int32_t fit = static_cast<int32_t>(mac.size()) + 1;
  char16_t buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(2, DVGetMacAddress(nullptr, 64));
  // A negative size, zero and one unit too few are refused before anything is written, so no
  // cut-off address appears.
  for (int32_t size : {-1, 0, fit - 1}) {
    EXPECT_EQ(2, DVGetMacAddress(buffer, size)) << size;
    EXPECT_EQ(u'#', buffer[0]) << size;
  }
  ASSERT_EQ(0, DVGetMacAddress(buffer, fit));
  EXPECT_EQ(mac, std::u16string(buffer));
  // The unit just past the terminator is untouched, so the export stays within the size it was
  // told.
  EXPECT_EQ(u'#', buffer[fit]);
  ASSERT_EQ(0, DVGetMacAddress(buffer, 64));
  EXPECT_EQ(mac, std::u16string(buffer));
}

TEST(DeviceExports, UKeyExportsActOnlyUnderCryptTypeThree) {
  const struct {
    int32_t crypt_type;
    // Types 0, 2 and 5 answer success without doing anything, while type 1 answers 3. In both
    // cases the 77s below must survive, so a 0 alone does not mean that a status was delivered.
    int32_t code;
  } cases[] = {{0, 0}, {2, 0}, {5, 0}, {1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crypt_type);
    UseCryptType(c.crypt_type);
    int status = 77;
    int retries = 77;
    EXPECT_EQ(c.code, DVGetUKeyStatus(&status));
    EXPECT_EQ(c.code, DVMonitorUKeyStatusChange([](void*, int) {}, nullptr));
    EXPECT_EQ(c.code, DVVerifyPin(u"1234", &retries));
    EXPECT_EQ(c.code, DVVerifyPin(u"1234", nullptr));
    EXPECT_EQ(77, status);
    EXPECT_EQ(77, retries);
    // Null arguments come first.
    EXPECT_EQ(2, DVGetUKeyStatus(nullptr));
    EXPECT_EQ(2, DVMonitorUKeyStatusChange(nullptr, &status));
    EXPECT_EQ(2, DVVerifyPin(nullptr, &retries));
  }
}

class UKeyExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before any export runs, since the first one loads the middleware.
    fake_.WriteSettings();
    GetSDKConfig().pin = "1234";
    UseCryptType(3);
  }
  // The script of the loaded middleware; the first export loads it.
  FakeSofScript& script() {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(fake_.Loaded() && fake_.Attach());
    return fake_.script();
  }

  SignedFakeSof fake_;
};

// Statuses in the order they arrived. The library hands the pointer back at each event, so the
// object must outlive the events fired.
struct Heard {
  std::vector<int> statuses;
};

void Record(void* context, int status) { static_cast<Heard*>(context)->statuses.push_back(status); }

TEST_F(UKeyExports, StatusAndEventsReachTheHost) {
  Heard heard;
  ASSERT_EQ(0, DVMonitorUKeyStatusChange(&Record, &heard));
  int status = -1;
  ASSERT_EQ(0, DVGetUKeyStatus(&status));
  EXPECT_EQ(kUKeyPresent, status);
  // The script changes what the middleware will answer; the callback hears of it with the event
  // fired next.
  script().user_count = 0;  // the key is pulled out
  fake_.FireEvent();
  EXPECT_EQ(std::vector<int>{kUKeyAbsent}, heard.statuses);
  ASSERT_EQ(0, DVGetUKeyStatus(&status));
  EXPECT_EQ(kUKeyAbsent, status);
  script().user_count = 2;
  fake_.FireEvent();
  EXPECT_EQ((std::vector<int>{kUKeyAbsent, kUKeySeveral}), heard.statuses);
  // Another crypt type registers nothing: the callback stays the one before.
  UseCryptType(0);
  Heard other;
  ASSERT_EQ(0, DVMonitorUKeyStatusChange(&Record, &other));
  fake_.FireEvent();
  EXPECT_TRUE(other.statuses.empty());
  // The third event still went to the first listener, even though the crypt type was 0 by then.
  EXPECT_EQ(3u, heard.statuses.size());
}

TEST_F(UKeyExports, StatusFailureIsTheMappedMiddlewareError) {
  int status = -1;
  ASSERT_EQ(0, DVGetUKeyStatus(&status));
  script().user_list_result = 2;
  fake_.FireEvent();  // forgets the status, and the refresh fails
  // Reset so that the last check proves the failing call wrote nothing.
  status = -1;
  EXPECT_EQ(9008, DVGetUKeyStatus(&status));
  EXPECT_EQ(-1, status);
}

TEST_F(UKeyExports, VerifyPinLogsInOrReportsTheTriesLeft) {
  int status = -1;
  ASSERT_EQ(0, DVGetUKeyStatus(&status));
  // The call log is read below before script() is first used, so the test attaches by itself.
  ASSERT_TRUE(fake_.Attach());
  int retries = 99;
  ASSERT_EQ(0, DVVerifyPin(u"1234", &retries));
  EXPECT_EQ(0, retries);
  EXPECT_NE(std::string::npos, fake_.calls().find("Login app=ok cert=CERT-0 pin=1234"));
  ASSERT_EQ(0, DVGetUKeyStatus(&status));
  EXPECT_EQ(kUKeyLoggedIn, status);

  // The out carries the tries left when the login is refused: login result 7 with 2 tries gives
  // 9003 and 2. When the login passes but validation answers -2, the code is 9012 and the out is
  // -6, not the 2 tries in the script.
  const struct {
    int login, tries, validate;
    int32_t code;
    int retries;
  } cases[] = {{7, 2, 0, 9003, 2}, {3, 1, 0, 9004, 1}, {0, 2, -2, 9012, -6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    script().login_result = c.login;
    script().retries = c.tries;
    script().validate_result = c.validate;
    retries = 99;
    EXPECT_EQ(c.code, DVVerifyPin(u"0000", &retries));
    EXPECT_EQ(c.retries, retries);
    EXPECT_EQ(c.code, DVVerifyPin(u"0000", nullptr));
  }
  // Back to the defaults, so that the second key is the only reason left for the failure.
  script() = FakeSofScript();
  script().user_count = 2;
  fake_.FireEvent();
  retries = 99;
  EXPECT_EQ(9005, DVVerifyPin(u"1234", &retries));  // not one key
  EXPECT_EQ(-3, retries);
}

}  // namespace
