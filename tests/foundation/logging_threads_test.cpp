// The log written from many threads at once: every line whole, every tracer its own
// sequence number.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/logging.h"
#include "support/log_lines.h"
#include "support/test_support.h"
#include "support/threads.h"

namespace {

constexpr int kRounds = 400;

// A text long enough that a line written in pieces would be split by other threads.
std::string MessageOf(int thread) {
  return "message of thread " + std::to_string(thread) + " " + std::string(200, 'a' + thread);
}

class LoggingThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("sdk.log");
    GetSDKConfig().logger_file = path_;
    GetLogStream(true);
    GetSDKConfig().logger_level = 31;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(dvtest::ReadFile(path_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  dvtest::TempDir dir_;
  std::string path_;
};

TEST_F(LoggingThreadsTest, EveryLineIsWholeAndEveryTracerHasItsOwnNumber) {
  dvtest::RunTogether(dvtest::kThreads, [](int index) {
    const std::string message = MessageOf(index);
    for (int i = 0; i < kRounds; ++i) {
      FuncTracer tracer("Traced", 7);
      LogMessage(kLogDebug, "Talker", 8, message);
      LogErrorCode("Failing", 9, 5);
    }
  });
  std::set<std::string> messages;
  for (int i = 0; i < dvtest::kThreads; ++i) messages.insert(MessageOf(i));
  std::map<long long, int> enters;  // sequence number -> Enter lines
  std::map<long long, int> leaves;
  int broken = 0;
  const std::vector<std::string> lines = Lines();
  for (const std::string& line : lines) {
    dvtest::LogLine l;
    if (!dvtest::ParseLogLine(line, &l)) {
      ++broken;
      continue;
    }
    const bool traced = l.level == "func" && l.name == "Traced" && l.source_line == 7;
    if (traced && l.text == "Enter func successful!") {
      ++enters[l.sequence];
    } else if (traced && l.text == "Leave func successful!") {
      ++leaves[l.sequence];
    } else if (!(l.level == "debug" && l.name == "Talker" && l.source_line == 8 &&
                 messages.count(l.text)) &&
               !(l.level == "error" && l.name == "Failing" && l.source_line == 9 &&
                 l.text == "Error Code: 5")) {
      ++broken;
    }
  }
  const size_t tracers = static_cast<size_t>(dvtest::kThreads) * kRounds;
  EXPECT_EQ(0, broken);
  EXPECT_EQ(tracers * 4, lines.size());
  // Each number from 0 on was taken by exactly one tracer, which entered and left under it.
  ASSERT_EQ(tracers, enters.size());
  EXPECT_EQ(0, enters.begin()->first);
  EXPECT_EQ(static_cast<long long>(tracers) - 1, enters.rbegin()->first);
  EXPECT_EQ(enters, leaves);
  for (const auto& entry : enters) ASSERT_EQ(1, entry.second) << entry.first;
  EXPECT_EQ(static_cast<int64_t>(tracers), CurrentLogSequence());
}

}  // namespace
