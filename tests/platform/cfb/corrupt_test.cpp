// Malformed compound files: every one is refused with a storage error, quickly, without a
// crash or a runaway allocation. Each case damages one structure of a sound image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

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

// A sound image with its structures located.
class Layout {
 public:
  // Expects a sound image: the directory chain is followed without range or loop checks. The
  // header, directory sectors and ids are read once, so they keep describing the sound image after
  // the bytes are damaged, while Fat and EntryField read the current bytes.
  explicit Layout(std::string image) : image_(std::move(image)) {
    cfb::ParseHeader(Bytes(), &header_);
    for (uint32_t s = header_.first_dir_sector; s != cfb::kEndOfChain; s = Fat(s)) {
      dir_sectors_.push_back(s);
    }
    for (uint32_t id = 0; id < dir_sectors_.size() * 4; ++id) {
      cfb::DirEntry e;
      cfb::ParseDirEntry(Bytes() + EntryOffset(id), true, &e);
      // Names from all storages share one map, so a name used in two storages would keep only the
      // later id.
      if (e.type != cfb::kTypeUnused) ids_[e.name] = id;
    }
  }

  std::string& image() { return image_; }
  const cfb::Header& header() const { return header_; }
  uint32_t Id(const std::u16string& name) const { return ids_.at(name); }
  uint32_t Fat(uint32_t sector) const { return cfb::Get32(Bytes() + FatOffset(sector)); }
  uint64_t SectorOffset(uint32_t s) const { return (uint64_t{s} + 1) * 512; }
  // Each FAT sector holds 128 four-byte entries. Sector 130 is therefore described by the FAT
  // sector at index 1, 8 bytes in.
  uint64_t FatOffset(uint32_t s) const { return SectorOffset(FatSector(s / 128)) + 4 * (s % 128); }
  uint64_t EntryOffset(uint32_t id) const {
    // Four 128-byte entries fit in a sector, so entry 5 is 128 bytes into the second directory
    // sector.
    return SectorOffset(dir_sectors_[id / 4]) + 128 * (id % 4);
  }
  uint32_t EntryField(uint32_t id, size_t field) const {
    return cfb::Get32(Bytes() + EntryOffset(id) + field);
  }
  uint32_t MiniFatSector() const { return header_.first_minifat_sector; }

  void Put32(uint64_t offset, uint32_t value) {
    cfb::Put32(reinterpret_cast<uint8_t*>(&image_[offset]), value);
  }
  void Put16(uint64_t offset, uint16_t value) {
    cfb::Put16(reinterpret_cast<uint8_t*>(&image_[offset]), value);
  }
  void SetEntry(uint32_t id, size_t field, uint32_t value) {
    Put32(EntryOffset(id) + field, value);
  }
  // Appends a sector of free ids ending in `last`, marked `mark` in the FAT; its id.
  uint32_t AppendTableSector(uint32_t mark, uint32_t last) {
    const uint32_t id = static_cast<uint32_t>(image_.size() / 512 - 1);
    image_.append(512, '\xFF');
    Put32(SectorOffset(id) + 508, last);
    Put32(FatOffset(id), mark);
    return id;
  }
  uint64_t DifatNextOffset() const { return SectorOffset(header_.first_difat_sector) + 508; }

 private:
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(image_.data()); }
  uint32_t FatSector(uint32_t k) const {
    // Indexes below 109 come from the header and the rest from the DIFAT chain, 127 per sector.
    // For k = 240, 131 remain after the header, one DIFAT sector is skipped, and entry 4 of the
    // second is read.
    if (k < 109) return header_.difat[k];
    uint32_t d = header_.first_difat_sector;
    k -= 109;
    while (k >= 127) {
      d = cfb::Get32(Bytes() + SectorOffset(d) + 508);
      k -= 127;
    }
    return cfb::Get32(Bytes() + SectorOffset(d) + 4 * k);
  }

  std::string image_;
  cfb::Header header_;
  std::vector<uint32_t> dir_sectors_;
  std::map<std::u16string, uint32_t> ids_;
};

// Byte offsets of fields within a 128-byte directory entry.
constexpr size_t kLeft = 0x44, kRight = 0x48, kChild = 0x4C, kStart = 0x74, kSize = 0x78;

