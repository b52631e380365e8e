// Connections made current and released on many threads while the key-distribution
// client works through whichever connection is current.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "dvsecdoc/server_client.h"
#include "server/server_connection.h"
#include "server/server_kdc_binding.h"
#include "support/kdc_server_fixture.h"
#include "support/threads.h"

namespace {

using dvtest::U16;

constexpr int kOperations = 60;
// The other threads go on until the encrypting one is done, within this bound.
constexpr int kMaxRounds = 200000;

class CurrentConnectThreadsTest : public dvtest::KdcServerTest {};

// Sign-ins and direct SetCurrentServerConnect calls make connections current and release
// them at once; one thread meanwhile encrypts, which reads the current connection's user
// id and has its server sign the login challenge.
TEST_F(CurrentConnectThreadsTest, ConnectionsReleasedWhileTheKeyDistributionClientUsesThem) {
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  dvtest::RunTogether(dvtest::kThreads, [&](int index) {
    if (index == 0) {
      for (int i = 0; i < kOperations; ++i) {
        const HRESULT hr = EncryptSomething();
        // Without a current connection at that moment nothing signs the challenge.
        if (hr != S_OK && hr != KDC_E_CHALLENGE_ANSWER_EMPTY) failures.fetch_add(1);
      }
      done.store(true);
      return;
    }
    const std::u16string session = U16("session-" + std::to_string(index));
    for (int i = 0; i < kMaxRounds && !done.load(); ++i) {
      if (i % 2) {
        DVWindowsOnlineServerConnect own(dv::ServerFromHandle(handle_), 0, false);
        own.SetSessionId(session.c_str());
        own.SetUserId(index);
        if (SetCurrentServerConnect(&own) != &own) failures.fetch_add(1);
        continue;
      }
      void* connection = nullptr;
      if (DVSigninOnlineServer(handle_, session.c_str(), int64_t{index}, &connection) !=
          SDK_SUCCESS) {
        failures.fetch_add(1);
      }
      DVReleaseDVServerConnectHandle(connection);
    }
  });
  EXPECT_EQ(0, failures.load());
  // Every connection cleared itself on release, the last current one included.
  EXPECT_EQ(nullptr, GetSDKConfig().current_connect);
  const KdcServerBinding binding = GetKdcServerBinding();
  EXPECT_TRUE(binding.user_id && binding.sign_challenge);
}

}  // namespace
