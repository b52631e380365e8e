// DVSetConfig and DVSetTemplateDiretory called from several threads while others read
// what they replace. Texts are longer than a string keeps in place, so each replacement
// frees memory that an unguarded reader or a second writer would still be using.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "container/doc_types.h"
#include "dvsecdoc/config.h"
#include "dvsecdoc/documents.h"
#include "foundation/config.h"
#include "foundation/logging.h"
#include "support/log_lines.h"
#include "support/test_support.h"
#include "support/threads.h"

namespace {

using dvtest::U16;

constexpr int kRounds = 300;

// The two texts that the writers set one after the other.
std::string Text(const char* what, int variant) {
  return std::string(what) + "-" + std::string(variant ? 70 : 35, variant ? 'y' : 'x');
}

std::u16string ConfigJson(int variant) {
  return U16(R"({"crypt_session_id":")" + Text("session", variant) +
             R"(","pin":")" + Text("pin", variant) +
             R"(","support_multi_server":true,"server_id":")" + Text("server", variant) +
             R"(","crypt_mode":)" + std::to_string(variant) + "}");
}

// Whether `value` is one of the texts a writer sets, or the value before them.
bool Known(const std::string& value, const char* what, const std::string& before) {
  return value == before || value == Text(what, 0) || value == Text(what, 1);
}

TEST(ConfigThreadsTest, ConcurrentSetConfigNeverTearsATextThatOthersRead) {
  const std::string session_before = GetSDKConfig().crypt_session_id;
  const std::vector<std::u16string> json = {ConfigJson(0), ConfigJson(1)};
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  dvtest::RunTogether(dvtest::kThreads, [&](int index) {
    for (int i = 0; i < kRounds; ++i) {
      if (index % 2 == 0) {
        if (DVSetConfig(json[(index / 2 + i) % 2].c_str()) != SDK_SUCCESS) failures.fetch_add(1);
        continue;
      }
      const SDKConfig& config = GetSDKConfig();
      const std::string session = config.crypt_session_id;
      const std::string pin = config.pin;
      const std::string server = config.server_id;
      const int32_t mode = config.crypt_mode;
      if (!Known(session, "session", session_before) || !Known(pin, "pin", "") ||
          !Known(server, "server", "") || mode < 0 || mode > 1) {
        torn.fetch_add(1);
      }
    }
  });
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, torn.load());
  const std::string server = GetSDKConfig().server_id;
  EXPECT_TRUE(server == Text("server", 0) || server == Text("server", 1)) << server;
}

TEST(ConfigThreadsTest, ConcurrentTemplateFoldersNeverTearTheFolderThatOthersRead) {
  const std::string folders[] = {"/srv/" + Text("templates", 0), "/opt/" + Text("templates", 1)};
  const std::u16string wide[] = {U16(folders[0]), U16(folders[1])};
  const std::set<std::u16string> known = {u"", wide[0] + u"/", wide[1] + u"/"};
  std::atomic<int> failures{0};
  std::atomic<int> torn{0};
  dvtest::RunTogether(dvtest::kThreads, [&](int index) {
    for (int i = 0; i < kRounds; ++i) {
      if (index % 2 == 0) {
        if (DVSetTemplateDiretory(wide[(index / 2 + i) % 2].c_str()) != SDK_SUCCESS) {
          failures.fetch_add(1);
        }
      } else if (!known.count(std::u16string(GetTemplateDirectory()))) {
        torn.fetch_add(1);
      }
    }
  });
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, torn.load());
}

// Switching the log file while other threads write: each line lands whole in one file.
TEST(ConfigThreadsTest, LogFileSwitchedWhileOthersWriteKeepsEveryLineWhole) {
  dvtest::TempDir dir;
  const std::string files[] = {dir.File("one.log"), dir.File("two.log")};
  const std::u16string json[] = {
      U16(R"({"logger":{"logger_level":1,"logger_file":")" + files[0] + "\"}}"),
      U16(R"({"logger":{"logger_level":1,"logger_file":")" + files[1] + "\"}}")};
  ASSERT_EQ(SDK_SUCCESS, DVSetConfig(json[0].c_str()));
  std::atomic<int> failures{0};
  dvtest::RunTogether(dvtest::kThreads, [&](int index) {
    for (int i = 0; i < kRounds; ++i) {
      if (index < 2) {
        if (DVSetConfig(json[(index + i) % 2].c_str()) != SDK_SUCCESS) failures.fetch_add(1);
      } else {
        LogErrorCode("Writer", index, 1000 + index);
      }
    }
  });
  EXPECT_EQ(0, failures.load());
  size_t lines = 0;
  int broken = 0;
  for (const std::string& file : files) {
    std::istringstream in(dvtest::ReadFile(file));
    for (std::string line; std::getline(in, line); ++lines) {
      dvtest::LogLine l;
      if (!dvtest::ParseLogLine(line, &l) || l.level != "error" || l.sequence != 0 ||
          l.name != "Writer" || l.text != "Error Code: " + std::to_string(1000 + l.source_line)) {
        ++broken;
      }
    }
  }
  EXPECT_EQ(0, broken);
  EXPECT_EQ(static_cast<size_t>(dvtest::kThreads - 2) * kRounds, lines);
}

}  // namespace
