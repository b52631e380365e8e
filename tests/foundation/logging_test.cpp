/*
 * Checks the log writer: line format, level filter, sequence numbers, and the choice between a
 * file and standard output. The tests set the shared SDK config and then call GetLogStream(true),
 * which makes the logger take up the configured file name. Tracers and log calls produce lines,
 * which are read back with their time stamps masked so that they can be compared exactly. Config,
 * stream and sequence counter are global, and the expected numbers start at 0, so a test depends
 * on the state it finds on entry.
 */
#include "foundation/logging.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "foundation/config.h"
#include "support/test_support.h"

namespace {

// Replaces a leading "[YYYY/MM/DD hh:mm:ss]" by "[T]"; other lines stay as they are.
std::string MaskStamp(const std::string& line) {
  static const char kShape[] = "[dddd/dd/dd dd:dd:dd]";
  // Leaves out the terminating zero, which gives 21 characters to match.
  const size_t n = sizeof(kShape) - 1;
  if (line.size() < n) return line;
  for (size_t i = 0; i < n; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // A 'd' in the shape stands for one digit, and other characters must match exactly. A
    // malformed stamp returns the line unmasked, so the comparison in the test then fails.
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return line;
  }
  return "[T]" + line.substr(n);
}

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("sdk.log");
    // The path has to be in the config before GetLogStream(true) below, or the logger would take
    // up the previous name.
    GetSDKConfig().logger_file = path_;
    GetLogStream(true);
  }

  void SetLevel(int32_t level) { GetSDKConfig().logger_level = level; }

  // The log's lines with the time stamp replaced by "T".
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    // The file is read without closing the log first, so this relies on lines reaching the file as
    // they are written.
    std::istringstream in(dvtest::ReadFile(path_));
    for (std::string line; std::getline(in, line);) lines.push_back(MaskStamp(line));
    return lines;
  }

  dvtest::TempDir dir_;
  std::string path_;
};

void Inner() { FuncTracer tracer("Outer::Inner", 20); }

void Outer() {
  FuncTracer tracer("Outer", 10);
  Inner();
}

}  // namespace

TEST_F(LoggingTest, TracerNestingAndSequenceNumbers) {
  // A tracer takes a number on entry and repeats it on leaving. Outer gets 0 and Inner 1, the
  // second round gets 2 and 3, and the counter ends at 4.
  SetLevel(kLogFunc);
  Outer();
  Outer();
  const std::vector<std::string> expected = {
      "[T][func][0][Outer][10]: Enter func successful!",
      "[T][func][1][Outer::Inner][20]: Enter func successful!",
      "[T][func][1][Outer::Inner][20]: Leave func successful!",
      "[T][func][0][Outer][10]: Leave func successful!",
      "[T][func][2][Outer][10]: Enter func successful!",
      "[T][func][3][Outer::Inner][20]: Enter func successful!",
      "[T][func][3][Outer::Inner][20]: Leave func successful!",
      "[T][func][2][Outer][10]: Leave func successful!",
  };
  EXPECT_EQ(expected, Lines());
  EXPECT_EQ(4, CurrentLogSequence());
}

TEST_F(LoggingTest, ErrorLinesCarryCurrentSequenceWithoutAdvancingIt) {
  SetLevel(kLogError);
  Outer();  // unarmed: no lines, no sequence
  // The code is handed back to the caller, so the call can wrap a return value. The zero code
  // below is returned too, but writes no line: 78 is absent from the expected list.
  EXPECT_EQ(2, LogErrorCode("DVSetConfig", 77, 2));
  EXPECT_EQ(0, LogErrorCode("DVSetConfig", 78, 0));
  SetLevel(kLogError | kLogFunc);
  {
    FuncTracer tracer("F", 1);
    // The tracer has taken 0, so the counter stands at 1 and the error line shows 1. The Leave
    // line still shows the tracer's own 0.
    LogErrorCode("F", 2, -5);
  }
  const std::vector<std::string> expected = {
      "[T][error][0][DVSetConfig][77]: Error Code: 2",
      "[T][func][0][F][1]: Enter func successful!",
      "[T][error][1][F][2]: Error Code: -5",
      "[T][func][0][F][1]: Leave func successful!",
  };
  EXPECT_EQ(expected, Lines());
}

