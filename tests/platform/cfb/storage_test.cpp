// The compound-file engine through its COM interfaces: round trips, modes, names, error
// codes, CopyTo, transactions, and the shape of what it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "cfb_test_util.h"
#include "platform/cfb/format.h"
#include "platform/cfb/storage_api.h"
#include "platform/write_behind.h"
#include "test_support.h"
#include "tree_dump.h"

namespace dvtest {
namespace {

using dv::ComPtr;

// Drives storages and streams through their COM interfaces and checks both the results and the
// bytes left behind. The fixture gives each test a fresh root over lock bytes in memory; a typical
// test fills that root, calls Reopen to commit it, release it and check the image, then reads the
// content back through a new storage. Tests of files, transactions or failing media open further
// roots of their own. Reopen leaves root_ empty, so a test that goes on using it must assign a new
// one, and names returned in a STATSTG are freed by the caller.
std::u16string Path16(const std::string& p) { return U16(p); }

// The fixture keeps its own reference to the lock bytes beside the root, so the image can still be
// examined once the root has been released.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = NewMemoryStorage(&lb_);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use root_
    // without checking it.
    ASSERT_TRUE(root_);
  }
  // Commits and releases the root, then reopens the image with `mode`.
  ComPtr<IStorage> Reopen(DWORD mode = kOpenTransactedRead) {
    // EXPECT is used here because the ASSERT macros return without a value, which a function
    // returning a pointer cannot do.
    EXPECT_HR_OK(root_->Commit(STGC_DEFAULT));
    // The release comes before the check because a direct root may still write its tables at that
    // point.
    root_.Reset();
    std::string problem = CheckImage(lb_->bytes());
    EXPECT_EQ("", problem);
    ComPtr<IStorage> again;
    EXPECT_HR_OK(OpenImage(lb_->bytes(), mode, &again));
    return again;
  }

  // Members are destroyed in reverse order, so declaring this first lets the root go before the
  // test's reference to its bytes.
  ComPtr<MemoryLockBytes> lb_;
  ComPtr<IStorage> root_;
};

TEST_F(StorageTest, StreamsOfEverySizeClassRoundTrip) {
  // The sizes sit around the limits of the format: 63 to 65 around a 64-byte mini sector, 4095 to
  // 4097 around the cutoff for the mini stream. The last one takes 6,145 sectors of 512 bytes, so
  // its chain runs through dozens of FAT sectors.
  const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000, 3 * 1024 * 1024 + 7};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    // The index also seeds the pattern, so data that ended up under the wrong name would not
    // match.
    ASSERT_HR_OK(PutStream(root_.Get(), U16("s" + std::to_string(i)), Pattern(sizes[i], i)));
  }
  ComPtr<IStorage> again = Reopen();
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string data;
    ASSERT_HR_OK(GetStream(again.Get(), U16("s" + std::to_string(i)), &data));
    EXPECT_EQ(Pattern(sizes[i], i), data) << sizes[i];
  }
}

TEST_F(StorageTest, NestedStoragesKeepClassStateAndContents) {
  ComPtr<IStorage> a, b;
  ASSERT_HR_OK(root_->CreateStorage(u"A", kCreateRW, 0, 0, a.Put()));
  ASSERT_HR_OK(a->CreateStorage(u"B", kCreateRW, 0, 0, b.Put()));
  const CLSID clsid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_HR_OK(b->SetClass(clsid));
  // The second argument is the mask: only the low eight bits may change, and of those 0xF0 is set.
  ASSERT_HR_OK(b->SetStateBits(0xF0, 0xFF));
  ASSERT_HR_OK(PutStream(b.Get(), u"leaf", "hello"));
  ASSERT_HR_OK(PutStream(a.Get(), u"mid", Pattern(5000, 1)));
  b.Reset();
  a.Reset();
  ComPtr<IStorage> again = Reopen();
  // Both storages are opened in lower case although they were created in upper case.
  ASSERT_HR_OK(again->OpenStorage(u"a", nullptr, kOpenRead, nullptr, 0, a.Put()));
  ASSERT_HR_OK(a->OpenStorage(u"b", nullptr, kOpenRead, nullptr, 0, b.Put()));
  STATSTG st{};
  ASSERT_HR_OK(b->Stat(&st, STATFLAG_DEFAULT));
  // Stat gives the name as it was stored, "B", not the "b" used to open it.
  EXPECT_EQ(std::u16string(u"B"), std::u16string(st.pwcsName));
  CoTaskMemFree(st.pwcsName);
  EXPECT_TRUE(st.clsid == clsid);
  EXPECT_EQ(0xF0u, st.grfStateBits);
  EXPECT_EQ(static_cast<DWORD>(STGTY_STORAGE), st.type);
  std::string data;
  ASSERT_HR_OK(GetStream(b.Get(), u"LEAF", &data));
  EXPECT_EQ("hello", data);
  ASSERT_HR_OK(GetStream(a.Get(), u"mid", &data));
  EXPECT_EQ(Pattern(5000, 1), data);
}

TEST_F(StorageTest, ThousandsOfSiblingsFormValidTrees) {
  for (int i = 0; i < 3000; ++i) {
    // 7919 has no factor in common with 3000, so the names n0 to n2999 each come up once, in
    // scattered order: 0, 1919, 838 and so on. Sizes run from 0 to 69 bytes, which covers empty
    // streams and those needing one or two mini sectors.
    ASSERT_HR_OK(
        PutStream(root_.Get(), U16("n" + std::to_string(i * 7919 % 3000)), Pattern(i % 70, i)));
  }
  ComPtr<IStorage> again = Reopen();
  ComPtr<IEnumSTATSTG> it;
  ASSERT_HR_OK(again->EnumElements(0, nullptr, 0, it.Put()));
  int count = 0;
  STATSTG st{};
  ULONG got = 0;
  // Next returns S_OK while it can deliver the one element asked for and S_FALSE at the end, so
  // the loop counts whole results only.
  while (it->Next(1, &st, &got) == S_OK) {
    CoTaskMemFree(st.pwcsName);
    ++count;
  }
  EXPECT_EQ(3000, count);
  std::string data;
  // Unlike the enumeration, opening by name has to find its way through the tree, so wrongly
  // ordered siblings could show up here.
  ASSERT_HR_OK(GetStream(again.Get(), u"n1234", &data));
}

