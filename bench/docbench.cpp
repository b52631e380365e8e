// docbench [--mib N] [--dir FOLDER]: the main job of a host, end to end through the
// exports, on N MiB (256) of random content, beside OpenSSL doing the same file-to-file
// cipher work in the same run:
//   protect    create a document from a file, register it with the built-in test
//              responder, export its container to a file;
//   open       open the container file, exchange its ticket, export the plain document
//              to a file;
//   reference  the same bytes read from a file, enciphered (protect) or deciphered (open)
//              with AES-128-CBC through EVP in 64 KiB pieces and written to a file.
// Each operation runs in a child process, so that its peak resident memory (ru_maxrss
// through wait4) is its own. After one warm-up round, three rounds are measured and every
// round trip is checked byte for byte. Before each operation its output is removed and the
// file system is synced, untimed, so that each pays for its own writing only. One line per
// operation:
//   protect|open <TAB> N <TAB> MB/s <TAB> reference MB/s <TAB> ratio <TAB> peak MiB <TAB> peak/N
// MB = 2^20 bytes; rates are the median of the rounds and ratio is ours over the
// reference; the peak is the largest of the rounds. Files go to FOLDER ($TMPDIR or /tmp),
// in a folder of their own that is removed at the end.
// clang-format off
// The library's header comes first: <fcntl.h> defines a LOCK_WRITE macro of its own.
#include "dvsecdoc/dvsecdoc.h"
// clang-format on

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kPiece = 64 * 1024;  // the reference's read and write size
constexpr int kRounds = 3;

using Clock = std::chrono::steady_clock;

struct Paths {
  std::string folder, content, container, plain, reference, reference_plain;
};

// What one child process reports: its time and its peak resident memory.
struct Measure {
  double seconds = -1;
  double peak_mib = 0;
};

std::u16string Utf16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// The folder of the library file (its templates/ and cfgs/ sit there).
std::string LibraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&DVSetConfig), &info) || !info.dli_fname) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on error.
ssize_t ReadFull(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, data + done, size - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

struct Fd {
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

// N MiB of pseudo-random bytes (xorshift64*), written 1 MiB at a time.
bool WriteRandomFile(const std::string& path, size_t mib) {
  Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.fd < 0) return false;
  std::vector<uint64_t> piece(kMiB / sizeof(uint64_t));
  uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(getpid());
  for (size_t i = 0; i < mib; ++i) {
    for (uint64_t& word : piece) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      word = state * 0x2545F4914F6CDD1Dull;
    }
    if (!WriteAll(out.fd, reinterpret_cast<const uint8_t*>(piece.data()), kMiB)) return false;
  }
  return true;
}

bool SameFiles(const std::string& a, const std::string& b) {
  Fd fa(open(a.c_str(), O_RDONLY | O_CLOEXEC));
  Fd fb(open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (fa.fd < 0 || fb.fd < 0) return false;
  std::vector<uint8_t> pa(kMiB), pb(kMiB);
  for (;;) {
    const ssize_t na = ReadFull(fa.fd, pa.data(), kMiB);
    const ssize_t nb = ReadFull(fb.fd, pb.data(), kMiB);
    if (na < 0 || na != nb || std::memcmp(pa.data(), pb.data(), static_cast<size_t>(na)) != 0) {
      return false;
    }
    if (na == 0) return true;
  }
}

// One file enciphered or deciphered into another with AES-128-CBC, 64 KiB at a time.
bool EvpFileToFile(bool encrypt, const std::string& from, const std::string& to) {
  static const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const uint8_t kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (in.fd < 0 || out.fd < 0 || !ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, kKey, kIv, encrypt ? 1 : 0) != 1) {
    return false;
  }
  std::vector<uint8_t> input(kPiece), output(kPiece + 16);
  for (;;) {
    const ssize_t n = ReadFull(in.fd, input.data(), kPiece);
    if (n < 0) return false;
    if (n == 0) break;
    int produced = 0;
    const int length = static_cast<int>(n);
    if (EVP_CipherUpdate(ctx.get(), output.data(), &produced, input.data(), length) != 1 ||
        !WriteAll(out.fd, output.data(), static_cast<size_t>(produced))) {
      return false;
    }
  }
  int produced = 0;
  return EVP_CipherFinal_ex(ctx.get(), output.data(), &produced) == 1 &&
         WriteAll(out.fd, output.data(), static_cast<size_t>(produced));
}

// create, register, export the container, close.
bool Protect(void* connection, const Paths& paths) {
  void* document = nullptr;
  if (DVCreateDocumentOfFile(Utf16(paths.content).c_str(), &document) != 0) return false;
  const bool ok = DVRegOnlineSecurityDocument(connection, document, u"content.doc") == 0 &&
                  DVExportDocumentToFile(document, Utf16(paths.container).c_str()) == 0;
  return DVCloseDocument(document) == 0 && ok;
}

// open the container, exchange, export the plain document, close.
bool Open(void* connection, const Paths& paths) {
  void* document = nullptr;
  if (DVOpenDocumentOfFile(Utf16(paths.container).c_str(), &document) != 0) return false;
  const bool ok =
      DVExchange(connection, document) == 0 &&
      DVExportPlainDocumentToFile(connection, document, Utf16(paths.plain).c_str()) == 0;
  return DVCloseDocument(document) == 0 && ok;
}

