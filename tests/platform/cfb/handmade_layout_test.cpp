// Layouts no writer at hand produces, laid out by hand: version 4 files (4,096-byte
// sectors), read, changed in place and read again, also by Python's olefile; and a small
// file whose FAT is spread over more than 109 sectors, so it needs a DIFAT sector; and a
// sparse version 4 file whose stream lies past 4 GiB.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "cfb_test_util.h"
#include "handmade_images.h"
#include "platform/cfb/format.h"
#include "platform/cfb/storage_api.h"
#include "test_support.h"
#include "tree_dump.h"

namespace dvtest {
namespace {

using dv::ComPtr;
namespace cfb = dv::cfb;

// Builds whole compound files byte by byte, then has the storage engine open, change and reread
// them. Each builder fills header, FAT, directory and stream data so that they agree with one
// another, and a test compares what the engine returns with the content put in. Two images sit in
// memory behind lock bytes, the largest goes to a file on disk, and one test starts from a newly
// created file instead. In the built layouts sector n starts at byte (n + 1) * sector size,
// because the header takes up the first block.
constexpr uint32_t kSector = 4096;

TEST(Version4, ReadsAndChangesInPlace) {
  const std::string big = Pattern(5000, 1);
  const std::string small = Pattern(100, 2);
  auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(Version4Image(big, small)));
  ComPtr<IStorage> root;
  ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(
      lb.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.Put()));
  std::string data;
  ASSERT_HR_OK(GetStream(root.Get(), u"big", &data));
  EXPECT_TRUE(data == big);
  ASSERT_HR_OK(GetStream(root.Get(), u"small", &data));
  EXPECT_TRUE(data == small);

  const std::string added = Pattern(20000, 3);
  ASSERT_HR_OK(PutStream(root.Get(), u"added", added));
  ASSERT_HR_OK(PutStream(root.Get(), u"tiny", "t"));
  ASSERT_HR_OK(root->DestroyElement(u"big"));
  ASSERT_HR_OK(root->Commit(STGC_DEFAULT));
  root.Reset();
  EXPECT_EQ(4, cfb::Get16(reinterpret_cast<const uint8_t*>(lb->bytes().data()) + 0x1A));

  TempDir dir;
  WriteFile(dir.File("v4.cfb"), lb->bytes());
  std::string ours;
  ASSERT_HR_OK(DumpFile(dir.File("v4.cfb"), &ours));
  std::string expected = "added\tstream\t20000\t" + Sha256Hex(added) + "\n" +
                         "small\tstream\t100\t" + Sha256Hex(small) + "\n" + "tiny\tstream\t1\t" +
                         Sha256Hex("t") + "\n";
  EXPECT_EQ(expected, ours);
  std::string command = "/usr/bin/python3 " + SourceDir() +
                        "/tests/platform/cfb/crosscheck/olefile_dump.py " + dir.File("v4.cfb");
  int status = -1;
  const std::string theirs = CommandOutput(command, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(expected, theirs);
}

TEST(Version4, TransactedCreateKeepsOnlyCommittedWork) {
  TempDir dir;
  std::u16string path = U16(dir.File("t.cfb"));
  const DWORD mode = STGM_TRANSACTED | kCreateRW;
  ComPtr<IStorage> root;
  ASSERT_HR_OK(dv::StgCreateDocfile(path.c_str(), mode, 0, root.Put()));
  ASSERT_HR_OK(PutStream(root.Get(), u"lost", "x"));
  // Dropped without Commit, yet the file must still open as a compound file with nothing in it.
  root.Reset();
  std::string text;
  ASSERT_HR_OK(DumpFile(dir.File("t.cfb"), &text));
  EXPECT_EQ("", text);
  ASSERT_HR_OK(dv::StgCreateDocfile(path.c_str(), mode, 0, root.Put()));
  ASSERT_HR_OK(PutStream(root.Get(), u"kept", "y"));
  ASSERT_HR_OK(root->Commit(STGC_DEFAULT));
  root.Reset();
  ASSERT_HR_OK(DumpFile(dir.File("t.cfb"), &text));
  EXPECT_EQ("kept\tstream\t1\t" + Sha256Hex("y") + "\n", text);
}

TEST(SmallDifat, ReadsAndRewritesSoundly) {
  const std::string big = Pattern(5000, 9);
  const std::string image = SmallDifatImage(big);
  // With this variable set, the image is also saved in the directory it names.
  if (const char* out = std::getenv("DV_CFB_WRITE_SEEDS")) {
    WriteFile(std::string(out) + "/sound_small_difat.cfb", image);
  }
  auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(image));
  ComPtr<IStorage> root;
  ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(
      lb.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.Put()));
  std::string data;
  ASSERT_HR_OK(GetStream(root.Get(), u"big", &data));
  EXPECT_TRUE(data == big);
  // 700 bytes are below the cutoff, so a file that had no mini stream has to gain one, along with
  // a mini FAT.
  ASSERT_HR_OK(PutStream(root.Get(), u"more", Pattern(700, 1)));
  // There is no Commit here: a direct root writes its tables when it is released.
  root.Reset();
  EXPECT_EQ("", CheckImage(lb->bytes()));
  ASSERT_HR_OK(OpenImage(lb->bytes(), kOpenRead, &root));
  ASSERT_HR_OK(GetStream(root.Get(), u"big", &data));
  EXPECT_TRUE(data == big);
  ASSERT_HR_OK(GetStream(root.Get(), u"more", &data));
  EXPECT_TRUE(data == Pattern(700, 1));
}