TEST_F(StorageTest, EverySiblingCountGivesAValidTree) {
  // Counts up to 40 include full trees, such as 31 nodes in five levels, and trees whose last
  // level is barely begun, such as 32. Each count gets its own storage, so no earlier tree
  // influences the next.
  for (int n = 1; n <= 40; ++n) {
    ComPtr<MemoryLockBytes> lb;
    ComPtr<IStorage> root = NewMemoryStorage(&lb);
    for (int i = 0; i < n; ++i)
      ASSERT_HR_OK(PutStream(root.Get(), U16("e" + std::to_string(i)), ""));
    ASSERT_HR_OK(root->Commit(STGC_DEFAULT));
    root.Reset();
    EXPECT_EQ("", CheckImage(lb->bytes())) << n;
  }
}

TEST_F(StorageTest, FileLargeEnoughForDifatRoundTrips) {
  // 9 MiB is 18,432 sectors of 512 bytes and needs 144 FAT sectors, more than the 109 the header
  // can list.
  const std::string big = Pattern(9 * 1024 * 1024, 9);
  ASSERT_HR_OK(PutStream(root_.Get(), u"big", big));
  ASSERT_HR_OK(PutStream(root_.Get(), u"small", "x"));
  ComPtr<IStorage> again = Reopen();
  // Offset 0x48 holds the number of DIFAT sectors; zero would mean that the file never reached the
  // case under test.
  EXPECT_GT(dv::cfb::Get32(reinterpret_cast<const uint8_t*>(lb_->bytes().data()) + 0x48), 0u);
  std::string data;
  ASSERT_HR_OK(GetStream(again.Get(), u"big", &data));
  EXPECT_TRUE(data == big);
}

TEST_F(StorageTest, TablesGrowAcrossCommits) {
  // Each commit places new FAT and DIFAT sectors after the data written so far.
  std::string expected;
  ComPtr<IStream> s;
  ASSERT_HR_OK(root_->CreateStream(u"grow", kCreateRW, 0, 0, s.Put()));
  for (int round = 0; round < 5; ++round) {
    // The header's 109 FAT sectors cover about 6.8 MiB, so the fourth round is the one that first
    // needs a DIFAT sector. The extra 777 bytes leave the stream ending inside a sector, and the
    // next round has to continue there.
    std::string piece = Pattern(2 * 1024 * 1024 + 777, round);
    // The same stream stays open across the commits, so its position and chain must remain valid
    // after each of them.
    ASSERT_HR_OK(s->Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr));
    expected += piece;
    // A new small stream in each round makes the mini stream and the directory grow along with the
    // FAT.
    ASSERT_HR_OK(PutStream(root_.Get(), U16("side" + std::to_string(round)), Pattern(900, round)));
    ASSERT_HR_OK(root_->Commit(STGC_DEFAULT));
    EXPECT_EQ("", CheckImage(lb_->bytes())) << round;
  }
  s.Reset();
  ComPtr<IStorage> again = Reopen();
  std::string data;
  ASSERT_HR_OK(GetStream(again.Get(), u"grow", &data));
  EXPECT_TRUE(data == expected);
}

TEST_F(StorageTest, StreamsMoveBetweenMiniAndOrdinarySectors) {
  ComPtr<IStream> s;
  ASSERT_HR_OK(root_->CreateStream(u"s", kCreateRW, 0, 0, s.Put()));
  // 4,095 bytes is the largest size that still lives in the mini stream.
  std::string data = Pattern(4095, 3);
  ASSERT_HR_OK(s->Write(data.data(), 4095, nullptr));
  std::string more = Pattern(2000, 4);
  ASSERT_HR_OK(s->Write(more.data(), 2000, nullptr));  // crosses the cutoff
  data += more;
  ASSERT_HR_OK(s->SetSize(ULARGE_INTEGER{100}));  // back into the mini stream
  data.resize(100);
  // Bytes 100 to 127 share a mini sector with data that is kept, so whatever was there before the
  // cut must not show through.
  ASSERT_HR_OK(s->SetSize(ULARGE_INTEGER{300}));  // grows with zeros
  data.resize(300, '\0');
  // Going from 300 to 10,001 bytes crosses the cutoff a second time, now through a seek past the
  // end and a single byte.
  LARGE_INTEGER at{10000};
  ASSERT_HR_OK(s->Seek(at, STREAM_SEEK_SET, nullptr));
  ASSERT_HR_OK(s->Write("z", 1, nullptr));  // a gap past the end reads as zeros
  data.resize(10000, '\0');
  data += "z";
  s.Reset();
  ComPtr<IStorage> again = Reopen();
  std::string back;
  ASSERT_HR_OK(GetStream(again.Get(), u"s", &back));
  EXPECT_TRUE(back == data);
}

TEST_F(StorageTest, CreateFlagReplacesElementsOfEitherKind) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"x", "stream"));
  ComPtr<IStream> s;
  // Without STGM_CREATE an existing name is refused, and "X" counts as the same name as "x".
  EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS,
               root_->CreateStream(u"X", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.Put()));
  ComPtr<IStorage> stg;
  // With the flag, a storage takes the place of the stream of that name.
  ASSERT_HR_OK(root_->CreateStorage(u"x", kCreateRW, 0, 0, stg.Put()));
  ASSERT_HR_OK(PutStream(stg.Get(), u"inner", "i"));
  stg.Reset();
  EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS,
               root_->CreateStorage(u"x", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stg.Put()));
  // The name exists but now belongs to a storage, and asking for it as a stream gives the same
  // answer as a missing name.
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, root_->OpenStream(u"x", nullptr, kOpenRead, 0, s.Put()));
  // The storage still holds "inner" when a stream takes its name, so replacing has to cope with a
  // storage that is not empty.
  ASSERT_HR_OK(PutStream(root_.Get(), u"x", "again"));
  ComPtr<IStorage> again = Reopen();
  std::string data;
  ASSERT_HR_OK(GetStream(again.Get(), u"x", &data));
  EXPECT_EQ("again", data);
}

