// What the file exports write to: long non-ASCII names, destinations that are not regular
// files, symbolic links, and existing files in folders that take no new file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "document_exports_fixture.h"
#include "support/child_process.h"

namespace {

using dvtest::Document;
using dvtest::PatternBytes;
using dvtest::ReadFile;
using dvtest::WriteFile;

std::string Repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class ExportDestinations : public dvtest::RegisteredDocumentTest {
 protected:
  ExportDestinations() : RegisteredDocumentTest(PatternBytes(3000, 7)) {}

  SDKErrorCode Plain(const std::string& name) {
    return DVExportPlainDocumentToFile(&connection_, document_.get(), Path(name).c_str());
  }
  SDKErrorCode Container(const std::string& name) {
    return DVExportDocumentToFile(document_.get(), Path(name).c_str());
  }
  // The plain content of the container file `name`, or "<code N>" when it does not open.
  std::string ContentOf(const std::string& name) {
    void* opened = nullptr;
    const SDKErrorCode code = DVOpenDocumentOfFile(Path(name).c_str(), &opened);
    if (code != 0) return "<code " + std::to_string(code) + ">";
    Document reopened(opened);
    GiveKey(reopened, Handle(document_)->SecretKey(), &connection_);
    return PlainOf(&connection_, reopened);
  }
};

TEST_F(ExportDestinations, LongNonAsciiNames) {
  const std::string cjk = "\xE6\x96\x87";        // U+6587
  const std::string emoji = "\xF0\x9F\x93\x84";  // U+1F4C4
  for (const std::string& stem : {Repeat(cjk, 22), "a" + Repeat(emoji, 16),
                                  Repeat("\xC3\xA9" + cjk + emoji, 8), "ab" + Repeat(cjk, 21)}) {
    SCOPED_TRACE(stem);
    EXPECT_EQ(0, Plain(stem + ".txt"));
    EXPECT_EQ(plain_, ReadFile(dir_.File(stem + ".txt")));
    EXPECT_EQ(0, Container(stem + ".docx"));
    EXPECT_EQ(plain_, ContentOf(stem + ".docx"));
    std::vector<std::string> expected = {stem + ".docx", stem + ".txt", "templates"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, FolderNames());
    std::filesystem::remove(dir_.File(stem + ".txt"));
    std::filesystem::remove(dir_.File(stem + ".docx"));
  }
}

TEST_F(ExportDestinations, NodesThatAreNotFilesAreRefusedAndKept) {
  ASSERT_EQ(0, mkfifo(dir_.File("fifo").c_str(), 0666));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir_.File("socket");
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  socket_path.copy(address.sun_path, socket_path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  close(fd);
  std::vector<std::string> nodes = {"fifo", "socket"};
  // The numbers of the null device, where this system lets the tests make device nodes.
  if (mknod(dir_.File("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    nodes.push_back("device");
  }
  const auto names = FolderNames();
  for (const std::string& node : nodes) {
    SCOPED_TRACE(node);
    const mode_t type = TypeOf(dir_.File(node));
    EXPECT_EQ(2000, Plain(node));
    EXPECT_EQ(1, Container(node));
    EXPECT_EQ(type, TypeOf(dir_.File(node)));
  }
  EXPECT_EQ(names, FolderNames());
}

TEST_F(ExportDestinations, LinksAreWrittenThrough) {
  WriteFile(dir_.File("plain-target.txt"), "earlier");
  std::filesystem::create_symlink(dir_.File("plain-target.txt"), dir_.File("plain-link.txt"));
  std::filesystem::create_symlink(dir_.File("doc-target.docx"), dir_.File("doc-link.docx"));
  EXPECT_EQ(0, Plain("plain-link.txt"));
  EXPECT_EQ(0, Container("doc-link.docx"));
  EXPECT_EQ(S_IFLNK, TypeOf(dir_.File("plain-link.txt")));
  EXPECT_EQ(S_IFLNK, TypeOf(dir_.File("doc-link.docx")));
  EXPECT_EQ(plain_, ReadFile(dir_.File("plain-target.txt")));
  EXPECT_EQ(plain_, ContentOf("doc-target.docx"));
  EXPECT_EQ((std::vector<std::string>{"doc-link.docx", "doc-target.docx", "plain-link.txt",
                                      "plain-target.txt", "templates"}),
            FolderNames());
}

// An ordinary user (the child drops to one when the tests run as root) may write the files
// but not the folder.
TEST_F(ExportDestinations, ExistingFilesInAFolderThatTakesNoNewFile) {
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms(0755));
  }
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("locked")));
  WriteFile(dir_.File("locked/plain.txt"), "earlier");
  WriteFile(dir_.File("locked/doc.docx"), "earlier");
  for (const char* name : {"locked/plain.txt", "locked/doc.docx"}) {
    ASSERT_EQ(0, chmod(dir_.File(name).c_str(), 0666));
  }
  ASSERT_EQ(0, chmod(dir_.File("locked").c_str(), 0555));
  const int verdict = dvtest::RunInChild(true, [&] {
    if (Plain("locked/plain.txt") != 0) return 1;
    if (Container("locked/doc.docx") != 0) return 2;
    return 0;
  });
  ASSERT_EQ(0, chmod(dir_.File("locked").c_str(), 0755));
  EXPECT_EQ(0, verdict);
  EXPECT_EQ(plain_, ReadFile(dir_.File("locked/plain.txt")));
  EXPECT_EQ(plain_, ContentOf("locked/doc.docx"));
}

}  // namespace