// Gives every damage case something to hit: mini and s are below 4096 bytes and use the mini
// stream, while big uses ordinary sectors at the sizes passed here. The nested storage adds a
// second sibling tree. The storages are released before the bytes are taken, so the image is
// finished.
std::string SoundImage(size_t big_size) {
  ComPtr<MemoryLockBytes> lb;
  ComPtr<IStorage> root = NewMemoryStorage(&lb);
  PutStream(root.Get(), u"mini", Pattern(100, 1));
  PutStream(root.Get(), u"big", Pattern(big_size, 2));
  ComPtr<IStorage> sub;
  root->CreateStorage(u"sub", kCreateRW, 0, 0, sub.Put());
  PutStream(sub.Get(), u"s", Pattern(50, 3));
  sub.Reset();
  root->Commit(STGC_DEFAULT);
  root.Reset();
  return lb->bytes();
}

// Opens the image and reads everything; the first failure, or S_OK.
HRESULT OpenAndWalk(const std::string& image) {
  // Opening alone does not read the streams, so the tree is dumped as well to reach damage in
  // their chains.
  ComPtr<IStorage> root;
  HRESULT hr = OpenImage(image, kOpenTransactedRead, &root);
  if (FAILED(hr)) return hr;
  std::vector<std::string> lines;
  return DumpTree(root.Get(), &lines);
}

// The image a damage starts from: SoundImage(big_size), or SmallDifatImage.
enum class Base { kSound, kSmallDifat };
// What Python's olefile (as applications open files with it) and gsf make of a damage,
// where that was checked: both refuse it, or olefile refuses what gsf still reads.
enum class Others { kUnchecked, kBothRefuse, kOlefileRefuses };

struct Damage {
  const char* name;
  size_t big_size;
  std::function<void(Layout*)> apply;
  Base base = Base::kSound;
  Others others = Others::kUnchecked;
};

std::string BaseImage(const Damage& d) {
  return d.base == Base::kSound ? SoundImage(d.big_size) : SmallDifatImage(Pattern(5000, 9));
}