TEST_F(StorageTest, InvalidNamesAreRefused) {
  // The name field has 32 UTF-16 units, one of them for the terminator. 32 letters are therefore
  // one too many, and the 31 tried at the end are the longest name allowed.
  const std::u16string bad[] = {u"", u"a/b", u"a\\b", u"a:b", u"a!b", std::u16string(32, u'n')};
  for (const auto& name : bad) {
    ComPtr<IStream> s;
    ComPtr<IStorage> stg;
    EXPECT_HR_EQ(STG_E_INVALIDNAME, root_->CreateStream(name.c_str(), kCreateRW, 0, 0, s.Put()));
    EXPECT_HR_EQ(STG_E_INVALIDNAME, root_->CreateStorage(name.c_str(), kCreateRW, 0, 0, stg.Put()));
    // Opening checks the name as well, so a bad name is told apart from one that is merely
    // missing.
    EXPECT_HR_EQ(STG_E_INVALIDNAME,
                 root_->OpenStream(name.c_str(), nullptr, kOpenRead, 0, s.Put()));
  }
  EXPECT_HR_OK(PutStream(root_.Get(), std::u16string(31, u'n'), "ok"));
}

TEST_F(StorageTest, NamesCompareByLengthThenUpperCase) {
  using dv::cfb::CompareNames;
  EXPECT_EQ(0, CompareNames(u"Abc", u"aBC"));
  EXPECT_LT(CompareNames(u"zz", u"aaa"), 0);  // shorter first
  EXPECT_LT(CompareNames(u"a", u"B"), 0);
  EXPECT_EQ(0, CompareNames(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_EQ(0, CompareNames(u"\u0436", u"\u0416"));
  // Scripts beyond Latin, Greek and Cyrillic, and letters outside the simple pair runs.
  EXPECT_EQ(0, CompareNames(u"\u0561\u0562", u"\u0531\u0532"));  // Armenian
  EXPECT_EQ(0, CompareNames(u"\u1e01", u"\u1e00"));              // Latin Extended Additional
  EXPECT_EQ(0, CompareNames(u"\u01c6", u"\u01c4"));              // dz with caron
  EXPECT_EQ(0, CompareNames(u"\u00ff", u"\u0178"));
  EXPECT_NE(0, CompareNames(u"\u00df", u"SS"));  // simple mapping only: no length change
  const std::u16string surrogates = {char16_t(0xD801), char16_t(0xDC28)};
  EXPECT_EQ(0, CompareNames(surrogates, surrogates));
}

TEST_F(StorageTest, NamesInOtherScriptsOpenCaseInsensitively) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"\u0561\u0562\u0563", "armenian"));
  ComPtr<IStream> s;
  // Opening succeeds only if the search through the directory folds case for this script too, not
  // just CompareNames when called alone.
  EXPECT_HR_OK(root_->OpenStream(u"\u0531\u0532\u0533", nullptr, kOpenRead, 0, s.Put()));
}

TEST_F(StorageTest, MissingElementsAndFiles) {
  ComPtr<IStream> s;
  ComPtr<IStorage> stg;
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, root_->OpenStream(u"none", nullptr, kOpenRead, 0, s.Put()));
  EXPECT_HR_EQ(STG_E_FILENOTFOUND,
               root_->OpenStorage(u"none", nullptr, kOpenRead, nullptr, 0, stg.Put()));
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, root_->DestroyElement(u"none"));
  TempDir dir;
  // A missing file in an existing directory is "file not found", while a missing directory on the
  // way gives "path not found" below.
  EXPECT_HR_EQ(STG_E_FILENOTFOUND,
               dv::StgOpenStorage(Path16(dir.File("absent.cfb")).c_str(), nullptr,
                                  kOpenTransactedRead, nullptr, 0, stg.Put()));
  EXPECT_HR_EQ(STG_E_PATHNOTFOUND, dv::StgCreateDocfile(Path16(dir.File("no/such/x.cfb")).c_str(),
                                                        kCreateRW, 0, stg.Put()));
}

TEST_F(StorageTest, FilesThatAreNotCompoundFiles) {
  TempDir dir;
  // Three ways to fall short: no bytes, fewer bytes than a header, and enough bytes but no
  // signature.
  const std::string contents[] = {"", "plain text document", std::string(4096, 'x')};
  for (const auto& c : contents) {
    WriteFile(dir.File("plain.doc"), c);
    ComPtr<IStorage> stg;
    EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS,
                 dv::StgOpenStorage(Path16(dir.File("plain.doc")).c_str(), nullptr,
                                    kOpenTransactedRead, nullptr, 0, stg.Put()));
  }
  // Refused from its first bytes, also where a writable open would copy the file first.
  auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(std::string(1 << 20, 'x')));
  ComPtr<IStorage> stg;
  EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS,
               dv::StgOpenStorageOnILockBytes(
                   lb.Get(), nullptr, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                   nullptr, 0, stg.Put()));
  // Of the 1 MiB offered, no more than one 512-byte header may be read before the refusal.
  EXPECT_LE(lb->bytes_read(), 512u);
  // A FIFO is refused at once, not waited on.
  ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
  // Nothing opens the other end of the pipe, so an open that waits for a writer would hang the
  // test.
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, dv::StgOpenStorage(Path16(dir.File("fifo")).c_str(), nullptr,
                                                      kOpenTransactedRead, nullptr, 0, stg.Put()));
}

TEST_F(StorageTest, ReadOnlyStoragesRefuseChanges) {
  ComPtr<IStorage> sub;
  ASSERT_HR_OK(root_->CreateStorage(u"sub", kCreateRW, 0, 0, sub.Put()));
  sub.Reset();
  ASSERT_HR_OK(PutStream(root_.Get(), u"s", "abc"));
  // Both kinds of read-only open must refuse the same calls. Reopen uses up root_, which is why
  // each pass ends by opening a writable root for the next.
  for (DWORD mode : {kOpenTransactedRead, kOpenRead}) {
    ComPtr<IStorage> ro = Reopen(mode);
    ComPtr<IStream> s;
    ComPtr<IStorage> stg;
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, ro->CreateStream(u"n", kCreateRW, 0, 0, s.Put()));
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, ro->CreateStorage(u"n", kCreateRW, 0, 0, stg.Put()));
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, ro->DestroyElement(u"s"));
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, ro->SetClass(GUID_NULL));
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, ro->SetStateBits(1, 1));
    // Asking for write access is refused when the stream is opened, before there is an object to
    // write to.
    EXPECT_HR_EQ(STG_E_ACCESSDENIED,
                 ro->OpenStream(u"s", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.Put()));
    // Opened for reading, the stream has to refuse changes itself.
    ASSERT_HR_OK(ro->OpenStream(u"s", nullptr, kOpenRead, 0, s.Put()));
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, s->Write("x", 1, nullptr));
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, s->SetSize(ULARGE_INTEGER{0}));
    ASSERT_HR_OK(ro->OpenStorage(u"sub", nullptr, kOpenRead, nullptr, 0, stg.Put()));
    EXPECT_HR_EQ(STG_E_ACCESSDENIED, stg->CreateStream(u"n", kCreateRW, 0, 0, s.Put()));
    // With nothing to write, committing a read-only storage succeeds.
    EXPECT_HR_OK(ro->Commit(STGC_DEFAULT));
    root_ = ComPtr<IStorage>();
    ASSERT_HR_OK(OpenImage(lb_->bytes(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &root_));
  }
}

