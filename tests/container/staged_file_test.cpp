// Files written aside and put in place of their destination: long names, destinations that
// are not files, folders that take no new file, the flush of the folder, and what a killed
// writer leaves behind.
#include "container/staged_file.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/conversions.h"
#include "foundation/file_stream.h"
#include "platform/com_ptr.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {
// Called with the descriptor of every fsync this program makes, before it runs.
std::function<void(int)> g_on_sync;
}  // namespace

// Every fsync of the code under test comes here, so a test sees what was flushed and when.
extern "C" int fsync(int fd) {
  if (g_on_sync) g_on_sync(fd);
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

using dvtest::ReadFile;
using dvtest::RunInChild;
using dvtest::U16;
using dvtest::WriteFile;

enum class Form { kUnnamed, kNamed };
const Form kForms[] = {Form::kUnnamed, Form::kNamed};

std::string Repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Writes `bytes` into the prepared file as the exports do, through a stream on its path.
HRESULT WriteThrough(const StagedFile& staged, const std::string& bytes) {
  dv::ComPtr<IStream> file;
  HRESULT hr =
      CreateStreamOnFileOrUrl(staged.temp_path().c_str(), STGM_CREATE | STGM_READWRITE, file.Put());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = file->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : E_FAIL;
}

// Stages `bytes` for `path` and publishes them: the HRESULT of the first step that fails.
HRESULT Stage(const std::string& path, const std::string& bytes) {
  StagedFile staged;
  HRESULT hr = staged.Create(U16(path));
  if (FAILED(hr)) return hr;
  hr = WriteThrough(staged, bytes);
  if (FAILED(hr)) return hr;
  return staged.Publish();
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class StagedFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_on_sync = nullptr;
    StagedFile::ForceNamedStagingForTesting(false);
    chmod(dir_.path().c_str(), 0700);  // so the folder can be removed
  }

  static void Use(Form form) { StagedFile::ForceNamedStagingForTesting(form == Form::kNamed); }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // The names in a folder (the test's own by default), sorted.
  std::vector<std::string> Names(const std::string& folder = std::string()) const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? dir_.path() : folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void Clear() {
    for (const std::string& name : Names()) std::filesystem::remove_all(Path(name));
  }

  dvtest::TempDir dir_;
};

// Names longer than the part a temporary name keeps, shifted by a few ASCII bytes so that
// the cut falls on every byte of a 3-byte (CJK) and a 4-byte (emoji) character, and on a
// character boundary.
std::vector<std::string> LongNames() {
  const std::string cjk = "\xE6\x96\x87";        // U+6587
  const std::string emoji = "\xF0\x9F\x93\x84";  // U+1F4C4
  const std::string e_acute = "\xC3\xA9";        // U+00E9
  std::vector<std::string> names;
  for (int lead = 0; lead < 4; ++lead) {
    const std::string ascii(static_cast<size_t>(lead), 'a');
    names.push_back(ascii + Repeat(cjk, 22) + ".docx");
    names.push_back(ascii + Repeat(emoji, 16) + ".txt");
    names.push_back(ascii + Repeat(e_acute + cjk + emoji, 8) + ".xlsx");
  }
  return names;
}

TEST_F(StagedFileTest, LongNonAsciiNamesArePublished) {
  for (const Form form : kForms) {
    Use(form);
    for (const std::string& name : LongNames()) {
      SCOPED_TRACE(name);
      for (const bool existing : {false, true}) {
        if (existing) WriteFile(Path(name), "earlier");
        EXPECT_HR_OK(Stage(Path(name), "content of " + name));
        EXPECT_EQ("content of " + name, ReadFile(Path(name)));
        EXPECT_EQ(std::vector<std::string>{name}, Names());
      }
      Clear();
    }
  }
}

TEST_F(StagedFileTest, TemporaryNameOfALongNameIsAFileBesideTheDestination) {
  Use(Form::kNamed);
  for (const std::string& name : LongNames()) {
    SCOPED_TRACE(name);
    StagedFile staged;
    ASSERT_HR_OK(staged.Create(U16(Path(name))));
    const std::filesystem::path temp(WideToUtf8(staged.temp_path()));
    EXPECT_EQ(dir_.path(), temp.parent_path().string());
    EXPECT_LE(temp.filename().string().size(), static_cast<size_t>(NAME_MAX));
    EXPECT_TRUE(std::filesystem::is_regular_file(temp));
  }
}

