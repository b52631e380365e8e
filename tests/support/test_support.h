// Helpers shared by the test programs.
#ifndef DVSECDOC_TESTS_SUPPORT_TEST_SUPPORT_H_
#define DVSECDOC_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dvsecdoc/com.h"

// Formats an HRESULT as 0x%08X for failure messages.
std::string HrText(HRESULT hr);

#define ASSERT_HR_OK(expr) ASSERT_EQ(HrText(S_OK), HrText(expr))
#define EXPECT_HR_OK(expr) EXPECT_EQ(HrText(S_OK), HrText(expr))
#define ASSERT_HR_EQ(code, expr) ASSERT_EQ(HrText(code), HrText(expr))
#define EXPECT_HR_EQ(code, expr) EXPECT_EQ(HrText(code), HrText(expr))

namespace dvtest {

// A new empty folder under the system's temporary folder, removed with its contents when
// the object is destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Reads or writes a whole file; ReadFile gives an empty text when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The source tree (for fixtures under tests/data), from DV_SOURCE_DIR.
std::string SourceDir();

// `size` bytes whose byte i is (i * step + offset) mod 256: content that differs from byte
// to byte, with a period of 256 when `step` is odd.
std::string SteppedBytes(size_t size, unsigned step, unsigned offset);

// UTF-16 from ASCII or UTF-8 text, for test literals.
std::u16string U16(const std::string& utf8);

// Runs `command` through the shell and gives its standard output; `*status`, when given,
// gets the exit status as pclose reports it, or -1 when the command cannot be started.
std::string CommandOutput(const std::string& command, int* status = nullptr);

// Clears the proxy variables, so that requests reach the scripted server on 127.0.0.1
// directly, never through a proxy.
void UnsetProxyVariables();

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_TEST_SUPPORT_H_