TEST_F(StorageTest, ChildrenAnswerRevertedAfterTheRootIsReleased) {
  ComPtr<IStorage> sub;
  ComPtr<IStream> s;
  ASSERT_HR_OK(root_->CreateStorage(u"sub", kCreateRW, 0, 0, sub.Put()));
  ASSERT_HR_OK(sub->CreateStream(u"s", kCreateRW, 0, 0, s.Put()));
  ComPtr<IEnumSTATSTG> it;
  // The enumerator is taken while the tree is still open; below it is the one object that keeps
  // working.
  ASSERT_HR_OK(sub->EnumElements(0, nullptr, 0, it.Put()));
  // sub and s still hold references of their own, but these keep only the objects alive, not the
  // storage behind them.
  root_.Reset();
  char c;
  ULONG n = 0;
  EXPECT_HR_EQ(STG_E_REVERTED, s->Read(&c, 1, &n));
  EXPECT_HR_EQ(STG_E_REVERTED, s->Write("x", 1, &n));
  STATSTG st{};
  // STATFLAG_NONAME leaves the name out, so no string would have to be freed here.
  EXPECT_HR_EQ(STG_E_REVERTED, s->Stat(&st, STATFLAG_NONAME));
  ComPtr<IStream> other;
  EXPECT_HR_EQ(STG_E_REVERTED, sub->CreateStream(u"t", kCreateRW, 0, 0, other.Put()));
  EXPECT_HR_EQ(STG_E_REVERTED, sub->Commit(STGC_DEFAULT));
  EXPECT_HR_EQ(STG_E_REVERTED, sub->Stat(&st, STATFLAG_NONAME));
  ULONG got = 0;
  EXPECT_HR_OK(it->Next(1, &st, &got));  // a snapshot stays readable
  CoTaskMemFree(st.pwcsName);
}

TEST_F(StorageTest, DestroyedElementsRevertTheirOpenObjects) {
  ComPtr<IStream> s;
  ASSERT_HR_OK(root_->CreateStream(u"s", kCreateRW, 0, 0, s.Put()));
  ASSERT_HR_OK(s->Write("abc", 3, nullptr));
  // The element is destroyed under a different case, and the object opened as "s" must still be
  // found and cut off.
  ASSERT_HR_OK(root_->DestroyElement(u"S"));
  // A stream that stayed usable could write into sectors already given up, so its writes are
  // refused from here on.
  EXPECT_HR_EQ(STG_E_REVERTED, s->Write("d", 1, nullptr));
  ComPtr<IStorage> again = Reopen();
  ComPtr<IStream> gone;
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, again->OpenStream(u"s", nullptr, kOpenRead, 0, gone.Put()));
}

TEST_F(StorageTest, CopyToMergesStoragesReplacesStreamsAndCopiesClass) {
  ComPtr<MemoryLockBytes> src_lb;
  ComPtr<IStorage> src = NewMemoryStorage(&src_lb);
  const CLSID clsid = {0xAABBCCDD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ASSERT_HR_OK(src->SetClass(clsid));
  // The full mask replaces all state bits, so the copy should show exactly 5.
  ASSERT_HR_OK(src->SetStateBits(5, 0xFFFFFFFF));
  ComPtr<IStorage> sub;
  ASSERT_HR_OK(src->CreateStorage(u"shared", kCreateRW, 0, 0, sub.Put()));
  ASSERT_HR_OK(sub->SetClass(clsid));
  ASSERT_HR_OK(PutStream(sub.Get(), u"from-src", Pattern(5000, 5)));
  ASSERT_HR_OK(PutStream(sub.Get(), u"both", "new"));
  sub.Reset();
  ASSERT_HR_OK(PutStream(src.Get(), u"top", Pattern(10, 1)));

  // The destination has a storage of the same name. It keeps "from-dest", receives "from-src", and
  // has its "both" replaced.
  ASSERT_HR_OK(root_->CreateStorage(u"shared", kCreateRW, 0, 0, sub.Put()));
  ASSERT_HR_OK(PutStream(sub.Get(), u"from-dest", "kept"));
  // The old content is longer on purpose: writing "new" over it without cutting the stream would
  // leave "new and longer".
  ASSERT_HR_OK(PutStream(sub.Get(), u"both", "old and longer"));
  sub.Reset();
  // No interfaces and no names are excluded, so the whole source is copied, including class and
  // state bits.
  ASSERT_HR_OK(src->CopyTo(0, nullptr, nullptr, root_.Get()));

  ComPtr<IStorage> again = Reopen();
  STATSTG st{};
  ASSERT_HR_OK(again->Stat(&st, STATFLAG_NONAME));
  EXPECT_TRUE(st.clsid == clsid);
  EXPECT_EQ(5u, st.grfStateBits);
  ASSERT_HR_OK(again->OpenStorage(u"shared", nullptr, kOpenRead, nullptr, 0, sub.Put()));
  ASSERT_HR_OK(sub->Stat(&st, STATFLAG_NONAME));
  // The class of the nested storage is copied too, even though that storage already existed in the
  // destination.
  EXPECT_TRUE(st.clsid == clsid);
  std::string data;
  ASSERT_HR_OK(GetStream(sub.Get(), u"from-src", &data));
  EXPECT_EQ(Pattern(5000, 5), data);
  ASSERT_HR_OK(GetStream(sub.Get(), u"from-dest", &data));
  EXPECT_EQ("kept", data);
  ASSERT_HR_OK(GetStream(sub.Get(), u"both", &data));
  EXPECT_EQ("new", data);
  ASSERT_HR_OK(GetStream(again.Get(), u"top", &data));
  EXPECT_EQ(Pattern(10, 1), data);
}

TEST_F(StorageTest, CopyToIntoItselfIsRefused) {
  ComPtr<IStorage> sub;
  ASSERT_HR_OK(root_->CreateStorage(u"sub", kCreateRW, 0, 0, sub.Put()));
  // A copy into its own child would keep meeting what it has just written, so the child is refused
  // just like the storage itself.
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, root_->CopyTo(0, nullptr, nullptr, sub.Get()));
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, root_->CopyTo(0, nullptr, nullptr, root_.Get()));
}