enum class Node { kFifo, kSocket, kCharDevice, kFolder, kLinkToFifo };

// Makes a node of the kind at `path`; false when this system does not let the tests make it.
bool MakeNode(Node node, const std::string& path) {
  switch (node) {
    case Node::kFifo:
      return mkfifo(path.c_str(), 0666) == 0;
    case Node::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof(address.sun_path)) return false;
      path.copy(address.sun_path, path.size());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
      close(fd);
      return bound;
    }
    case Node::kCharDevice:  // the numbers of the null device
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Node::kFolder:
      return mkdir(path.c_str(), 0777) == 0;
    case Node::kLinkToFifo:
      return mkfifo((path + ".fifo").c_str(), 0666) == 0 &&
             symlink((path + ".fifo").c_str(), path.c_str()) == 0;
  }
  return false;
}

TEST_F(StagedFileTest, DestinationsThatAreNotRegularFilesAreRefusedAndKept) {
  for (const Form form : kForms) {
    Use(form);
    for (const Node node :
         {Node::kFifo, Node::kSocket, Node::kCharDevice, Node::kFolder, Node::kLinkToFifo}) {
      SCOPED_TRACE(static_cast<int>(node));
      const std::string path = Path("node");
      if (!MakeNode(node, path)) {
        ASSERT_EQ(Node::kCharDevice, node) << "cannot make the node";
        continue;  // no device nodes in this sandbox
      }
      const auto names = Names();
      const mode_t type = TypeOf(path);
      StagedFile staged;
      EXPECT_HR_EQ(STG_E_ACCESSDENIED, staged.Create(U16(path)));
      EXPECT_EQ(type, TypeOf(path));
      EXPECT_EQ(names, Names());
      Clear();
    }
  }
}

TEST_F(StagedFileTest, LinkIsWrittenThroughToTheFileItNames) {
  for (const Form form : kForms) {
    Use(form);
    ASSERT_TRUE(std::filesystem::create_directory(Path("real")));
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(existing);
      if (existing) WriteFile(Path("real/target.txt"), "earlier");
      std::filesystem::remove(Path("link.txt"));
      std::filesystem::create_symlink(Path("real/target.txt"), Path("link.txt"));
      ASSERT_HR_OK(Stage(Path("link.txt"), "through the link"));
      EXPECT_EQ(S_IFLNK, TypeOf(Path("link.txt")));
      EXPECT_EQ("through the link", ReadFile(Path("real/target.txt")));
      EXPECT_EQ((std::vector<std::string>{"link.txt", "real"}), Names());
      EXPECT_EQ(std::vector<std::string>{"target.txt"}, Names(Path("real")));
      std::filesystem::remove(Path("real/target.txt"));
    }
    Clear();
  }
}

// The folder takes no new file for the child (an ordinary user when the tests run as root),
// which can still write the existing file; the whole copy is made in the child's temporary
// folder.
TEST_F(StagedFileTest, ExistingFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  const std::string old_bytes(5000, 'o');
  dvtest::TempDir scratch;
  ASSERT_EQ(0, chmod(scratch.path().c_str(), 0777));
  for (const Form form : kForms) {
    Use(form);
    for (const std::string& next : {std::string("shorter"), std::string(100000, 'n')}) {
      SCOPED_TRACE(next.size());
      WriteFile(Path("kept.txt"), old_bytes);
      WriteFile(Path("readonly.txt"), old_bytes);
      ASSERT_EQ(0, chmod(Path("kept.txt").c_str(), 0666));
      ASSERT_EQ(0, chmod(Path("readonly.txt").c_str(), 0444));
      ASSERT_EQ(0, chmod(dir_.path().c_str(), 0555));
      const ino_t inode = InodeOf(Path("kept.txt"));
      const int verdict = RunInChild(true, [&] {
        setenv("TMPDIR", scratch.path().c_str(), 1);
        {  // a write given up before it is published leaves the old file whole
          StagedFile abandoned;
          if (FAILED(abandoned.Create(U16(Path("kept.txt"))))) return 1;
          if (FAILED(WriteThrough(abandoned, next))) return 2;
        }
        if (ReadFile(Path("kept.txt")) != old_bytes) return 3;
        if (FAILED(Stage(Path("kept.txt"), next))) return 4;
        // Where the file opener fails, so does this: a new file, or one it may not write.
        StagedFile new_file;
        if (new_file.Create(U16(Path("new.txt"))) != STG_E_ACCESSDENIED) return 5;
        StagedFile readonly;
        if (readonly.Create(U16(Path("readonly.txt"))) != STG_E_ACCESSDENIED) return 6;
        return 0;
      });
      ASSERT_EQ(0, chmod(dir_.path().c_str(), 0700));
      EXPECT_EQ(0, verdict);
      EXPECT_EQ(next, ReadFile(Path("kept.txt")));
      EXPECT_EQ(inode, InodeOf(Path("kept.txt")));
      EXPECT_EQ(old_bytes, ReadFile(Path("readonly.txt")));
      EXPECT_EQ((std::vector<std::string>{"kept.txt", "readonly.txt"}), Names());
      EXPECT_EQ(std::vector<std::string>{}, Names(scratch.path()));
    }
  }
}

