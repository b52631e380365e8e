#include "cfb_test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "platform/cfb/format.h"
#include "platform/cfb/storage_api.h"
#include "test_support.h"

namespace dvtest {

using dv::ComPtr;
namespace cfb = dv::cfb;

std::string Pattern(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  // The xorshift steps below map zero to zero, so the added constant keeps seed 0 from giving only
  // zero bytes. Equal seeds give equal sequences, so a shorter pattern is a prefix of a longer
  // one.
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

HRESULT PutStream(IStorage* parent, const std::u16string& name, const std::string& data) {
  ComPtr<IStream> stream;
  HRESULT hr = parent->CreateStream(name.c_str(), kCreateRW, 0, 0, stream.Put());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
  if (FAILED(hr)) return hr;
  // A write that reports success but stores fewer bytes still counts as a failure.
  return written == data.size() ? S_OK : E_FAIL;
}

HRESULT GetStream(IStorage* parent, const std::u16string& name, std::string* data) {
  ComPtr<IStream> stream;
  HRESULT hr = parent->OpenStream(name.c_str(), nullptr, kOpenRead, 0, stream.Put());
  if (FAILED(hr)) return hr;
  data->clear();
  char buffer[65536];
  for (;;) {
    ULONG got = 0;
    hr = stream->Read(buffer, sizeof(buffer), &got);
    if (FAILED(hr)) return hr;
    // A successful read of zero bytes marks the end of the stream. A short but non-empty read just
    // continues the loop.
    if (got == 0) return S_OK;
    data->append(buffer, got);
  }
}

ComPtr<IStorage> NewMemoryStorage(ComPtr<MemoryLockBytes>* lb) {
  *lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes());
  // The caller's lock bytes are already set at this point, so on failure *lb is filled in while
  // the returned storage is null.
  ComPtr<IStorage> root;
  if (FAILED(dv::StgCreateDocfileOnILockBytes(lb->Get(), kCreateRW, 0, root.Put()))) return {};
  return root;
}

HRESULT OpenImage(const std::string& image, DWORD mode, ComPtr<IStorage>* root) {
  auto lb = ComPtr<MemoryLockBytes>::Attach(new MemoryLockBytes(image));
  return dv::StgOpenStorageOnILockBytes(lb.Get(), nullptr, mode, nullptr, 0, root->Put());
}

namespace {

// Holds a reference to the image, not a copy, so the string passed in must outlive this object.
struct Image {
  explicit Image(const std::string& b) : bytes(b) {}
  const std::string& bytes;
  uint32_t sectors = 0;
  std::vector<uint32_t> fat;
  std::vector<int> owner;  // -1 free, -2 table sector, else chain id
  int next_owner = 0;
  std::string error;

  // The header takes the first 512 bytes, so sector 0 starts at 512 and sector 2 at 1536. The id
  // is widened before multiplying so that large ids do not wrap. The caller must check the range.
  const uint8_t* Sector(uint32_t id) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + (uint64_t{id} + 1) * 512;
  }
  // Keeps only the first message, since later ones are often consequences of it.
  bool Fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  // Marks the chain from `start`; returns its sectors.
  std::vector<uint32_t> Walk(uint32_t start, const std::string& what) {
    std::vector<uint32_t> chain;
    int id = next_owner++;
    // Needs the FAT loaded and covering all sectors. Claiming a sector before following its link
    // is what ends a loop: for 3 -> 4 -> 3, the second visit to 3 finds it owned. A failure is
    // only recorded in error and the part walked so far is returned, so the caller must look at
    // error as well.
    for (uint32_t s = start; s != cfb::kEndOfChain;) {
      if (s >= sectors) {
        Fail(what + ": sector out of range");
        break;
      }
      if (owner[s] != -1) {
        Fail(what + ": sector " + std::to_string(s) + " shared or looped");
        break;
      }
      owner[s] = id;
      chain.push_back(s);
      s = fat[s];
    }
    return chain;
  }
};

// Returns the black height of the subtree at `id`, or -1 when it is not a valid
// red-black search tree.
int CheckSiblings(const std::vector<cfb::DirEntry>& dir, uint32_t id, const std::u16string* lo,
                  const std::u16string* hi, std::vector<uint32_t>* members, int depth) {
  // An empty subtree has height 1, so a black node with two red leaves gets 1 from each side and
  // returns 2.
  if (id == cfb::kNoStream) return 1;
  // The depth limit ends the recursion if the links form a cycle.
  if (id >= dir.size() || depth > 64) return -1;
  const cfb::DirEntry& e = dir[id];
  // Both bounds are exclusive, so equal names among siblings fail as well as misordered ones.
  if (lo && cfb::CompareNames(*lo, e.name) >= 0) return -1;
  if (hi && cfb::CompareNames(e.name, *hi) >= 0) return -1;
  if (e.color == cfb::kRed) {
    for (uint32_t c : {e.left, e.right}) {
      // An out-of-range child is passed over here and rejected by the recursive call.
      if (c != cfb::kNoStream && c < dir.size() && dir[c].color == cfb::kRed) return -1;
    }
  }
  members->push_back(id);
  int l = CheckSiblings(dir, e.left, lo, &e.name, members, depth + 1);
  int r = CheckSiblings(dir, e.right, &e.name, hi, members, depth + 1);
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (e.color == cfb::kBlack ? 1 : 0);
}

}  // namespace