TEST_F(StorageTest, TransactedChangesAppearOnlyOnCommit) {
  TempDir dir;
  std::u16string path = Path16(dir.File("t.cfb"));
  ComPtr<IStorage> file;
  ASSERT_HR_OK(dv::StgCreateDocfile(path.c_str(), kCreateRW, 0, file.Put()));
  ASSERT_HR_OK(PutStream(file.Get(), u"base", "1"));
  file.Reset();
  const DWORD rw = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  ASSERT_HR_OK(dv::StgOpenStorage(path.c_str(), nullptr, rw, nullptr, 0, file.Put()));
  ASSERT_HR_OK(PutStream(file.Get(), u"added", "2"));
  // The file is read while the transacted storage is open and holds an uncommitted stream, which
  // must not be visible on disk.
  std::string on_disk = ReadFile(dir.File("t.cfb"));
  ComPtr<IStorage> peek;
  ASSERT_HR_OK(OpenImage(on_disk, kOpenRead, &peek));
  ComPtr<IStream> s;
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, peek->OpenStream(u"added", nullptr, kOpenRead, 0, s.Put()));
  // Revert drops the uncommitted stream but leaves the root usable: the next change is made and
  // committed through the same object.
  ASSERT_HR_OK(file->Revert());
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, file->OpenStream(u"added", nullptr, kOpenRead, 0, s.Put()));
  ASSERT_HR_OK(PutStream(file.Get(), u"kept", "3"));
  ASSERT_HR_OK(file->Commit(STGC_DEFAULT));
  ASSERT_HR_OK(PutStream(file.Get(), u"dropped", "4"));
  file.Reset();  // released without commit
  ASSERT_HR_OK(
      dv::StgOpenStorage(path.c_str(), nullptr, kOpenTransactedRead, nullptr, 0, file.Put()));
  std::string data;
  ASSERT_HR_OK(GetStream(file.Get(), u"kept", &data));
  EXPECT_EQ("3", data);
  // "base" came from before the transaction and has to survive the revert and the commit.
  ASSERT_HR_OK(GetStream(file.Get(), u"base", &data));
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, file->OpenStream(u"dropped", nullptr, kOpenRead, 0, s.Put()));
  EXPECT_EQ("", CheckImage(ReadFile(dir.File("t.cfb"))));
}

// A file reopened for writing keeps small streams nothing touched: the mini stream's place
// is carried over even when its chain was never read.
TEST_F(StorageTest, UntouchedSmallStreamsSurviveARewrite) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"small", "tiny"));
  ASSERT_HR_OK(root_->Commit(STGC_DEFAULT));
  root_.Reset();
  const std::string image = lb_->bytes();
  // One pass works directly on the lock bytes and the other through a transaction, both from the
  // same committed image.
  for (DWORD mode : {DWORD{STGM_READWRITE | STGM_SHARE_EXCLUSIVE},
                     DWORD{STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE}}) {
    auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(image));
    ComPtr<IStorage> file;
    ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr, mode, nullptr, 0, file.Put()));
    // 10,000 bytes go to ordinary sectors, so nothing in this change needs the mini stream that
    // holds "small".
    ASSERT_HR_OK(PutStream(file.Get(), u"big", Pattern(10000, 1)));
    ASSERT_HR_OK(file->Commit(STGC_DEFAULT));
    file.Reset();
    EXPECT_EQ("", CheckImage(lb->bytes())) << mode;
    ASSERT_HR_OK(OpenImage(lb->bytes(), kOpenRead, &file));
    std::string back;
    ASSERT_HR_OK(GetStream(file.Get(), u"small", &back)) << mode;
    EXPECT_EQ("tiny", back);
  }
}

// A commit that meets a full medium fails and leaves the file as last committed; the
// changes stay in the open storage, and a later commit publishes them.
TEST_F(StorageTest, ACommitOnAFullMediumKeepsTheCommittedFile) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"kept", Pattern(5000, 1)));
  ASSERT_HR_OK(root_->Commit(STGC_DEFAULT));
  root_.Reset();
  const std::string committed = lb_->bytes();
  auto base = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(committed));
  ComPtr<IStorage> file;
  const DWORD rw = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(base.Get(), nullptr, rw, nullptr, 0, file.Put()));
  // 3 MiB is more than any of the limits below leaves free, so each of those commits has to fail.
  const std::string added = Pattern(3 << 20, 2);
  ASSERT_HR_OK(PutStream(file.Get(), u"added", added));
  for (uint64_t room : {uint64_t{0}, uint64_t{1} << 20, uint64_t{2} << 20}) {
    // The limits stop the commit at different depths: with room 0 there is space for just one more
    // sector, with 2 MiB much of the data fits before the medium is full.
    base->LimitSize(committed.size() + room + 512);
    EXPECT_HR_EQ(STG_E_MEDIUMFULL, file->Commit(STGC_DEFAULT)) << room;
    // The comparison covers the length too, so sectors appended by the failed attempt must be gone
    // again.
    EXPECT_TRUE(base->bytes() == committed) << room;
  }
  // Zero lifts the limit. The stream is not written again; its data has to come from the storage
  // that stayed open.
  base->LimitSize(0);
  ASSERT_HR_OK(file->Commit(STGC_DEFAULT));
  file.Reset();
  EXPECT_EQ("", CheckImage(base->bytes()));
  ASSERT_HR_OK(OpenImage(base->bytes(), kOpenRead, &file));
  std::string back;
  ASSERT_HR_OK(GetStream(file.Get(), u"added", &back));
  EXPECT_TRUE(back == added);
  ASSERT_HR_OK(GetStream(file.Get(), u"kept", &back));
  EXPECT_TRUE(back == Pattern(5000, 1));
}

