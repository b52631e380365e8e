// Cross-checks with implementations no one here wrote: files the engine writes must read
// the same (whole tree, sizes, SHA-256) in Python's olefile, gsf and the npm package cfb;
// files gsf and npm cfb write must read the same through the engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cfb_test_util.h"
#include "platform/cfb/storage_api.h"
#include "platform/cfb/utf8.h"
#include "test_support.h"
#include "tree_dump.h"

namespace dvtest {
namespace {

using dv::ComPtr;

// One storage or stream of a test tree. For a storage, data stays empty.
struct Element {
  std::string path;  // UTF-8, "/" between names
  bool storage;
  std::string data;
  bool engine_only;  // not expressible as a folder tree for the other writers
};

// The order matters because OpenParent opens the parents of each element and Materialize creates
// folders, both in list order. The name also serves as file name and test name.
struct Case {
  std::string name;
  std::vector<Element> elements;  // parents before children
};

// The path is hashed into the seed, so streams at different paths normally get different bytes and
// swapped contents show up. The hash may differ between library implementations, but written and
// expected data come from the same process.
Element Stream(const std::string& path, size_t size, bool engine_only = false) {
  return Element{path, false, Pattern(size, static_cast<uint32_t>(std::hash<std::string>()(path))),
                 engine_only};
}
Element Storage(const std::string& path, bool engine_only = false) {
  return Element{path, true, "", engine_only};
}

// Rebuilds the whole data set on each call, with the same result within a run, so tests can call
// it again instead of sharing state. Tests pick cases by position (0 mixed, 1 siblings, 2 difat),
// and the ranges in the suites below are fixed at 3, so a new case means changing those as well.
std::vector<Case> AllCases() {
  Case mixed{"mixed", {}};
  mixed.elements = {Storage("Sub"),
                    Storage("Sub/Deeper"),
                    Stream("Sub/Deeper/leaf", 4097),
                    Stream("Sub/inner", 100),
                    Storage("Sub/EmptyStorage", true),
                    Stream("empty", 0),
                    Stream("one", 1),
                    Stream("s4095", 4095),
                    Stream("s4096", 4096),
                    Stream("s4097", 4097),
                    Stream("big", 5 * 1024 * 1024 + 3),
                    Stream(u8"\u00dcn\u00efc\u00f8d\u00e9\u540d\u524d", 10),
                    Stream("\x05SummaryInformation", 200),
                    Stream("MixedCase", 64),
                    Stream("mixedcaseLonger", 65)};
  // Two thousand siblings make a deep directory tree. Sizes run from 0 to below 5000, so the
  // streams fall on both sides of the 4096-byte cutoff: item 1 has 37 bytes, and item 120 has
  // 4440.
  Case siblings{"siblings", {Storage("many"), Stream("top", 3)}};
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "many/item%04d", i);
    siblings.elements.push_back(Stream(name, (i * 37) % 5000));
  }
  // 9 MiB is 18432 sectors, which needs at least 144 FAT sectors. The header lists only 109, so
  // this case forces the use of DIFAT sectors.
  Case difat{"difat",
             {Stream("huge", 9 * 1024 * 1024), Stream("a", 10), Storage("s"), Stream("s/b", 5000)}};
  return {mixed, siblings, difat};
}

bool HasChildren(const Case& c, const std::string& path) {
  for (const auto& e : c.elements) {
    // The added slash keeps a name that merely starts with the same letters from counting as a
    // child, and position 0 ties the match to the start of the path.
    if (e.path.rfind(path + "/", 0) == 0) return true;
  }
  return false;
}

