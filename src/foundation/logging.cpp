#include "foundation/logging.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <type_traits>

#include "foundation/config.h"
#include "foundation/conversions.h"

namespace {

constexpr size_t kPrefixBuffer = 256;

// Guards g_output and every write to it, so lines from several threads never mix. Trivially
// destructible, so still usable by lines written while the process exits.
std::mutex g_output_lock;
static_assert(std::is_trivially_destructible_v<std::mutex>);

// The log output, guarded by g_output_lock. Constant-initialised, so it is usable before
// and during static initialisation of other objects; its destructor closes the file at
// unload and sends any later line to standard output.
struct LogOutput {
  FILE* file = nullptr;     // the log file, when one is open
  FILE* current = nullptr;  // where lines go now: `file` or stdout; null before the first line

  ~LogOutput() {
    std::lock_guard<std::mutex> hold(g_output_lock);
    if (file) std::fclose(file);
    file = nullptr;
    current = stdout;
  }
};

LogOutput g_output;
std::atomic<int64_t> g_sequence{0};

// Matches one exact level, although levels are tested as bits elsewhere: a value combining several
// bits is printed as "UNKNOWN".
const char* LevelName(int32_t level) {
  switch (level) {
    case kLogError:
      return "error";
    case kLogWarning:
      return "warning";
    case kLogNormal:
      return "normal";
    case kLogDebug:
      return "debug";
    case kLogFunc:
      return "func";
    default:
      return "UNKNOWN";
  }
}

// The current output, opened when there is none yet or with `reopen`.
// Requires: g_output_lock held.
FILE* CurrentOutput(bool reopen) {
  if (g_output.current && !reopen) return g_output.current;
  const std::string path = WideToAnsi(Utf8ToWide(GetSDKConfig().logger_file));
  if (path.empty()) {
    g_output.current = stdout;
    return g_output.current;
  }
  if (g_output.file) {
    std::fclose(g_output.file);
    g_output.file = nullptr;
  }
  // Append, close-on-exec; other processes may read and write the file meanwhile.
  g_output.file = std::fopen(path.c_str(), "ae");
  if (g_output.file) {
    g_output.current = g_output.file;
  } else {
    g_output.current = stdout;
    std::fputs("Can't open file: ", stdout);
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return g_output.current;
}

// Hands the whole line to the system in one write, so that it stays whole also beside the
// lines of other processes appending to the same file. Requires: g_output_lock held.
void WriteWhole(FILE* out, const std::string& bytes) {
  std::fflush(out);  // whatever else went through the stream comes first
  const int fd = fileno(out);
  if (fd < 0) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // write errors are ignored
    done += static_cast<size_t>(n);
  }
}

void WriteLine(int32_t level, int64_t sequence, const char* name, int32_t line,
               const char* text, size_t text_size) {
  try {
    std::string bytes = FormatLogPrefix(level, sequence, name, line);
    bytes.append(text, text_size);
    bytes.push_back('\n');
    std::lock_guard<std::mutex> hold(g_output_lock);
    WriteWhole(CurrentOutput(false), bytes);
  } catch (const std::exception&) {
    // Out of memory for the line or the log file's name: the line is dropped.
  }
}

bool FuncBitSet() { return (GetSDKConfig().logger_level & kLogFunc) != 0; }

}  // namespace

std::string FormatLogPrefix(int32_t level, int64_t sequence, const char* name, int32_t line) {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char buffer[kPrefixBuffer] = {};
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  int written = std::snprintf(buffer, sizeof(buffer), "[%04d/%02d/%02d %02d:%02d:%02d][%s][%lld][%s][%d]: ",
                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec, LevelName(level),
                              static_cast<long long>(sequence), name ? name : "", line);
  if (written < 0) return std::string();
  // snprintf returns the length the full text would have had. A prefix of 300 characters is thus
  // cut to the 255 that fit beside the terminator, losing its end, and the minimum prevents
  // reading past the buffer.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(written), kPrefixBuffer - 1));
}

FILE* GetLogStream(bool reopen) {
  try {
    std::lock_guard<std::mutex> hold(g_output_lock);
    return CurrentOutput(reopen);
  } catch (const std::exception&) {
    return stdout;  // out of memory for the file's name
  }
}

int64_t CurrentLogSequence() { return g_sequence.load(); }

FuncTracer::FuncTracer(const char* name, int32_t line) : name_(nullptr), line_(line), sequence_(0) {
  if (!FuncBitSet()) return;
  name_ = name;
  sequence_ = g_sequence.fetch_add(1);
  static const char kEnter[] = "Enter func successful!";
  WriteLine(kLogFunc, sequence_, name_, line_, kEnter, sizeof(kEnter) - 1);
}

FuncTracer::~FuncTracer() {
  // The bit is tested again, so switching tracing off inside the function suppresses the leave
  // line.
  if (!name_ || !FuncBitSet()) return;
  static const char kLeave[] = "Leave func successful!";
  WriteLine(kLogFunc, sequence_, name_, line_, kLeave, sizeof(kLeave) - 1);
}

int32_t LogErrorCode(const char* name, int32_t line, int32_t code) {
  if (code != 0 && (GetSDKConfig().logger_level & kLogError)) {
    char text[32];
    int n = std::snprintf(text, sizeof(text), "Error Code: %d", code);
    WriteLine(kLogError, g_sequence.load(), name, line, text, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return code;
}

void LogMessage(int32_t level, const char* name, int32_t line, const char* text) {
  if ((level & GetSDKConfig().logger_level) == 0) return;
  WriteLine(level, g_sequence.load(), name, line, text ? text : "", text ? std::strlen(text) : 0);
}

void LogMessage(int32_t level, const char* name, int32_t line, const std::string& text) {
  if ((level & GetSDKConfig().logger_level) == 0) return;
  WriteLine(level, g_sequence.load(), name, line, text.data(), text.size());
}
