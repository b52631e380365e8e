#include "devices/detached_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Waits for the program to leave its record; the program runs on its own, so there is no
// other way to know it has finished.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    const std::string text = dvtest::ReadFile(path);
    if (!text.empty()) return text;
    usleep(10000);
  }
  return std::string();
}

class SpawnDetachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_.File("program");
    // Writes its arguments, one a line, then what it read from standard input, and whether
    // it holds descriptor 57; a rename makes the record appear whole.
    dvtest::WriteFile(program_,
                      "#!/bin/sh\n"
                      "out=\"$(dirname \"$0\")/record\"\n"
                      "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                      "  printf 'stdin:%s\\n' \"$(cat)\"\n"
                      "  if [ -e /proc/$$/fd/57 ]; then echo fd57:open; else echo fd57:closed; fi\n"
                      "  if [ -e /proc/$$/fd/0 ]; then echo fd0:open; else echo fd0:closed; fi\n"
                      "} > \"$out.tmp\"\n"
                      "mv \"$out.tmp\" \"$out\"\n");
    chmod(program_.c_str(), 0700);
  }
  dvtest::TempDir dir_;
  std::string program_;
};

TEST_F(SpawnDetachedTest, ArgumentsReachTheProgramUntouched) {
  const std::string marker = dir_.File("injected");
  const std::vector<std::string> arguments = {
      program_, "-spappID1 Install", "\"quoted\" 'single'", "$(touch " + marker + ")", "a;b|c", ""};
  // A descriptor this process holds without close-on-exec is not handed on.
  const int held = dup2(STDERR_FILENO, 57);
  ASSERT_EQ(57, held);
  ASSERT_TRUE(dv::SpawnDetached(program_, arguments));
  close(held);
  const std::string record = AwaitFile(dir_.File("record"));
  EXPECT_EQ("-spappID1 Install\n\"quoted\" 'single'\n$(touch " + marker + ")\na;b|c\n\n" +
                "stdin:\nfd57:closed\nfd0:open\n",
            record);
  EXPECT_NE(0, access(marker.c_str(), F_OK));
}

TEST_F(SpawnDetachedTest, ProgramHasStandardInputWhenThisProcessHasNone) {
  const int saved = dup(STDIN_FILENO);
  ASSERT_LE(0, saved);
  close(STDIN_FILENO);  // /dev/null now opens as descriptor 0
  const bool spawned = dv::SpawnDetached(program_, {program_});
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_TRUE(spawned);
  EXPECT_EQ("stdin:\nfd57:closed\nfd0:open\n", AwaitFile(dir_.File("record")));
}

TEST_F(SpawnDetachedTest, RefusesWhatCannotBeAnArgumentVector) {
  EXPECT_FALSE(dv::SpawnDetached(program_, {}));
  EXPECT_FALSE(dv::SpawnDetached("", {"x"}));
  EXPECT_FALSE(dv::SpawnDetached(program_, {program_, std::string("a\0b", 3)}));
  EXPECT_FALSE(dv::SpawnDetached(program_ + std::string(1, '\0'), {program_}));
}

}  // namespace