// Runs `work` in a child process; its time comes back through a pipe, its peak memory
// through wait4.
Measure InChild(const std::function<bool()>& work) {
  Measure measure;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return measure;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    const auto start = Clock::now();
    const bool ok = work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool sent =
        WriteAll(pipe_fds[1], reinterpret_cast<const uint8_t*>(&seconds), sizeof(seconds));
    _exit(ok && sent ? 0 : 1);
  }
  close(pipe_fds[1]);
  double seconds = -1;
  const bool got = pid > 0 && ReadFull(pipe_fds[0], reinterpret_cast<uint8_t*>(&seconds),
                                       sizeof(seconds)) == sizeof(seconds);
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && got && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    measure.seconds = seconds;
    measure.peak_mib = usage.ru_maxrss / 1024.0;  // KiB on Linux
  }
  return measure;
}

struct Samples {
  std::vector<double> ours, reference;
  double peak_mib = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintLine(const char* name, size_t mib, const Samples& samples) {
  const double ours = mib / Median(samples.ours);
  const double reference = mib / Median(samples.reference);
  std::printf("%s\t%zu\t%.1f\t%.1f\t%.3f\t%.1f\t%.3f\n", name, mib, ours, reference,
              ours / reference, samples.peak_mib, samples.peak_mib / mib);
}

// Gives the next operation a file system of its own: the output it is about to write is
// removed (so no operation pays for dropping the last round's file) and everything written so
// far goes to the disk (so no operation waits behind the writing that an earlier one left to
// the system; the reference flushes nothing of its own). Neither is timed.
void Settle(const std::string& output) {
  unlink(output.c_str());
  sync();
}

// One round: protect, its reference, open, its reference, and both round trips checked.
// Records the figures when `keep` is set.
bool Round(void* connection, const Paths& paths, bool keep, Samples* protect, Samples* open) {
  Settle(paths.container);
  const Measure p = InChild([&] { return Protect(connection, paths); });
  Settle(paths.reference);
  const Measure pr = InChild([&] { return EvpFileToFile(true, paths.content, paths.reference); });
  Settle(paths.plain);
  const Measure o = InChild([&] { return Open(connection, paths); });
  Settle(paths.reference_plain);
  const Measure orf =
      InChild([&] { return EvpFileToFile(false, paths.reference, paths.reference_plain); });
  for (const Measure& m : {p, pr, o, orf}) {
    if (m.seconds < 0) return false;
  }
  if (!SameFiles(paths.content, paths.plain) || !SameFiles(paths.content, paths.reference_plain)) {
    std::fprintf(stderr, "docbench: a round trip changed the content\n");
    return false;
  }
  if (keep) {
    protect->ours.push_back(p.seconds);
    protect->reference.push_back(pr.seconds);
    protect->peak_mib = std::max(protect->peak_mib, p.peak_mib);
    open->ours.push_back(o.seconds);
    open->reference.push_back(orf.seconds);
    open->peak_mib = std::max(open->peak_mib, o.peak_mib);
  }
  return true;
}

bool ParseArguments(int argc, char** argv, size_t* mib, std::string* dir) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mib" && i + 1 < argc) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (value <= 0) return false;
      *mib = static_cast<size_t>(value);
    } else if (arg == "--dir" && i + 1 < argc) {
      *dir = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

// The library set up as the sample host does: the test responder, AES, the templates beside
// the library, a connection to a local address that need not answer.
bool SetUp(void** connection) {
  return DVSetConfig(u"{\"unit_test_flag\":true,\"crypt_type\":0}") == 0 &&
         DVSetTemplateDiretory(Utf16(LibraryFolder()).c_str()) == 0 &&
         DVCreateOnlineServerConnection(u"http://127.0.0.1:1", nullptr, nullptr, nullptr, 0,
                                        connection) == 0;
}

void RemoveFiles(const Paths& paths) {
  for (const std::string* file :
       {&paths.content, &paths.container, &paths.plain, &paths.reference, &paths.reference_plain}) {
    unlink(file->c_str());
  }
  rmdir(paths.folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = 256;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (!ParseArguments(argc, argv, &mib, &dir)) {
    std::fprintf(stderr, "usage: %s [--mib N] [--dir FOLDER]\n", argv[0]);
    return 2;
  }
  std::string folder = dir + "/docbench-XXXXXX";
  if (!mkdtemp(&folder[0])) {
    std::fprintf(stderr, "docbench: cannot make a folder in %s\n", dir.c_str());
    return 1;
  }
  const Paths paths{folder,
                    folder + "/content.doc",
                    folder + "/content.protected",
                    folder + "/content.opened",
                    folder + "/content.aes",
                    folder + "/content.aes.opened"};
  void* connection = nullptr;
  Samples protect_samples, open_samples;
  bool ok = WriteRandomFile(paths.content, mib) && SetUp(&connection);
  for (int round = 0; ok && round <= kRounds; ++round) {  // round 0 warms up
    ok = Round(connection, paths, round > 0, &protect_samples, &open_samples);
  }
  if (connection) DVReleaseDVServerConnectHandle(connection);
  RemoveFiles(paths);
  if (!ok) {
    std::fprintf(stderr, "docbench: an operation failed\n");
    return 1;
  }
  PrintLine("protect", mib, protect_samples);
  PrintLine("open", mib, open_samples);
  return 0;
}