const Damage kDamages[] = {
    {"stream_fat_loop", 10000,
     [](Layout* l) {
       // 10000 bytes fill 20 sectors. The case relies on them being consecutive, so that start + 5
       // is the sixth, which now leads back to the first.
       uint32_t start = l->EntryField(l->Id(u"big"), kStart);
       l->Put32(l->FatOffset(start + 5), start);
     }},
    {"directory_chain_loop", 10000,
     [](Layout* l) {
       l->Put32(l->FatOffset(l->header().first_dir_sector), l->header().first_dir_sector);
     }},
    {"minifat_chain_loop", 10000,
     [](Layout* l) { l->Put32(l->FatOffset(l->MiniFatSector()), l->MiniFatSector()); }},
    {"mini_stream_loop", 10000,
     [](Layout* l) {
       // The 100-byte stream needs two mini sectors, so making the first one its own successor
       // creates a loop within the length that must be read.
       uint32_t m = l->EntryField(l->Id(u"mini"), kStart);
       l->Put32(l->SectorOffset(l->MiniFatSector()) + 4 * m, m);
     }},
    {"difat_loop", 16 << 20,
     [](Layout* l) {
       // 16 MiB is 32768 sectors of data, which takes at least 256 FAT sectors. That is more than
       // the 109 the header lists, so DIFAT sectors exist and one can be linked to itself.
       uint32_t d = l->header().first_difat_sector;
       l->Put32(l->SectorOffset(d) + 508, d);
       l->Put32(0x48, 3);  // claim a third DIFAT sector so the loop is followed
     }},
    {"difat_count_short", 16 << 20, [](Layout* l) { l->Put32(0x48, 0); }},
    // The DIFAT count must be what the FAT count needs, and the DIFAT chain must end there.
    {"difat_count_without_chain", 10000, [](Layout* l) { l->Put32(0x48, 1); }, Base::kSound,
     Others::kBothRefuse},
    {"difat_count_unneeded", 10000,
     [](Layout* l) {
       l->Put32(0x44, l->AppendTableSector(cfb::kDifSect, cfb::kEndOfChain));
       l->Put32(0x48, 1);
     },
     Base::kSound, Others::kOlefileRefuses},
    {"fat_count_needs_no_difat", 0, [](Layout* l) { l->Put32(0x2C, 108); }, Base::kSmallDifat,
     Others::kOlefileRefuses},
    {"difat_count_past_chain", 0, [](Layout* l) { l->Put32(0x48, 2); }, Base::kSmallDifat,
     Others::kBothRefuse},
    {"difat_count_past_looping_chain", 0,
     [](Layout* l) {
       l->Put32(l->DifatNextOffset(), l->header().first_difat_sector);
       l->Put32(0x48, 2);
     },
     Base::kSmallDifat, Others::kBothRefuse},
    {"difat_chain_not_ending", 0,
     [](Layout* l) { l->Put32(l->DifatNextOffset(), l->header().first_dir_sector); },
     Base::kSmallDifat, Others::kOlefileRefuses},
    {"difat_chain_past_file", 0, [](Layout* l) { l->Put32(l->DifatNextOffset(), 100000); },
     Base::kSmallDifat, Others::kOlefileRefuses},
    {"tree_self_cycle", 10000, [](Layout* l) { l->SetEntry(l->Id(u"big"), kLeft, l->Id(u"big")); }},
    {"tree_cycle_through_parent", 10000,
     [](Layout* l) { l->SetEntry(l->Id(u"s"), kRight, l->Id(u"sub")); }},
    {"shared_subtree", 10000,
     [](Layout* l) { l->SetEntry(l->Id(u"sub"), kChild, l->Id(u"mini")); }},
    {"entry_id_out_of_range", 10000, [](Layout* l) { l->SetEntry(0, kChild, 5000); }},
    {"sector_id_out_of_range", 10000,
     [](Layout* l) { l->SetEntry(l->Id(u"big"), kStart, 0x00FFFFF0); }},
    {"sector_id_special", 10000,
     [](Layout* l) { l->SetEntry(l->Id(u"big"), kStart, cfb::kFatSect); }},
    {"stream_size_past_chain", 10000,
     [](Layout* l) { l->SetEntry(l->Id(u"big"), kSize, 10000000); }},
    {"mini_size_past_chain", 10000, [](Layout* l) { l->SetEntry(l->Id(u"mini"), kSize, 4000); }},
    {"mini_stream_size_past_chain", 10000, [](Layout* l) { l->SetEntry(0, kSize, 1u << 30); }},
    {"mini_sector_past_mini_stream", 10000,
     [](Layout* l) { l->SetEntry(l->Id(u"mini"), kStart, 100000); }},
    {"name_length_impossible", 10000,
     [](Layout* l) { l->Put16(l->EntryOffset(l->Id(u"big")) + 0x40, 100); }},
    {"entry_type_unknown", 10000,
     [](Layout* l) { l->image()[l->EntryOffset(l->Id(u"big")) + 0x42] = 7; }},
    {"entry_unused_but_linked", 10000,
     [](Layout* l) { l->image()[l->EntryOffset(l->Id(u"big")) + 0x42] = 0; }},
    {"root_not_a_root", 10000, [](Layout* l) { l->image()[l->EntryOffset(0) + 0x42] = 1; }},
    {"duplicate_sibling_names", 10000,
     [](Layout* l) {
       uint64_t a = l->EntryOffset(l->Id(u"mini"));
       uint64_t b = l->EntryOffset(l->Id(u"big"));
       l->image().replace(b, 0x42, l->image().substr(a, 0x42));
     }},
    {"sector_shift_10", 10000, [](Layout* l) { l->Put16(0x1E, 10); }},
    {"sector_shift_12_on_small_file", 10000, [](Layout* l) { l->Put16(0x1E, 12); }},
    {"mini_shift_7", 10000, [](Layout* l) { l->Put16(0x20, 7); }},
    {"version_5", 10000, [](Layout* l) { l->Put16(0x1A, 5); }},
    {"byte_order", 10000, [](Layout* l) { l->Put16(0x1C, 0xFEFF); }},
    {"cutoff_changed", 10000, [](Layout* l) { l->Put32(0x38, 512); }},
    {"fat_count_zero", 10000, [](Layout* l) { l->Put32(0x2C, 0); }},
    {"fat_count_huge", 10000, [](Layout* l) { l->Put32(0x2C, 0xFFFFFFF0u); }},
    {"fat_sector_out_of_range", 10000, [](Layout* l) { l->Put32(0x4C, 0x7FFFFFFF); }},
    {"fat_sector_repeated", 10000,
     [](Layout* l) {
       l->Put32(0x2C, 2);
       l->Put32(0x50, l->header().difat[0]);
     }},
    {"minifat_count_huge", 10000, [](Layout* l) { l->Put32(0x40, 0x7FFFFFFF); }},
    {"minifat_count_past_chain", 10000, [](Layout* l) { l->Put32(0x40, 5); }},
    {"directory_start_free", 10000, [](Layout* l) { l->Put32(0x30, cfb::kFreeSect); }},
    {"truncated_to_header", 10000, [](Layout* l) { l->image().resize(512); }},
    {"truncated_mid_header", 10000, [](Layout* l) { l->image().resize(300); }},
    {"truncated_half", 10000, [](Layout* l) { l->image().resize(l->image().size() / 2); }},
    {"truncated_last_sector", 10000, [](Layout* l) { l->image().resize(l->image().size() - 512); }},
};