// `as_gsf`: gsf shows a storage without children as an empty stream.
std::string Expected(const Case& c, bool with_engine_only, bool as_gsf = false) {
  // Builds the listing from the case itself, without reading a file. Lines have to match the dumps
  // in format and order, since the tests compare whole texts.
  std::vector<std::string> lines;
  for (const auto& e : c.elements) {
    if (e.engine_only && !with_engine_only) continue;
    std::string path = EscapePath(e.path);
    bool storage = e.storage && !(as_gsf && !HasChildren(c, e.path));
    lines.push_back(storage ? path + "\tstorage\t-\t-\n"
                            : path + "\tstream\t" + std::to_string(e.data.size()) + "\t" +
                                  Sha256Hex(e.data) + "\n");
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// Opens the storages along the path and leaves the last name in *leaf. "Sub/Deeper/leaf" opens
// Sub, then Deeper, and yields "leaf"; a path without a slash yields the root itself.
HRESULT OpenParent(IStorage* root, const std::string& path, ComPtr<IStorage>* parent,
                   std::u16string* leaf) {
  *parent = ComPtr<IStorage>(root);
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    std::u16string name = dv::cfb::Utf8ToUtf16(path.substr(start, slash - start));
    // A separate pointer, because the outer storage must stay referenced while the inner one is
    // being opened.
    ComPtr<IStorage> next;
    HRESULT hr = (*parent)->OpenStorage(
        name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, next.Put());
    if (FAILED(hr)) return hr;
    *parent = next;
  }
  *leaf = dv::cfb::Utf8ToUtf16(path.substr(start));
  return S_OK;
}

HRESULT WriteWithEngine(const Case& c, const std::string& file) {
  ComPtr<IStorage> root;
  HRESULT hr = dv::StgCreateDocfile(dv::cfb::Utf8ToUtf16(file).c_str(), kCreateRW, 0, root.Put());
  if (FAILED(hr)) return hr;
  // Everything opened for an element is released at the end of its turn, so the exclusive opens
  // for the next element do not meet a storage still held from this one.
  for (const auto& e : c.elements) {
    ComPtr<IStorage> parent;
    std::u16string leaf;
    hr = OpenParent(root.Get(), e.path, &parent, &leaf);
    if (FAILED(hr)) return hr;
    if (e.storage) {
      ComPtr<IStorage> made;
      hr = parent->CreateStorage(leaf.c_str(), kCreateRW, 0, 0, made.Put());
    } else {
      hr = PutStream(parent.Get(), leaf, e.data);
    }
    if (FAILED(hr)) return hr;
  }
  return root->Commit(STGC_DEFAULT);
}

// Writes the case as real folders and files for the other writers. It returns void because
// ASSERT_EQ requires that; a failure ends this function but not the calling test.
void Materialize(const Case& c, const std::string& dir) {
  for (const auto& e : c.elements) {
    if (e.engine_only) continue;
    std::string full = dir + "/" + e.path;
    if (e.storage) {
      ASSERT_EQ(0, mkdir(full.c_str(), 0755)) << full;
    } else {
      WriteFile(full, e.data);
    }
  }
}

// Copies the listing line by line without the marker. The last line must end in a newline, as the
// scan moves on from each one it finds.
std::string DropNpmMarker(const std::string& listing) {
  // npm cfb adds a marker stream of its own to every file it writes.
  std::string out;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    std::string line = listing.substr(start, end - start + 1);
    // The doubled backslash matches the escaped spelling of the control character in the dump, not
    // the byte itself. The closing tab makes the whole path match, so longer names are kept.
    if (line.rfind("\\x01Sh33tJ5\t", 0) != 0) out += line;
    start = end + 1;
  }
  return out;
}

// Pairs a reader with the command line that dumps a file. The name is also compared with "gsf" to
// choose the expected listing.
struct Reader {
  const char* name;
  std::vector<std::string> (*argv)(const std::string& file);
};

const Reader kReaders[] = {
    {"olefile",
     [](const std::string& f) {
       return std::vector<std::string>{"/usr/bin/python3", CrosscheckScript("olefile_dump.py"), f};
     }},
    {"gsf",
     [](const std::string& f) {
       return std::vector<std::string>{"/usr/bin/python3", CrosscheckScript("gsf_dump.py"), f};
     }},
    {"npm_cfb",
     [](const std::string& f) {
       return std::vector<std::string>{"node", CrosscheckScript("cfb_dump.js"), f};
     }},
};