// Sectors 0-1024 FAT, 1025 DIFAT, 1026 directory; the stream "far" (5,000 bytes) in
// sectors 2^20 and 2^20 + 1, past byte 4 GiB. Only the tables are written: the file is
// sparse.
void WriteFarImage(const std::string& path, const std::string& far) {
  // 1,024 FAT sectors describe sectors 0 to 2^20 - 1, so the stream's first sector already needs a
  // 1,025th.
  constexpr uint32_t kFatSectors = 1025, kDifat = 1025, kDir = 1026, kFar = 1u << 20;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good());
  // The sector number is 64 bits wide because (2^20 + 1) * 4096 does not fit in 32.
  auto put = [&out](uint64_t sector, const std::string& bytes) {
    out.seekp(static_cast<std::streamoff>((sector + 1) * kSector));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  auto put32 = [](std::string* b, size_t at, uint32_t v) {
    cfb::Put32(reinterpret_cast<uint8_t*>(&(*b)[at]), v);
  };
  std::string fat(size_t{kFatSectors} * kSector, '\xFF');
  for (uint32_t i = 0; i < kFatSectors; ++i) put32(&fat, 4 * i, cfb::kFatSect);
  put32(&fat, 4 * kDifat, cfb::kDifSect);
  put32(&fat, 4 * kDir, cfb::kEndOfChain);
  put32(&fat, 4 * kFar, kFar + 1);
  put32(&fat, 4 * (kFar + 1), cfb::kEndOfChain);
  put(0, fat);
  std::string difat(kSector, '\xFF');
  // Sectors 109 to 1024 fill slots 0 to 915; the slots after them stay free up to the last one,
  // which ends the chain.
  for (uint32_t i = 109; i < kFatSectors; ++i) put32(&difat, 4 * (i - 109), i);
  put32(&difat, kSector - 4, cfb::kEndOfChain);
  put(kDifat, difat);
  std::string dir(kSector, '\0');
  cfb::DirEntry root;
  root.name = u"Root Entry";
  root.type = cfb::kTypeRoot;
  root.child = 1;
  cfb::SerializeDirEntry(root, reinterpret_cast<uint8_t*>(&dir[0]));
  cfb::DirEntry e;
  e.name = u"far";
  e.type = cfb::kTypeStream;
  e.start = kFar;
  e.size = far.size();
  cfb::SerializeDirEntry(e, reinterpret_cast<uint8_t*>(&dir[128]));
  for (uint32_t id = 2; id < 32; ++id) {
    cfb::SerializeDirEntry(cfb::DirEntry(), reinterpret_cast<uint8_t*>(&dir[id * 128]));
  }
  put(kDir, dir);
  put(kFar, far);
  std::string header(kSector, '\0');
  cfb::Header h;
  h.major_version = 4;
  h.sector_shift = 12;
  h.dir_sector_count = 1;
  h.fat_sector_count = kFatSectors;
  h.first_dir_sector = kDir;
  h.first_difat_sector = kDifat;
  h.difat_sector_count = 1;
  for (uint32_t i = 0; i < 109; ++i) h.difat[i] = i;
  cfb::SerializeHeader(h, reinterpret_cast<uint8_t*>(&header[0]));
  out.seekp(0);
  out.write(header.data(), kSector);
  // A whole last sector, so the file ends where its FAT says.
  out.seekp(static_cast<std::streamoff>((uint64_t{kFar} + 3) * kSector - 1));
  // The header and sectors 0 to 2^20 + 1 make 2^20 + 3 blocks; a single byte at the end sets that
  // length without filling the gap.
  out.put('\0');
  out.close();
  ASSERT_TRUE(out.good());
}

TEST(Version4, StreamsPastFourGibibytesReadAndGrow) {
  TempDir dir;
  const std::string path = dir.File("far.cfb");
  const std::string far = Pattern(5000, 11);
  WriteFarImage(path, far);
  // A failed ASSERT in the helper returns from the helper alone, so the test has to stop itself.
  if (HasFatalFailure()) return;
  const std::u16string wide = U16(path);
  ComPtr<IStorage> root;
  ASSERT_HR_OK(dv::StgOpenStorage(wide.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                  nullptr, 0, root.Put()));
  std::string back;
  ASSERT_HR_OK(GetStream(root.Get(), u"far", &back));
  EXPECT_TRUE(back == far);
  ComPtr<IStream> s;
  ASSERT_HR_OK(root->OpenStream(u"far", nullptr, kCreateRW & ~STGM_CREATE, 0, s.Put()));
  ASSERT_HR_OK(s->Seek(LARGE_INTEGER{5000}, STREAM_SEEK_SET, nullptr));
  const std::string more = Pattern(5000, 12);
  // The second sector has 8192 - 5000 = 3192 bytes left, so the other 1,808 bytes need a third
  // sector in the chain.
  ASSERT_HR_OK(s->Write(more.data(), 5000, nullptr));
  s.Reset();
  ASSERT_HR_OK(root->Commit(STGC_DEFAULT));
  root.Reset();
  ASSERT_HR_OK(
      dv::StgOpenStorage(wide.c_str(), nullptr, kOpenTransactedRead, nullptr, 0, root.Put()));
  ASSERT_HR_OK(GetStream(root.Get(), u"far", &back));
  EXPECT_TRUE(back == far + more);
}

}  // namespace
}  // namespace dvtest