// The parameter is an index into kDamages.
class CorruptFile : public ::testing::TestWithParam<size_t> {};

TEST_P(CorruptFile, IsRefusedWithAStorageError) {
  const Damage& d = kDamages[GetParam()];
  Layout layout(BaseImage(d));
  ASSERT_HR_OK(OpenAndWalk(layout.image()));  // the sound image reads
  d.apply(&layout);
  HRESULT hr = OpenAndWalk(layout.image());
  EXPECT_TRUE(FAILED(hr)) << d.name;
  EXPECT_EQ(0x80030000u, static_cast<uint32_t>(hr) & 0xFFFF0000u) << HrText(hr);
  if (const char* out = std::getenv("DV_CFB_WRITE_SEEDS")) {
    if (layout.image().size() < 64 * 1024) {
      WriteFile(std::string(out) + "/" + d.name + ".cfb", layout.image());
    }
  }
}

// The range follows the size of kDamages, so a new case needs only a table entry.
INSTANTIATE_TEST_SUITE_P(Damages, CorruptFile, ::testing::Range<size_t>(0, std::size(kDamages)),
                         [](const auto& info) { return std::string(kDamages[info.param].name); });

// Listings by olefile (failing only on what it refuses to read) and by gsf.
std::vector<std::string> OlefileArgv(const std::string& file) {
  return {"/usr/bin/python3", CrosscheckScript("olefile_dump.py"), "--lenient", file};
}
std::vector<std::string> GsfArgv(const std::string& file) {
  return {"/usr/bin/python3", CrosscheckScript("gsf_dump.py"), file};
}
int ExitStatus(const std::vector<std::string>& argv) {
  int status = -1;
  RunTool(argv, &status);
  return status;
}

// The refusals above that were taken from other readers still match what they do.
TEST(CorruptFileOthers, RefuseWhatIsRecorded) {
  for (const Damage& d : kDamages) {
    if (d.others == Others::kUnchecked) continue;
    Layout layout(BaseImage(d));
    d.apply(&layout);
    TempDir dir;
    const std::string file = dir.File("damaged.cfb");
    WriteFile(file, layout.image());
    EXPECT_NE(0, ExitStatus(OlefileArgv(file))) << d.name;
    if (d.others == Others::kBothRefuse) {
      EXPECT_NE(0, ExitStatus(GsfArgv(file))) << d.name;
    }
  }
}

// Header fields that disagree with the file in ways olefile and gsf both read past: the
// engine reads them too, and reads the same tree as they do.
struct Tolerated {
  const char* name;
  std::string (*image)();
  std::function<void(std::string*)> apply;
};

std::string SoundV3() { return SoundImage(10000); }
std::string SoundV4() { return Version4Image(Pattern(5000, 1), Pattern(100, 2)); }
std::string SmallDifat() { return SmallDifatImage(Pattern(5000, 9)); }
void Set32(std::string* image, uint64_t at, uint32_t value) {
  cfb::Put32(reinterpret_cast<uint8_t*>(&(*image)[at]), value);
}

const Tolerated kTolerated[] = {
    {"directory_count_in_version_3", SoundV3, [](std::string* i) { Set32(i, 0x28, 1); }},
    {"directory_count_0_in_version_4", SoundV4, [](std::string* i) { Set32(i, 0x28, 0); }},
    {"directory_count_2_in_version_4", SoundV4, [](std::string* i) { Set32(i, 0x28, 2); }},
    {"difat_start_without_difat", SoundV3, [](std::string* i) { Set32(i, 0x44, 5); }},
    {"difat_start_free_without_difat", SoundV3,
     [](std::string* i) { Set32(i, 0x44, cfb::kFreeSect); }},
    // The small DIFAT image's one DIFAT sector is sector 110.
    {"difat_chain_ends_free", SmallDifat,
     [](std::string* i) { Set32(i, 111 * 512 + 508, cfb::kFreeSect); }},
    {"fat_count_below_fat_marks", SmallDifat,
     [](std::string* i) {
       Set32(i, 0x2C, 109);
       Set32(i, 0x44, cfb::kEndOfChain);
       Set32(i, 0x48, 0);
     }},
};

class ToleratedHeader : public ::testing::TestWithParam<size_t> {};

