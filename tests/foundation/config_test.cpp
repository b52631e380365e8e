/*
 * Checks the settings record that GetSDKConfig shares across the process: its starting values, the
 * form of its session id, and that each call returns the same object.
 */
#include "foundation/config.h"

#include <gtest/gtest.h>

TEST(SDKConfigTest, DefaultsBeforeAnyConfiguration) {
  const SDKConfig& config = GetSDKConfig();
  EXPECT_EQ(0, config.asymmetric_encryption_type);
  EXPECT_EQ(0, config.crypt_type_of_outward);
  EXPECT_EQ(0, config.crypt_type);
  EXPECT_EQ(0, config.crypt_mode);
  // 16 * 1024 * 1024, that is 16 MiB.
  EXPECT_EQ(16777216, config.crypt_block_size);
  EXPECT_EQ(0, config.logger_level);
  EXPECT_EQ("", config.logger_file);
  EXPECT_EQ("", config.pin);
  EXPECT_EQ("", config.server_id);
  EXPECT_FALSE(config.support_multi_server);
  EXPECT_FALSE(config.unit_test_flag);
  EXPECT_EQ(nullptr, config.current_connect);
}

TEST(SDKConfigTest, DefaultSessionIdComesFromDeploymentSettings) {
  const std::string& id = GetSDKConfig().crypt_session_id;
  ASSERT_EQ(32u, id.size());
  EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789ABCDEF"));
}

TEST(SDKConfigTest, OneRecordPerProcess) {
  // The 3 stays in the shared record, so the defaults test has to run earlier in the same process.
  GetSDKConfig().crypt_mode = 3;
  EXPECT_EQ(3, GetSDKConfig().crypt_mode);
  EXPECT_EQ(&GetSDKConfig(), &GetSDKConfig());
}