// Streams carry no times and the root no creation time, whatever the caller sets.
TEST_F(StorageTest, TimesAreWrittenOnlyWhereTheFormatHasThem) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"s", "data"));
  ComPtr<IStorage> sub;
  ASSERT_HR_OK(root_->CreateStorage(u"sub", kCreateRW, 0, 0, sub.Put()));
  sub.Reset();
  const FILETIME t{0x12345678, 0x01D00000};
  // Setting times on a stream succeeds although nothing of them is stored.
  ASSERT_HR_OK(root_->SetElementTimes(u"s", &t, nullptr, &t));
  ASSERT_HR_OK(root_->SetElementTimes(u"sub", &t, nullptr, &t));
  // A null name addresses the storage itself, here the root.
  ASSERT_HR_OK(root_->SetElementTimes(nullptr, &t, nullptr, &t));
  ComPtr<IStorage> again = Reopen();  // checks the image
  ComPtr<IStorage> opened;
  ASSERT_HR_OK(again->OpenStorage(u"sub", nullptr, kOpenRead, nullptr, 0, opened.Put()));
  STATSTG st{};
  ASSERT_HR_OK(opened->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(t.dwLowDateTime, st.mtime.dwLowDateTime);
  EXPECT_EQ(t.dwHighDateTime, st.ctime.dwHighDateTime);
  ASSERT_HR_OK(again->Stat(&st, STATFLAG_NONAME));
  // The root's creation time stays zero while its modification time, checked next, is kept.
  EXPECT_EQ(0u, st.ctime.dwHighDateTime);
  EXPECT_EQ(t.dwHighDateTime, st.mtime.dwHighDateTime);
}

TEST_F(StorageTest, CreateWithoutCreateFlagKeepsAnExistingFile) {
  TempDir dir;
  WriteFile(dir.File("x.cfb"), "precious");
  ComPtr<IStorage> stg;
  // The file is not a compound file, but without STGM_CREATE it is enough that it exists for the
  // call to be refused.
  EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS,
               dv::StgCreateDocfile(Path16(dir.File("x.cfb")).c_str(),
                                    STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stg.Put()));
  EXPECT_EQ("precious", ReadFile(dir.File("x.cfb")));
  // A refused mode leaves the file alone even with STGM_CREATE.
  EXPECT_HR_EQ(STG_E_INVALIDFLAG,
               dv::StgCreateDocfile(Path16(dir.File("x.cfb")).c_str(),
                                    kCreateRW | STGM_DELETEONRELEASE, 0, stg.Put()));
  EXPECT_EQ("precious", ReadFile(dir.File("x.cfb")));
  // With the create flag and an accepted mode the same file is replaced.
  ASSERT_HR_OK(dv::StgCreateDocfile(Path16(dir.File("x.cfb")).c_str(), kCreateRW, 0, stg.Put()));
}

// A new file has its pages sent to the disk while it is still being written; sectors that the
// engine writes again afterwards (its tables, the header) must still end up in the file.
TEST_F(StorageTest, NewFilesWrittenPastSeveralWritebackStepsRoundTrip) {
  TempDir dir;
  const std::u16string path = Path16(dir.File("big.cfb"));
  const std::string big = Pattern(3 * dv::WriteBehind::kStep + 4097, 11);
  ComPtr<IStorage> file;
  ASSERT_HR_OK(dv::StgCreateDocfile(path.c_str(), kCreateRW, 0, file.Put()));
  ComPtr<IStream> s;
  ASSERT_HR_OK(file->CreateStream(u"big", kCreateRW, 0, 0, s.Put()));
  const ULONG piece = (1 << 20) + 13;
  for (size_t at = 0; at < big.size(); at += piece) {
    const ULONG count = static_cast<ULONG>(std::min<size_t>(piece, big.size() - at));
    ASSERT_HR_OK(s->Write(big.data() + at, count, nullptr));
  }
  s.Reset();
  ASSERT_HR_OK(PutStream(file.Get(), u"small", "x"));
  ASSERT_HR_OK(file->Commit(STGC_DEFAULT));
  file.Reset();
  EXPECT_EQ("", CheckImage(ReadFile(dir.File("big.cfb"))));
  ASSERT_HR_OK(
      dv::StgOpenStorage(path.c_str(), nullptr, kOpenTransactedRead, nullptr, 0, file.Put()));
  std::string data;
  ASSERT_HR_OK(GetStream(file.Get(), u"big", &data));
  EXPECT_TRUE(data == big);
  ASSERT_HR_OK(GetStream(file.Get(), u"small", &data));
  EXPECT_EQ("x", data);
}

TEST_F(StorageTest, DirectFilesWriteLargeStreamsThrough) {
  ComPtr<IStream> s;
  ASSERT_HR_OK(root_->CreateStream(u"big", kCreateRW, 0, 0, s.Put()));
  std::string chunk = Pattern(1 << 20, 7);
  for (int i = 0; i < 4; ++i) ASSERT_HR_OK(s->Write(chunk.data(), 1 << 20, nullptr));
  // Before any commit the data is already in the lock bytes.
  EXPECT_GE(lb_->bytes().size(), 4u << 20);
  // The search asks for 4,096 adjoining bytes, that is eight sectors in a row, so the start of the
  // stream must also lie unbroken.
  EXPECT_NE(std::string::npos, lb_->bytes().find(chunk.substr(0, 4096)));
}

TEST_F(StorageTest, OpeningReadsOnlyWhatIsNeeded) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"big", Pattern(4 << 20, 1)));
  ASSERT_HR_OK(PutStream(root_.Get(), u"small", "tiny"));
  ASSERT_HR_OK(root_->Commit(STGC_DEFAULT));
  root_.Reset();
  // A new object over the same bytes starts its read counter at zero, so the writing above does
  // not count.
  auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(lb_->bytes()));
  ComPtr<IStorage> again;
  ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr, kOpenTransactedRead, nullptr, 0,
                                              again.Put()));
  std::string data;
  ASSERT_HR_OK(GetStream(again.Get(), u"small", &data));
  EXPECT_EQ("tiny", data);
  // Header, FAT (32 KiB for 4 MiB), directory, mini FAT and one mini-stream sector.
  EXPECT_LT(lb->bytes_read(), 64u * 1024);
}