std::string CheckImage(const std::string& bytes) {
  // The smallest size accepted is the header and two sectors, enough for one FAT sector and one
  // directory sector.
  if (bytes.size() < 1536 || bytes.size() % 512 != 0) return "size not a whole number of sectors";
  Image img(bytes);
  cfb::Header h;
  if (FAILED(cfb::ParseHeader(reinterpret_cast<const uint8_t*>(bytes.data()), &h))) {
    return "bad header";
  }
  if (h.major_version != 3 || h.sector_shift != 9) return "not version 3";
  img.sectors = static_cast<uint32_t>(bytes.size() / 512 - 1);
  img.owner.assign(img.sectors, -1);
  std::vector<uint32_t> fat_sectors;
  for (uint32_t i = 0; i < h.fat_sector_count && i < 109; ++i) fat_sectors.push_back(h.difat[i]);
  uint32_t difat = h.first_difat_sector;
  // The first 109 FAT sector ids are in the header. Each DIFAT sector adds up to 127 more and
  // keeps the id of the next DIFAT sector in its last four bytes, at 508.
  for (uint32_t d = 0; d < h.difat_sector_count; ++d) {
    if (difat >= img.sectors) return "DIFAT sector out of range";
    img.owner[difat] = -2;
    const uint8_t* p = img.Sector(difat);
    for (uint32_t i = 0; i < 127 && fat_sectors.size() < h.fat_sector_count; ++i) {
      fat_sectors.push_back(cfb::Get32(p + 4 * i));
    }
    difat = cfb::Get32(p + 508);
  }
  if (difat != cfb::kEndOfChain) return "DIFAT chain does not end";
  if (fat_sectors.size() != h.fat_sector_count) return "FAT sector count mismatch";
  // Division rounded up: 110 FAT sectors need (1 + 126) / 127 = 1 DIFAT sector, and 237 need (128
  // + 126) / 127 = 2.
  uint32_t needed_difat = h.fat_sector_count > 109 ? (h.fat_sector_count - 109 + 126) / 127 : 0;
  if (h.difat_sector_count != needed_difat) return "DIFAT count is not what the FAT needs";
  for (uint32_t s : fat_sectors) {
    if (s >= img.sectors || img.owner[s] != -1) return "FAT sector out of range or reused";
    img.owner[s] = -2;
    const uint8_t* p = img.Sector(s);
    for (uint32_t i = 0; i < 128; ++i) img.fat.push_back(cfb::Get32(p + 4 * i));
  }
  // Walk indexes the FAT with any sector id below the sector count, so this has to hold before the
  // first walk.
  if (img.fat.size() < img.sectors) return "FAT does not cover the file";
  // Only table sectors are claimed so far, so the marks can be compared both ways: a table sector
  // without a mark fails, and so does a mark on any other sector.
  for (uint32_t s = 0; s < img.sectors; ++s) {
    bool table = img.owner[s] == -2;
    bool marked = img.fat[s] == cfb::kFatSect || img.fat[s] == cfb::kDifSect;
    if (table != marked) return "table sector " + std::to_string(s) + " wrongly marked";
  }
  for (size_t s = img.sectors; s < img.fat.size(); ++s) {
    if (img.fat[s] != cfb::kFreeSect) return "FAT entry past the end in use";
  }

  std::vector<uint32_t> dir_chain = img.Walk(h.first_dir_sector, "directory");
  std::vector<cfb::DirEntry> dir;
  for (uint32_t s : dir_chain) {
    // Unused entries are kept too, so that an entry's id equals its index in dir.
    for (int i = 0; i < 4; ++i) {
      cfb::DirEntry e;
      cfb::ParseDirEntry(img.Sector(s) + 128 * i, true, &e);
      dir.push_back(e);
    }
  }
  if (dir.empty() || dir[0].type != cfb::kTypeRoot) return "no root entry";
  if (dir[0].ctime != 0) return "root entry with a creation time";
  std::vector<uint32_t> minifat_chain = img.Walk(h.first_minifat_sector, "mini FAT");
  if (minifat_chain.size() != h.minifat_sector_count) return "mini FAT count mismatch";
  std::vector<uint32_t> minifat;
  for (uint32_t s : minifat_chain) {
    for (uint32_t i = 0; i < 128; ++i) minifat.push_back(cfb::Get32(img.Sector(s) + 4 * i));
  }
  // The root entry's start and size describe the mini stream, which holds the 64-byte sectors of
  // small streams.
  std::vector<uint32_t> mini_chain = img.Walk(dir[0].start, "mini stream");
  if (mini_chain.size() != (dir[0].size + 511) / 512) return "mini stream chain length";
  uint32_t mini_count = static_cast<uint32_t>(dir[0].size / 64);
  std::vector<int> mini_owner(mini_count, -1);

  // Storages are visited through an explicit stack. An entry linked from two trees is caught by
  // reached, and a link back to the root fails on its entry type.
  std::vector<uint8_t> reached(dir.size(), 0);
  std::vector<uint32_t> storages{0};
  while (!storages.empty()) {
    uint32_t sid = storages.back();
    storages.pop_back();
    std::vector<uint32_t> members;
    uint32_t top = dir[sid].child;
    if (top != cfb::kNoStream && top < dir.size() && dir[top].color != cfb::kBlack) {
      return "red root of a sibling tree";
    }
    if (CheckSiblings(dir, top, nullptr, nullptr, &members, 0) < 0) {
      return "sibling tree of entry " + std::to_string(sid) + " is not a red-black search tree";
    }
    for (uint32_t m : members) {
      if (reached[m]) return "entry reached twice";
      reached[m] = 1;
      const cfb::DirEntry& e = dir[m];
      if (e.type == cfb::kTypeStream && (e.ctime != 0 || e.mtime != 0)) {
        return "stream entry with times";
      }
      if (e.type == cfb::kTypeStorage) {
        storages.push_back(m);
      } else if (e.type != cfb::kTypeStream) {
        return "bad entry type";
      } else if (e.size >= 4096) {
        // Streams of 4096 bytes or more use whole sectors, rounded up: 4097 bytes need (4097 +
        // 511) / 512 = 9.
        auto chain = img.Walk(e.start, "stream");
        if (chain.size() != (e.size + 511) / 512) return "stream chain length";
      } else if (e.size > 0) {
        size_t n = 0;
        // Smaller streams are chained through the mini FAT. Setting the owner before following the
        // link ends loops here too. A 100-byte stream must use (100 + 63) / 64 = 2 mini sectors.
        for (uint32_t s = e.start; s != cfb::kEndOfChain; s = minifat[s]) {
          if (s >= mini_count || s >= minifat.size() || mini_owner[s] != -1) {
            return "mini chain out of range or shared";
          }
          mini_owner[s] = static_cast<int>(m);
          ++n;
        }
        if (n != (e.size + 63) / 64) return "mini chain length";
      } else if (e.start != cfb::kEndOfChain) {
        return "empty stream with a start sector";
      }
    }
  }
  for (size_t i = 1; i < dir.size(); ++i) {
    if (!reached[i] && dir[i].type != cfb::kTypeUnused) return "unreachable entry";
  }
  // Walk errors surface only here, so a broken chain may already have been reported above as a
  // wrong length.
  if (!img.error.empty()) return img.error;
  // Every legitimate chain has been claimed by now, so an unclaimed sector must be free in the
  // FAT.
  for (uint32_t s = 0; s < img.sectors; ++s) {
    if (img.owner[s] == -1 && img.fat[s] != cfb::kFreeSect) {
      return "orphan sector " + std::to_string(s);
    }
  }
  for (uint32_t m = 0; m < mini_count && m < minifat.size(); ++m) {
    if (mini_owner[m] == -1 && minifat[m] != cfb::kFreeSect) return "orphan mini sector";
  }
  return "";
}

std::string RunTool(const std::vector<std::string>& argv, int* status) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) out.append(buffer, n);
  close(fds[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string CrosscheckScript(const std::string& name) {
  return SourceDir() + "/tests/platform/cfb/crosscheck/" + name;
}

}  // namespace dvtest