TEST_P(ToleratedHeader, ReadsAsOthersDo) {
  const Tolerated& t = kTolerated[GetParam()];
  std::string image = t.image();
  t.apply(&image);
  TempDir dir;
  const std::string file = dir.File("tolerated.cfb");
  WriteFile(file, image);
  std::string ours;
  ASSERT_HR_OK(DumpFile(file, &ours));
  int status = -1;
  std::string theirs = RunTool(OlefileArgv(file), &status);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(theirs == ours) << "olefile reads:\n" << theirs;
  theirs = RunTool(GsfArgv(file), &status);
  EXPECT_EQ(0, status);
  EXPECT_TRUE(theirs == ours) << "gsf reads:\n" << theirs;
}

INSTANTIATE_TEST_SUITE_P(Headers, ToleratedHeader,
                         ::testing::Range<size_t>(0, std::size(kTolerated)),
                         [](const auto& info) { return std::string(kTolerated[info.param].name); });

// A file whose FAT marks its own FAT sector free: that sector is still never given to new
// data, so what is written after opening the file for writing reads back intact.
TEST(CorruptFileRewrite, AFatSectorMarkedFreeIsNotReused) {
  Layout layout(SoundImage(10000));
  // Frees the FAT's entry for its own first sector. An allocator that trusted the FAT alone could
  // then hand that sector out and overwrite the table.
  layout.Put32(layout.FatOffset(layout.header().difat[0]), cfb::kFreeSect);
  auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(layout.image()));
  ComPtr<IStorage> root;
  ASSERT_HR_OK(dv::StgOpenStorageOnILockBytes(
      lb.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, root.Put()));
  const std::string data = Pattern(20000, 9);
  ASSERT_HR_OK(PutStream(root.Get(), u"new", data));
  ASSERT_HR_OK(root->Commit(STGC_DEFAULT));
  root.Reset();
  // CheckImage demands a table mark on every FAT sector, so an empty result also shows that the
  // mark was restored when the tables were written.
  EXPECT_EQ("", CheckImage(lb->bytes()));
  ASSERT_HR_OK(OpenImage(lb->bytes(), kOpenRead, &root));
  std::string back;
  ASSERT_HR_OK(GetStream(root.Get(), u"new", &back));
  EXPECT_TRUE(back == data);
  // The stream that was there before the edit must survive too, not just the new one.
  ASSERT_HR_OK(GetStream(root.Get(), u"big", &back));
  EXPECT_TRUE(back == Pattern(10000, 2));
}

// A cut that only drops bytes nothing uses (the free tail of the last table sector) may
// still read; then it must read exactly what the sound image holds.
TEST(CorruptFileTruncation, EveryCutIsRefusedOrReadsConsistently) {
  const std::string image = SoundImage(10000);
  std::string sound;
  {
    ComPtr<IStorage> root;
    ASSERT_HR_OK(OpenImage(image, kOpenTransactedRead, &root));
    std::vector<std::string> lines;
    ASSERT_HR_OK(DumpTree(root.Get(), &lines));
    for (const auto& l : lines) sound += l;
  }
  // 97 shares no factor with 512, so the cuts fall at many different offsets within sectors
  // instead of only on their boundaries. The first cut leaves an empty image.
  for (size_t cut = 0; cut < image.size(); cut += 97) {
    ComPtr<IStorage> root;
    HRESULT hr = OpenImage(image.substr(0, cut), kOpenTransactedRead, &root);
    std::vector<std::string> lines;
    if (SUCCEEDED(hr)) hr = DumpTree(root.Get(), &lines);
    // A refusal is always acceptable, whether on opening or while reading. Only a cut that reads
    // to the end is compared.
    if (FAILED(hr)) continue;
    std::string text;
    for (const auto& l : lines) text += l;
    EXPECT_EQ(sound, text) << cut;
  }
}

TEST(CorruptFileFlips, RandomByteFlipsNeverCrash) {
  const std::string image = SoundImage(10000);
  uint32_t x = 1;
  for (int round = 0; round < 2000; ++round) {
    std::string copy = image;
    for (int k = 0; k < 4; ++k) {
      // A generator with a fixed start, so every run makes the same flips and a crash can be
      // repeated.
      x = x * 1103515245u + 12345u;
      // For images of 4096 bytes or more, flips stay within the first 4096 + size % 2048 bytes. A
      // 13312-byte image is thus hit only in its first 5120 bytes, which include the header.
      size_t at = (x >> 8) % (copy.size() < 4096 ? copy.size() : 4096 + copy.size() % 2048);
      if (at >= copy.size()) at %= copy.size();
      copy[at] = static_cast<char>(copy[at] ^ (1 << (x % 8)));
    }
    // The result is ignored because a flip inside stream data leaves a file that still reads
    // normally.
    OpenAndWalk(copy);  // any result, but no crash, hang or sanitizer report
  }
}

}  // namespace
}  // namespace dvtest