TEST_F(StorageTest, FailedWritesReportAnError) {
  for (int k = 1; k <= 6; ++k) {
    ComPtr<MemoryLockBytes> lb;
    ComPtr<IStorage> root = NewMemoryStorage(&lb);
    // The failure is armed after the storage exists, so k counts writes made by the steps below
    // and not those of creating it.
    lb->FailWriteAt(k);
    ComPtr<IStream> s;
    HRESULT hr = root->CreateStream(u"s", kCreateRW, 0, 0, s.Put());
    std::string data = Pattern(20000, k);
    // Each step runs only if the one before succeeded, so hr ends up with the first error. Whether
    // write k happens in the stream write or as late as the commit, it has to surface in one of
    // them.
    if (SUCCEEDED(hr)) hr = s->Write(data.data(), 20000, nullptr);
    if (SUCCEEDED(hr)) hr = PutStream(root.Get(), u"t", "small");
    if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
    EXPECT_TRUE(FAILED(hr)) << k;
  }
}

TEST_F(StorageTest, FailedReadsReportAReadFault) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"s", Pattern(10000, 1)));
  ASSERT_HR_OK(root_->Commit(STGC_DEFAULT));
  root_.Reset();
  auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(lb_->bytes()));
  ComPtr<IStorage> again;
  ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr, kOpenTransactedRead, nullptr, 0,
                                              again.Put()));
  ComPtr<IStream> s;
  ASSERT_HR_OK(again->OpenStream(u"s", nullptr, kOpenRead, 0, s.Put()));
  // The storage and the stream open normally first, so the failure meets a read of stream data.
  lb->FailReads(true);
  char buffer[100];
  // Starting at 7 shows that a failed Read sets the count to zero and does not just leave it
  // alone.
  ULONG got = 7;
  // The lock bytes answer E_FAIL; callers of the engine see a read fault instead, here and when
  // opening a storage.
  EXPECT_HR_EQ(STG_E_READFAULT, s->Read(buffer, sizeof(buffer), &got));
  EXPECT_EQ(0u, got);
  ComPtr<IStorage> none;
  EXPECT_HR_EQ(STG_E_READFAULT,
               dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr, kOpenTransactedRead, nullptr, 0,
                                              none.Put()));
}

TEST_F(StorageTest, AFailedMoveOutOfTheMiniStreamKeepsTheStream) {
  ComPtr<IStream> s;
  ASSERT_HR_OK(root_->CreateStream(u"s", kCreateRW, 0, 0, s.Put()));
  // 4,000 bytes lie below the cutoff of 4,096, and 1,000 more take the stream over it, so the next
  // write has to move the data out of the mini stream.
  const std::string data = Pattern(4000, 1);
  ASSERT_HR_OK(s->Write(data.data(), 4000, nullptr));
  // The very first write of that move fails, before the new place can hold a complete copy.
  lb_->FailWriteAt(1);
  const std::string more = Pattern(1000, 2);
  EXPECT_HR_EQ(STG_E_MEDIUMFULL, s->Write(more.data(), 1000, nullptr));
  lb_->FailWriteAt(0);
  s.Reset();
  ComPtr<IStorage> again = Reopen();
  std::string back;
  ASSERT_HR_OK(GetStream(again.Get(), u"s", &back));
  // Both content and length must be those from before the failed write, with no part of the 1,000
  // bytes added.
  EXPECT_TRUE(back == data);
}

TEST_F(StorageTest, NestingIsBoundedAndReadsBack) {
  ComPtr<IStorage> at = root_;
  for (int depth = 1; depth <= 128; ++depth) {
    ComPtr<IStorage> next;
    ASSERT_HR_OK(at->CreateStorage(u"d", kCreateRW, 0, 0, next.Put())) << depth;
    // The handle of the parent is dropped here, while root_ keeps the root open for the levels
    // below it.
    at = next;
  }
  ComPtr<IStorage> too_deep;
  ComPtr<IStream> s;
  // At level 128 nothing more can be created, neither a storage nor a stream.
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, at->CreateStorage(u"d", kCreateRW, 0, 0, too_deep.Put()));
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, at->CreateStream(u"s", kCreateRW, 0, 0, s.Put()));
  at.Reset();
  ComPtr<IStorage> again = Reopen();
  std::vector<std::string> lines;
  ASSERT_HR_OK(DumpTree(again.Get(), &lines));
  // The tree is a single line of storages, so the dump has one entry for each level.
  EXPECT_EQ(128u, lines.size());
}

TEST_F(StorageTest, SeekAndStat) {
  ComPtr<IStream> s;
  ASSERT_HR_OK(root_->CreateStream(u"s", kCreateRW, 0, 0, s.Put()));
  ASSERT_HR_OK(s->Write("abcdef", 6, nullptr));
  ULARGE_INTEGER pos{};
  // 6 - 7 would be a position before the start, which is refused.
  EXPECT_HR_EQ(STG_E_INVALIDFUNCTION, s->Seek(LARGE_INTEGER{-7}, STREAM_SEEK_END, &pos));
  ASSERT_HR_OK(s->Seek(LARGE_INTEGER{-2}, STREAM_SEEK_END, &pos));
  EXPECT_EQ(4u, pos.QuadPart);
  char buf[4];
  ULONG got = 0;
  // Four bytes are asked for at position 4 of 6. The two that exist are delivered, and the short
  // read still counts as success.
  ASSERT_HR_OK(s->Read(buf, 4, &got));
  EXPECT_EQ(2u, got);
  STATSTG st{};
  ASSERT_HR_OK(s->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(6u, st.cbSize.QuadPart);
  EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), st.type);
  EXPECT_EQ(std::u16string(u"s"), std::u16string(st.pwcsName));
  CoTaskMemFree(st.pwcsName);
  ComPtr<IStream> clone;
  ASSERT_HR_OK(s->Clone(clone.Put()));
  // Moving by zero from the current position just reports it: the clone starts where the original
  // stood after its read, at 6.
  ASSERT_HR_OK(clone->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &pos));
  EXPECT_EQ(6u, pos.QuadPart);
}