// Without the privilege of linking a descriptor itself, the file is linked through /proc.
TEST_F(StagedFileTest, OrdinaryUserPublishesNewAndExistingFiles) {
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0777));
  WriteFile(Path("existing.txt"), "earlier");
  const int verdict = RunInChild(true, [&] {
    if (FAILED(Stage(Path("new.txt"), "new content"))) return 1;
    if (FAILED(Stage(Path("existing.txt"), "replaced"))) return 2;
    return 0;
  });
  EXPECT_EQ(0, verdict);
  EXPECT_EQ("new content", ReadFile(Path("new.txt")));
  EXPECT_EQ("replaced", ReadFile(Path("existing.txt")));
  EXPECT_EQ((std::vector<std::string>{"existing.txt", "new.txt"}), Names());
}

TEST_F(StagedFileTest, FolderIsFlushedOnceTheFileHasItsName) {
  struct stat folder {};
  ASSERT_EQ(0, stat(dir_.path().c_str(), &folder));
  for (const Form form : kForms) {
    Use(form);
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(existing);
      if (existing) WriteFile(Path("out.txt"), "earlier");
      std::string at_folder_sync = "<folder not flushed>";
      g_on_sync = [&](int fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) {
          at_folder_sync = ReadFile(Path("out.txt"));
        }
      };
      ASSERT_HR_OK(Stage(Path("out.txt"), "durable"));
      g_on_sync = nullptr;
      EXPECT_EQ("durable", at_folder_sync);
      Clear();
    }
  }
}

// A writer killed after writing its whole file, just before it would be published.
int WriteAndDie(const std::string& path, const std::string& bytes) {
  StagedFile staged;
  if (FAILED(staged.Create(U16(path))) || FAILED(WriteThrough(staged, bytes))) return 1;
  kill(getpid(), SIGKILL);
  return 2;
}

TEST_F(StagedFileTest, KilledWriterLeavesNoPlaintextBesideTheDestination) {
  const std::string secret(1 << 20, 's');
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    if (existing) WriteFile(Path("out.txt"), "earlier");
    EXPECT_EQ(128 + SIGKILL,
              RunInChild(false, [&] { return WriteAndDie(Path("out.txt"), secret); }));
    EXPECT_EQ(existing ? std::vector<std::string>{"out.txt"} : std::vector<std::string>{}, Names());
    EXPECT_EQ(existing ? "earlier" : "", ReadFile(Path("out.txt")));
  }
}

TEST_F(StagedFileTest, KilledInPlaceWriterLeavesNothingInTheTemporaryFolder) {
  dvtest::TempDir scratch;
  ASSERT_EQ(0, chmod(scratch.path().c_str(), 0777));
  WriteFile(Path("kept.txt"), "earlier");
  ASSERT_EQ(0, chmod(Path("kept.txt").c_str(), 0666));
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0555));
  const int verdict = RunInChild(true, [&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    return WriteAndDie(Path("kept.txt"), std::string(1 << 20, 's'));
  });
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0700));
  EXPECT_EQ(128 + SIGKILL, verdict);
  EXPECT_EQ("earlier", ReadFile(Path("kept.txt")));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, Names());
  EXPECT_EQ(std::vector<std::string>{}, Names(scratch.path()));
}

}  // namespace