TEST_F(LoggingTest, MessageLevelsAndNames) {
  struct Case {
    int32_t configured;
    int32_t level;
    const char* name;  // null: nothing written
  };
  // A message is written when its level shares a bit with the configured one. Level 3 passes under
  // 1 because 1 & 3 is 1, but as a mix of bits it has no name. Level 0 shares no bit even with 31.
  const Case cases[] = {
      {9, kLogDebug, "debug"},     {1, 3, "UNKNOWN"},   {2, kLogWarning, "warning"},
      {4, kLogNormal, "normal"},   {1, kLogError, "error"}, {16, kLogFunc, "func"},
      {1, kLogDebug, nullptr},     {0, kLogError, nullptr}, {31, 0, nullptr},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SetLevel(c.configured);
    LogMessage(c.level, "M", 5, "text %s %d");  // never used as a format
    if (c.name) expected.push_back(std::string("[T][") + c.name + "][0][M][5]: text %s %d");
  }
  EXPECT_EQ(expected, Lines());
}

TEST_F(LoggingTest, TracerArmedAfterConstructionWritesNoLeave) {
  SetLevel(0);
  {
    // The level is tested at construction, so setting the bit afterwards does not arm this tracer.
    FuncTracer tracer("Late", 3);
    SetLevel(kLogFunc);
  }
  EXPECT_TRUE(Lines().empty());
  // Armed, then the bit cleared before the end: no Leave line either.
  {
    FuncTracer tracer("Cleared", 4);
    SetLevel(0);
  }
  // The number 0 also shows that the unarmed "Late" tracer used none up.
  EXPECT_EQ(std::vector<std::string>{"[T][func][0][Cleared][4]: Enter func successful!"}, Lines());
}

TEST_F(LoggingTest, LongNamesCutThePrefixAt255Characters) {
  // The name alone exceeds the limit, so the closing part with the line number is lost while the
  // opening bracket stays.
  const std::string name(400, 'n');
  const std::string prefix = FormatLogPrefix(kLogError, 0, name.c_str(), 1);
  EXPECT_EQ(255u, prefix.size());
  EXPECT_EQ(0u, prefix.find('['));
}

TEST_F(LoggingTest, AppendsToAnExistingFile) {
  // SetUp has already opened this path, so the stream is renewed after the file gets its earlier
  // line. That line must survive the opening.
  dvtest::WriteFile(path_, "earlier line\n");
  GetLogStream(true);
  SetLevel(kLogError);
  LogErrorCode("A", 1, 7);
  EXPECT_EQ((std::vector<std::string>{"earlier line", "[T][error][0][A][1]: Error Code: 7"}),
            Lines());
}

TEST(LoggingFallbackTest, UnopenableFileFallsBackToStandardOutput) {
  dvtest::TempDir dir;
  const std::string missing = dir.File("no/such/folder/sdk.log");
  GetSDKConfig().logger_file = missing;
  GetSDKConfig().logger_level = kLogError;
  // Capturing starts before the stream is renewed, so the complaint about the file is caught along
  // with the log line.
  testing::internal::CaptureStdout();
  GetLogStream(true);
  LogErrorCode("G", 9, 3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("Can't open file: " + missing + "\n")) << out;
  EXPECT_NE(std::string::npos, out.find("][error][0][G][9]: Error Code: 3\n")) << out;
}

TEST(LoggingFallbackTest, EmptyFileNameSwitchesToStandardOutputSilently) {
  dvtest::TempDir dir;
  GetSDKConfig().logger_file = dir.File("first.log");
  GetLogStream(true);
  GetSDKConfig().logger_file = "";
  GetSDKConfig().logger_level = kLogNormal;
  testing::internal::CaptureStdout();
  GetLogStream(true);
  LogMessage(kLogNormal, "H", 1, "hello");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, out.find("Can't open file"));
  EXPECT_NE(std::string::npos, out.find("[normal][0][H][1]: hello\n"));
  // The first file was opened and must stay empty, which shows that the message did not go to the
  // earlier stream.
  EXPECT_EQ("", dvtest::ReadFile(dir.File("first.log")));
}

TEST(LoggingFallbackTest, NothingIsWrittenAtLevelZero) {
  testing::internal::CaptureStdout();
  // Sets no level itself, so it needs one on entry without the error and func bits, and a sequence
  // counter still at 0.
  Outer();
  LogErrorCode("X", 1, 1);
  LogMessage(kLogError, "X", 1, "x");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, CurrentLogSequence());
}