// The parameters are a case index and a reader index, so every case is read by every reader.
class EngineWrites : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(EngineWrites, OthersReadTheSameTree) {
  const Case c = AllCases()[std::get<0>(GetParam())];
  const Reader& reader = kReaders[std::get<1>(GetParam())];
  TempDir dir;
  std::string file = dir.File(c.name + ".cfb");
  ASSERT_HR_OK(WriteWithEngine(c, file));
  // The structure is checked before any reader runs, so a malformed image is told apart from a
  // difference in reading.
  EXPECT_EQ("", CheckImage(ReadFile(file)));
  const std::string expected = Expected(c, true);
  std::string ours;
  ASSERT_HR_OK(DumpFile(file, &ours));
  EXPECT_TRUE(ours == expected) << "cfbdump differs";
  int status = 0;
  std::string theirs = RunTool(reader.argv(file), &status);
  ASSERT_EQ(0, status) << reader.name;
  // For gsf the childless Sub/EmptyStorage is expected as a stream of size 0; the other two
  // readers must show it as a storage.
  EXPECT_TRUE(theirs == Expected(c, true, std::string(reader.name) == "gsf"))
      << reader.name << " reads:\n"
      << theirs.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineWrites,
                         ::testing::Combine(::testing::Range<size_t>(0, 3),
                                            ::testing::Range<size_t>(0, 3)),
                         [](const auto& info) {
                           return AllCases()[std::get<0>(info.param)].name + "_" +
                                  kReaders[std::get<1>(info.param)].name;
                         });

// The mixed case after an in-place edit through a direct read-write open: elements
// removed, streams moved across the mini-stream cutoff both ways, a large stream added.
Case EditedCase() {
  // Describes the result that WriteEdited must reach by editing the file, so the two have to be
  // changed together.
  Case c = AllCases()[0];
  c.name = "edited";
  std::vector<Element> kept;
  for (auto& e : c.elements) {
    // The prefix test removes Sub/Deeper along with the leaf inside it.
    if (e.path == "big" || e.path.rfind("Sub/Deeper", 0) == 0) continue;
    // Cutting 4097 bytes to 100 moves the stream into the mini stream, and growing "one" to 1 +
    // 9999 = 10000 bytes moves it out.
    if (e.path == "s4097") e.data.resize(100);
    if (e.path == "one") e.data += Pattern(9999, 77);
    kept.push_back(e);
  }
  kept.push_back(Stream("added", 6 * 1024 * 1024 + 1));
  c.elements = kept;
  return c;
}

HRESULT WriteEdited(const std::string& file) {
  HRESULT hr = WriteWithEngine(AllCases()[0], file);
  if (FAILED(hr)) return hr;
  ComPtr<IStorage> root;
  hr = dv::StgOpenStorage(dv::cfb::Utf8ToUtf16(file).c_str(), nullptr,
                          STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IStorage> sub;
  // Locals are released in reverse order, so the streams and sub go before root, whose release
  // finishes the file. There is no Commit call here.
  ComPtr<IStream> shrink, grow;
  // Each step runs only if the one before succeeded, and hr keeps the first failure. SetSize keeps
  // the first 100 bytes, which matches the resize in EditedCase.
  if (FAILED(hr = root->DestroyElement(u"big")) ||
      FAILED(hr = root->OpenStorage(u"Sub", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                    0, sub.Put())) ||
      FAILED(hr = sub->DestroyElement(u"Deeper")) ||
      FAILED(hr = root->OpenStream(u"s4097", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   shrink.Put())) ||
      FAILED(hr = shrink->SetSize(ULARGE_INTEGER{100})) ||
      FAILED(hr = root->OpenStream(u"one", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   grow.Put())) ||
      FAILED(hr = grow->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr))) {
    return hr;
  }
  std::string more = Pattern(9999, 77);
  hr = grow->Write(more.data(), static_cast<ULONG>(more.size()), nullptr);
  if (FAILED(hr)) return hr;
  // Takes the bytes from EditedCase, so that what is written and what is expected cannot drift
  // apart.
  for (const auto& e : EditedCase().elements) {
    if (e.path == "added") return PutStream(root.Get(), u"added", e.data);
  }
  return E_FAIL;  // the final release of the root writes the tables
}