TEST_F(StorageTest, StreamCopyToCopiesFromThePosition) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"src", Pattern(10000, 2)));
  ComPtr<IStream> src, dst;
  ASSERT_HR_OK(root_->OpenStream(u"src", nullptr, kOpenRead, 0, src.Put()));
  ASSERT_HR_OK(root_->CreateStream(u"dst", kCreateRW, 0, 0, dst.Put()));
  ASSERT_HR_OK(src->Seek(LARGE_INTEGER{1000}, STREAM_SEEK_SET, nullptr));
  ULARGE_INTEGER read{}, written{};
  // The largest possible count means "up to the end", so 10,000 - 1,000 = 9,000 bytes are copied.
  ASSERT_HR_OK(src->CopyTo(dst.Get(), ULARGE_INTEGER{UINT64_MAX}, &read, &written));
  EXPECT_EQ(9000u, read.QuadPart);
  EXPECT_EQ(9000u, written.QuadPart);
  dst.Reset();
  std::string data;
  ASSERT_HR_OK(GetStream(root_.Get(), u"dst", &data));
  EXPECT_TRUE(data == Pattern(10000, 2).substr(1000));
}

TEST_F(StorageTest, RenameAndEnumerateInNameOrder) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"bb", "2"));
  ASSERT_HR_OK(PutStream(root_.Get(), u"a", "1"));
  ASSERT_HR_OK(PutStream(root_.Get(), u"ccc", "3"));
  // "BB" differs from the existing "bb" in case only, so the new name is already taken.
  EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS, root_->RenameElement(u"a", u"BB"));
  // Names sort by length first, so this element moves from the first place to the last.
  ASSERT_HR_OK(root_->RenameElement(u"a", u"dddd"));
  ComPtr<IEnumSTATSTG> it;
  ASSERT_HR_OK(root_->EnumElements(0, nullptr, 0, it.Put()));
  STATSTG st[4] = {};
  ULONG got = 0;
  // Four elements are asked for and three exist: S_FALSE reports the shortfall, and the three
  // delivered entries are valid.
  EXPECT_HR_EQ(S_FALSE, it->Next(4, st, &got));
  ASSERT_EQ(3u, got);
  const char16_t* expected[] = {u"bb", u"ccc", u"dddd"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::u16string(expected[i]), std::u16string(st[i].pwcsName));
    CoTaskMemFree(st[i].pwcsName);
  }
}

TEST_F(StorageTest, DirectReopenChangesInPlaceAndReusesFreedSectors) {
  ASSERT_HR_OK(PutStream(root_.Get(), u"big", Pattern(1 << 20, 1)));
  ASSERT_HR_OK(PutStream(root_.Get(), u"small", Pattern(300, 2)));
  ASSERT_HR_OK(root_->Commit(STGC_DEFAULT));
  root_.Reset();
  const size_t before = lb_->bytes().size();
  ComPtr<IStorage> rw;
  ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(
      lb_.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, rw.Put()));
  ASSERT_HR_OK(rw->DestroyElement(u"big"));
  ASSERT_HR_OK(rw->DestroyElement(u"small"));
  // The new stream is as large as the one destroyed, so it can fit in the sectors just freed.
  ASSERT_HR_OK(PutStream(rw.Get(), u"big2", Pattern(1 << 20, 3)));
  ASSERT_HR_OK(PutStream(rw.Get(), u"small2", Pattern(200, 4)));
  rw.Reset();  // a direct root writes its tables on the final release
  EXPECT_EQ("", CheckImage(lb_->bytes()));
  // The allowance is eight sectors. Appending the new stream without reusing the old space would
  // add a full 1 MiB.
  EXPECT_LE(lb_->bytes().size(), before + 4096);
  ComPtr<IStorage> again;
  ASSERT_HR_OK(OpenImage(lb_->bytes(), kOpenRead, &again));
  std::string data;
  ASSERT_HR_OK(GetStream(again.Get(), u"big2", &data));
  EXPECT_TRUE(data == Pattern(1 << 20, 3));
  ASSERT_HR_OK(GetStream(again.Get(), u"small2", &data));
  EXPECT_TRUE(data == Pattern(200, 4));
  ComPtr<IStream> gone;
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, again->OpenStream(u"big", nullptr, kOpenRead, 0, gone.Put()));
}

TEST_F(StorageTest, InterleavedWritesGiveFragmentedButSoundChains) {
  ComPtr<IStream> a, b;
  ASSERT_HR_OK(root_->CreateStream(u"a", kCreateRW, 0, 0, a.Put()));
  ASSERT_HR_OK(root_->CreateStream(u"b", kCreateRW, 0, 0, b.Put()));
  const std::string da = Pattern(500000, 1), db = Pattern(300001, 2);
  // Both streams grow in turn by 7,000 bytes, which is no multiple of 512, so most pieces end
  // inside a sector and the two chains get mixed. The shorter stream stops at 300,001 bytes and
  // the other goes on alone.
  for (size_t at = 0; at < da.size() || at < db.size(); at += 7000) {
    if (at < da.size()) {
      ASSERT_HR_OK(a->Write(da.data() + at, std::min<size_t>(7000, da.size() - at), nullptr));
    }
    if (at < db.size()) {
      ASSERT_HR_OK(b->Write(db.data() + at, std::min<size_t>(7000, db.size() - at), nullptr));
    }
  }
  a.Reset();
  b.Reset();
  ComPtr<IStorage> again = Reopen();
  std::string data;
  ASSERT_HR_OK(GetStream(again.Get(), u"a", &data));
  EXPECT_TRUE(data == da);
  ASSERT_HR_OK(GetStream(again.Get(), u"b", &data));
  EXPECT_TRUE(data == db);
}

TEST_F(StorageTest, FileRootsReportTheirPath) {
  TempDir dir;
  std::u16string path = U16(dir.File("named.cfb"));
  ComPtr<IStorage> file;
  ASSERT_HR_OK(dv::StgCreateDocfile(path.c_str(), kCreateRW, 0, file.Put()));
  STATSTG st{};
  ASSERT_HR_OK(file->Stat(&st, STATFLAG_DEFAULT));
  // For a root opened on a file, Stat gives the full path as the name, and the mode comes back
  // exactly as it was passed in.
  EXPECT_EQ(path, std::u16string(st.pwcsName));
  EXPECT_EQ(kCreateRW, st.grfMode);
  CoTaskMemFree(st.pwcsName);
}

}  // namespace
}  // namespace dvtest
