/*
 * Tests the table that maps clipboard format names to ids, and the calls that list and read the
 * current clipboard. Ids are handed out in sequence and shared between names registered anywhere
 * in the process, so several tests compare neighbouring ids. MemoryClipboard acts as the host:
 * constructing one makes it current, and its contents and faults are set before the calls under
 * test.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/memory_clipboard.h"

namespace {

using dvtest::MemoryClipboard;

// Maps ids back to names so that a listing can be compared as text; an unknown id fails the test
// and adds an empty name.
std::vector<std::string> Names(const std::vector<uint32_t>& formats) {
  std::vector<std::string> names;
  for (uint32_t format : formats) {
    std::string name;
    EXPECT_TRUE(GetClipboardFormatNameA(format, &name)) << format;
    names.push_back(name);
  }
  return names;
}

TEST(ClipboardFormats, OneIdPerExactName) {
  const uint32_t plain = RegisterClipboardFormatA("text/plain");
  EXPECT_GE(plain, kFirstRegisteredClipboardFormat);
  EXPECT_EQ(plain, RegisterClipboardFormatA("text/plain"));
  EXPECT_NE(plain, RegisterClipboardFormatA("TEXT/PLAIN"));
  EXPECT_NE(plain, RegisterClipboardFormatA("text/html"));
  std::string name;
  ASSERT_TRUE(GetClipboardFormatNameA(plain, &name));
  EXPECT_EQ("text/plain", name);
  // A name of exactly the maximum length is still accepted; the next test tries one character
  // more.
  EXPECT_NE(0u, RegisterClipboardFormatA(std::string(kMaxClipboardFormatName, 'n').c_str()));
}

TEST(ClipboardFormats, RefusedNamesAndUnknownIds) {
  EXPECT_EQ(0u, RegisterClipboardFormatA(nullptr));
  EXPECT_EQ(0u, RegisterClipboardFormatA(""));
  EXPECT_EQ(0u, RegisterClipboardFormatA(std::string(kMaxClipboardFormatName + 1, 'n').c_str()));
  std::string name = "kept";
  // Covers ids below the registered range, one inside it that is not yet taken, and ids beyond
  // 0xFFFF.
  for (uint32_t id : {0u, 1u, kFirstRegisteredClipboardFormat + 100, 0x10000u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(GetClipboardFormatNameA(id, &name)) << id;
  }
  // A failed lookup must leave the output string as it was.
  EXPECT_EQ("kept", name);
}

TEST(ClipboardFormats, IdsRunOutAtTheTopOfTheRange) {
  const uint32_t first = RegisterClipboardFormatA("first");
  uint32_t last = first;
  // Registers new names until the table refuses with 0. The ids are consecutive only if none of
  // these names was registered before, as a known name returns its old id.
  for (int i = 0;; ++i) {
    const uint32_t id = RegisterClipboardFormatA(("name " + std::to_string(i)).c_str());
    if (id == 0) break;
    ASSERT_EQ(last + 1, id);
    last = id;
  }
  EXPECT_EQ(0xFFFFu, last);
  // A full table still finds existing names; only new ones are refused.
  EXPECT_EQ(first, RegisterClipboardFormatA("first"));
  EXPECT_EQ(0u, RegisterClipboardFormatA("one more"));
}

TEST(Clipboard, DefaultClipboardIsEmpty) {
  EXPECT_EQ(nullptr, CurrentClipboard());
  EXPECT_TRUE(ListClipboardFormats(CurrentClipboard()).empty());
  // Starts non-empty so that the check below shows a failed read clears the buffer.
  std::vector<uint8_t> data = {1};
  EXPECT_FALSE(ReadClipboardData(nullptr, RegisterClipboardFormatA("text/plain"), &data));
  EXPECT_TRUE(data.empty());
}

TEST(Clipboard, InstalledClipboardIsListedInItsOrder) {
  RegisterClipboardFormatA("a");
  RegisterClipboardFormatA("b");
  {
    MemoryClipboard clipboard;
    EXPECT_EQ(&clipboard, CurrentClipboard());
    clipboard.Put("b", "2");
    clipboard.Put("a", "1");
    // A second "b" entry: the listing keeps both, in the order they were put.
    clipboard.Put("b", "3");
    // This name and the next two have no registered id, so the listing skips them. "a" with a
    // trailing NUL must not be taken for "a".
    clipboard.Put("never registered", "x");
    clipboard.Put(std::string("a\0", 2), "x");
    clipboard.Put(std::string(kMaxClipboardFormatName + 1, 'n'), "x");
    const uint32_t before = RegisterClipboardFormatA("before");
    const std::vector<uint32_t> formats = ListClipboardFormats(&clipboard);
    EXPECT_EQ((std::vector<std::string>{"b", "a", "b"}), Names(formats));
    EXPECT_EQ(before + 1, RegisterClipboardFormatA("after"));  // listing registered nothing
    std::vector<uint8_t> data;
    // formats[1] is "a", whose content is the single byte '1'.
    ASSERT_TRUE(ReadClipboardData(&clipboard, formats[1], &data));
    EXPECT_EQ(std::vector<uint8_t>{'1'}, data);
    EXPECT_FALSE(ReadClipboardData(&clipboard, RegisterClipboardFormatA("absent"), &data));
    EXPECT_TRUE(data.empty());
  }
  // Leaving the block destroys the clipboard, which also uninstalls it.
  EXPECT_EQ(nullptr, CurrentClipboard());
}

TEST(Clipboard, HostFailuresAndExceptionsBecomeEmptyAnswers) {
  using Fault = MemoryClipboard::Fault;
  // Runs once with the host returning failure and once with it throwing; both must look the same
  // to the caller.
  for (Fault fault : {Fault::kFail, Fault::kThrow}) {
    MemoryClipboard clipboard;
    clipboard.Put("a", "1");
    const uint32_t a = RegisterClipboardFormatA("a");
    clipboard.set_read_fault(fault);
    std::vector<uint8_t> data = {9};
    EXPECT_FALSE(ReadClipboardData(&clipboard, a, &data));
    EXPECT_TRUE(data.empty());
    clipboard.set_list_fault(fault);
    EXPECT_TRUE(ListClipboardFormats(&clipboard).empty());
  }
}

}  // namespace