class EngineEdits : public ::testing::TestWithParam<size_t> {};

// Reopens the file only after WriteEdited has returned and released its root.
TEST_P(EngineEdits, OthersReadTheEditedTree) {
  const Reader& reader = kReaders[GetParam()];
  TempDir dir;
  std::string file = dir.File("edited.cfb");
  ASSERT_HR_OK(WriteEdited(file));
  EXPECT_EQ("", CheckImage(ReadFile(file)));
  const Case c = EditedCase();
  std::string ours;
  ASSERT_HR_OK(DumpFile(file, &ours));
  EXPECT_TRUE(ours == Expected(c, true)) << "cfbdump reads:\n" << ours;
  int status = 0;
  std::string theirs = RunTool(reader.argv(file), &status);
  ASSERT_EQ(0, status) << reader.name;
  EXPECT_TRUE(theirs == Expected(c, true, std::string(reader.name) == "gsf"))
      << reader.name << " reads:\n"
      << theirs;
}

INSTANTIATE_TEST_SUITE_P(Readers, EngineEdits, ::testing::Range<size_t>(0, 3),
                         [](const auto& info) { return std::string(kReaders[info.param].name); });

// The second parameter selects the writer: true for npm cfb, false for gsf.
class OthersWrite : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(OthersWrite, EngineReadsTheSameTree) {
  const Case c = AllCases()[std::get<0>(GetParam())];
  const bool npm = std::get<1>(GetParam());
  TempDir dir;
  std::string tree = dir.File("tree");
  ASSERT_EQ(0, mkdir(tree.c_str(), 0755));
  Materialize(c, tree);
  std::string file = dir.File("other.cfb");
  int status = 0;
  if (npm) {
    RunTool({"node", CrosscheckScript("cfb_write.js"), file, tree}, &status);
  } else {
    std::vector<std::string> argv = {"gsf", "createole", file};
    for (const auto& e : c.elements) {
      if (!e.engine_only && e.path.find('/') == std::string::npos)
        argv.push_back(tree + "/" + e.path);
    }
    RunTool(argv, &status);
  }
  ASSERT_EQ(0, status);
  std::string ours;
  ASSERT_HR_OK(DumpFile(file, &ours));
  if (npm) ours = DropNpmMarker(ours);
  EXPECT_TRUE(ours == Expected(c, false)) << "cfbdump reads:\n" << ours.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Cases, OthersWrite,
                         ::testing::Combine(::testing::Range<size_t>(0, 3), ::testing::Bool()),
                         [](const auto& info) {
                           return AllCases()[std::get<0>(info.param)].name +
                                  (std::get<1>(info.param) ? "_npm_cfb" : "_gsf");
                         });

TEST(Cfbdump, PrintsTheTreeAndRefusesBadFiles) {
  TempDir dir;
  std::string file = dir.File("x.cfb");
  // Uses the difat case, so the tool also has to read a file with DIFAT sectors.
  ASSERT_HR_OK(WriteWithEngine(AllCases()[2], file));
  std::string tool = std::string(DV_CFBDUMP_PATH);
  int status = -1;
  std::string out = RunTool({tool, file}, &status);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(out == Expected(AllCases()[2], true));
  WriteFile(dir.File("bad.cfb"), "not a compound file");
  out = RunTool({tool, dir.File("bad.cfb")}, &status);
  // Status 1 means the file was refused, while a wrong argument count would give 2. The message
  // goes to standard error, which RunTool does not capture, so out stays empty.
  EXPECT_EQ(1, status);
  EXPECT_EQ("", out);
}

}  // namespace
}  // namespace dvtest
