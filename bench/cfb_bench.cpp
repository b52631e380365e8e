// cfbbench [MiB] [FOLDER]: writes a stream of MiB (256) mebibytes into a new compound file
// in FOLDER ($TMPDIR or /tmp) through IStream in 1 MiB pieces, reads it back the same way,
// and runs `gsf cat` on the same file (reads: best of three). Each phase runs in a child process so
// that its peak resident memory (getrusage maxrss through wait4) is its own.
// clang-format off
// The storage headers come first: <fcntl.h> defines a LOCK_WRITE macro of its own.
#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"
// clang-format on

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr ULONG kPiece = 1 << 20;
constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kOpenFile = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr DWORD kOpenChild = STGM_READ | STGM_SHARE_EXCLUSIVE;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Fill(std::vector<unsigned char>* piece, uint64_t index) {
  for (size_t i = 0; i < piece->size(); i += 8) {
    uint64_t v = (index << 32) ^ (i * 0x9E3779B97F4A7C15ull);
    std::memcpy(piece->data() + i, &v, 8);
  }
}

int WriteFile(const std::string& path, uint64_t mib) {
  dv::ComPtr<IStorage> root;
  dv::ComPtr<IStream> stream;
  if (FAILED(dv::StgCreateDocfile(Wide(path).c_str(), kCreate, 0, root.Put())) ||
      FAILED(root->CreateStream(u"Content", kCreate, 0, 0, stream.Put()))) {
    return 1;
  }
  std::vector<unsigned char> piece(kPiece);
  for (uint64_t i = 0; i < mib; ++i) {
    Fill(&piece, i);
    ULONG written = 0;
    if (FAILED(stream->Write(piece.data(), kPiece, &written)) || written != kPiece) return 1;
  }
  stream.Reset();
  return FAILED(root->Commit(STGC_DEFAULT)) ? 1 : 0;
}

int ReadFile(const std::string& path, uint64_t mib) {
  dv::ComPtr<IStorage> root;
  dv::ComPtr<IStream> stream;
  if (FAILED(dv::StgOpenStorage(Wide(path).c_str(), nullptr, kOpenFile, nullptr, 0, root.Put())) ||
      FAILED(root->OpenStream(u"Content", nullptr, kOpenChild, 0, stream.Put()))) {
    return 1;
  }
  std::vector<unsigned char> piece(kPiece), expected(kPiece);
  for (uint64_t i = 0;; ++i) {
    ULONG got = 0;
    if (FAILED(stream->Read(piece.data(), kPiece, &got))) return 1;
    if (got == 0) return i == mib ? 0 : 1;
    Fill(&expected, i);
    if (got != kPiece || std::memcmp(piece.data(), expected.data(), kPiece) != 0) return 1;
  }
}

struct Result {
  double seconds = 0;
  long maxrss_kib = 0;
  int status = -1;
};

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs argv as a child with standard output on /dev/null.
Result Measure(const std::vector<std::string>& argv) {
  Result r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  double start = Now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = Now() - start;
  r.maxrss_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

void Print(const char* what, const Result& r, uint64_t mib) {
  if (r.status != 0) {
    std::printf("%-14s failed (status %d)\n", what, r.status);
    return;
  }
  std::printf("%-14s %8.1f MiB/s  %7.3f s  peak RSS %6.1f MiB\n", what, mib / r.seconds, r.seconds,
              r.maxrss_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
    uint64_t mib = std::strtoull(argv[4], nullptr, 10);
    return std::strcmp(argv[2], "write") == 0 ? WriteFile(argv[3], mib) : ReadFile(argv[3], mib);
  }
  uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
  std::string file = folder + "/cfbbench-" + std::to_string(getpid()) + ".cfb";
  std::string self = "/proc/self/exe";
  char resolved[4096];
  ssize_t n = readlink(self.c_str(), resolved, sizeof(resolved) - 1);
  if (n > 0) self.assign(resolved, n);
  std::string size = std::to_string(mib);

  std::printf("cfbbench: one %llu MiB stream, 1 MiB pieces, file %s\n",
              static_cast<unsigned long long>(mib), file.c_str());
  Result w = Measure({self, "--child", "write", file, size});
  Print("engine write", w, mib);
  // Reads are timed best of three, alternating, so both see the same page cache.
  Result r, g;
  for (int round = 0; round < 3; ++round) {
    Result ri = Measure({self, "--child", "read", file, size});
    Result gi = Measure({"gsf", "cat", file, "Content"});
    if (round == 0 || ri.status != 0 || ri.seconds < r.seconds) r = ri;
    if (round == 0 || gi.status != 0 || gi.seconds < g.seconds) g = gi;
  }
  Print("engine read", r, mib);
  Print("gsf cat", g, mib);
  if (r.status == 0 && g.status == 0) {
    std::printf("read speed vs gsf: %.2fx; engine peak RSS %s 32 MiB\n", g.seconds / r.seconds,
                r.maxrss_kib < 32 * 1024 && w.maxrss_kib < 32 * 1024 ? "under" : "NOT under");
  }
  unlink(file.c_str());
  return w.status == 0 && r.status == 0 ? 0 : 1;
}
