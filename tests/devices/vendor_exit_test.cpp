// A vendor library's own thread may still run, and call back into the library, while the
// process ends. Each binding is brought up over a stand-in with such a thread in a helper
// program that then ends normally; the program must end cleanly every time.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "devices/vendor_signing.h"
#include "support/test_support.h"

extern char** environ;

namespace {

constexpr char kKdcSigner[] = "Zhengzhou Xindajiean Information Technology Co.,Ltd";
constexpr char kUKeySigner[] = "北京数字认证股份有限公司";
// Each run has a fair chance to catch a crash at exit; a run of this many fails reliably.
constexpr int kRuns = 20;

// A folder laid out like the library's own: the helper program, the stand-in under each
// vendor's name (the SDK and the middleware signed by their vendors) and the settings.
class VendorExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = signing_.File("vendor_exit_child");
    dvtest::WriteFile(program_, dvtest::ReadFile(VENDOR_EXIT_CHILD));
    ASSERT_EQ(0, chmod(program_.c_str(), 0700));
    const std::string stand_in = dvtest::ReadFile(THREADED_VENDOR);
    ASSERT_FALSE(stand_in.empty());
    for (const char* name : {"kdc.so", "ukey.so", "libgm.so", "threaded_plugin.so"}) {
      dvtest::WriteFile(signing_.File(name), stand_in);
    }
    signing_.Issue("kdc", std::string("/CN=") + kKdcSigner);
    signing_.Issue("ukey", std::string("/CN=") + kUKeySigner);
    signing_.Sign("kdc", signing_.File("kdc.so"));
    signing_.Sign("ukey", signing_.File("ukey.so"));
    dvtest::WriteFile(signing_.File("bundle.pem"), signing_.CaPem());
    ASSERT_EQ(0, mkdir(signing_.File("cfgs").c_str(), 0700));
    dvtest::WriteFile(signing_.File("cfgs/deployment.json"),
                      "{\"vendor_trust_bundle\": \"bundle.pem\", "
                      "\"vendor_signer_names\": {\"kdc\": \"" +
                          std::string(kKdcSigner) + "\", \"ukey\": \"" + kUKeySigner +
                          "\"}, \"vendor_library_paths\": {\"kdc\": \"kdc.so\", \"ukey\": \"" +
                          signing_.File("ukey.so") + "\"}}");
    dvtest::WriteFile(signing_.File("cfgs/cryptoplugins.cfg"),
                      "[{\"identify\": \"\", \"dllpath\": \"threaded_plugin\"}]");
  }

  // How one run of the helper for `vendor` ended: "" for a clean end, else what happened.
  std::string Run(const std::string& vendor) {
    std::string argument = vendor;
    char* arguments[] = {&program_[0], &argument[0], nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program_.c_str(), nullptr, nullptr, arguments, environ) != 0) {
      return "not started";
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return "lost";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "exit code " + std::to_string(WEXITSTATUS(status));
    return std::string();
  }

  dvtest::VendorSigning signing_;
  std::string program_;
};

TEST_F(VendorExitTest, ProcessEndsCleanlyWhileTheVendorsThreadCallsBack) {
  for (const char* vendor : {"kdc", "ukey", "sm9", "plugin"}) {
    int unclean = 0;
    std::string first;
    for (int run = 0; run < kRuns; ++run) {
      const std::string end = Run(vendor);
      if (end.empty()) continue;
      if (unclean++ == 0) first = end;
    }
    EXPECT_EQ(0, unclean) << vendor << ": the first unclean end was " << first;
  }
}

}  // namespace
