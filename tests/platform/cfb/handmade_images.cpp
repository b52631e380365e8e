#include "handmade_images.h"

#include <cstdint>

#include "platform/cfb/format.h"

namespace dvtest {

namespace cfb = dv::cfb;

namespace {

constexpr uint32_t kSector = 4096;

void PutEntry(std::string* image, uint32_t dir_sector, uint32_t id, cfb::DirEntry e) {
  cfb::SerializeDirEntry(
      e, reinterpret_cast<uint8_t*>(&(*image)[(dir_sector + 1) * kSector + id * 128]));
}

}  // namespace

std::string Version4Image(const std::string& big, const std::string& small) {
  std::string image(7 * kSector, '\0');
  cfb::Header h;
  h.major_version = 4;
  h.sector_shift = 12;
  h.dir_sector_count = 1;
  h.fat_sector_count = 1;
  h.first_dir_sector = 1;
  h.first_minifat_sector = 4;
  h.minifat_sector_count = 1;
  for (auto& d : h.difat) d = cfb::kFreeSect;
  h.difat[0] = 0;
  cfb::SerializeHeader(h, reinterpret_cast<uint8_t*>(&image[0]));
  auto put32 = [&image](size_t at, uint32_t v) {
    cfb::Put32(reinterpret_cast<uint8_t*>(&image[at]), v);
  };
  for (uint32_t i = 0; i < 1024; ++i) put32(kSector + 4 * i, cfb::kFreeSect);
  const uint32_t fat[] = {cfb::kFatSect,    cfb::kEndOfChain, 3,
                          cfb::kEndOfChain, cfb::kEndOfChain, cfb::kEndOfChain};
  for (uint32_t i = 0; i < 6; ++i) put32(kSector + 4 * i, fat[i]);
  for (uint32_t i = 0; i < 1024; ++i) put32(5 * kSector + 4 * i, cfb::kFreeSect);
  put32(5 * kSector, 1);
  put32(5 * kSector + 4, cfb::kEndOfChain);
  cfb::DirEntry root;
  root.name = u"Root Entry";
  root.type = cfb::kTypeRoot;
  root.child = 1;
  root.start = 5;
  root.size = 128;
  PutEntry(&image, 1, 0, root);
  cfb::DirEntry b;
  b.name = u"big";
  b.type = cfb::kTypeStream;
  b.right = 2;
  b.start = 2;
  b.size = big.size();
  PutEntry(&image, 1, 1, b);
  cfb::DirEntry s;
  s.name = u"small";
  s.type = cfb::kTypeStream;
  s.color = cfb::kRed;
  s.start = 0;
  s.size = small.size();
  PutEntry(&image, 1, 2, s);
  for (uint32_t id = 3; id < 32; ++id) PutEntry(&image, 1, id, cfb::DirEntry());
  image.replace(3 * kSector, big.size(), big);
  image.replace(6 * kSector, small.size(), small);
  return image;
}

std::string SmallDifatImage(const std::string& big) {
  constexpr uint32_t kFatSectors = 110;
  std::string image(123 * 512, '\0');
  auto put32 = [&image](size_t at, uint32_t v) {
    cfb::Put32(reinterpret_cast<uint8_t*>(&image[at]), v);
  };
  auto sector = [](uint32_t id) { return (size_t{id} + 1) * 512; };
  cfb::Header h;
  h.fat_sector_count = kFatSectors;
  h.first_dir_sector = 111;
  h.first_difat_sector = 110;
  h.difat_sector_count = 1;
  for (uint32_t i = 0; i < 109; ++i) h.difat[i] = i;
  cfb::SerializeHeader(h, reinterpret_cast<uint8_t*>(&image[0]));
  for (uint32_t id = 0; id < kFatSectors * 128; ++id) {
    uint32_t next = cfb::kFreeSect;
    if (id < kFatSectors) next = cfb::kFatSect;
    if (id == 110) next = cfb::kDifSect;
    if (id == 111 || id == 121) next = cfb::kEndOfChain;
    if (id >= 112 && id < 121) next = id + 1;
    put32(sector(id / 128) + 4 * (id % 128), next);
  }
  for (uint32_t i = 0; i < 128; ++i) put32(sector(110) + 4 * i, cfb::kFreeSect);
  put32(sector(110), 109);
  put32(sector(110) + 508, cfb::kEndOfChain);
  cfb::DirEntry root;
  root.name = u"Root Entry";
  root.type = cfb::kTypeRoot;
  root.child = 1;
  cfb::DirEntry b;
  b.name = u"big";
  b.type = cfb::kTypeStream;
  b.start = 112;
  b.size = big.size();
  cfb::SerializeDirEntry(root, reinterpret_cast<uint8_t*>(&image[sector(111)]));
  cfb::SerializeDirEntry(b, reinterpret_cast<uint8_t*>(&image[sector(111) + 128]));
  for (uint32_t i = 2; i < 4; ++i) {
    cfb::SerializeDirEntry(cfb::DirEntry(),
                           reinterpret_cast<uint8_t*>(&image[sector(111) + 128 * i]));
  }
  image.replace(sector(112), big.size(), big);
  return image;
}

}  // namespace dvtest
