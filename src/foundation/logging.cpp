/*
 * Writes log lines with a time, level, sequence number and source position to the configured file
 * or to standard output. Callers' messages are first filtered by the level bits in the
 * configuration, then WriteLine fetches the output, builds the prefix and flushes the finished
 * line. The output is opened on the first line and kept until a reopen is asked for. Function
 * tracers advance a shared sequence number, and other messages carry its current value without
 * changing it.
 */
#include "foundation/logging.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "foundation/config.h"
#include "foundation/conversions.h"

namespace {

constexpr size_t kPrefixBuffer = 256;

// The log output. Constant-initialised, so it is usable before and during static
// initialisation of other objects; its destructor closes the file at unload and sends any
// later line to standard output.
struct LogOutput {
  FILE* file = nullptr;     // the log file, when one is open
  FILE* current = nullptr;  // where lines go now: `file` or stdout; null before the first line

  ~LogOutput() {
    if (file) std::fclose(file);
    file = nullptr;
    // Set to stdout rather than null, because null would make the next line open the file again.
    current = stdout;
  }
};

LogOutput g_output;
// The number the next traced function will get; only FuncTracer advances it.
int64_t g_sequence = 0;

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

void WriteLine(int32_t level, int64_t sequence, const char* name, int32_t line,
               const char* text, size_t text_size) {
  FILE* out = GetLogStream(false);
  const std::string prefix = FormatLogPrefix(level, sequence, name, line);
  std::fwrite(prefix.data(), 1, prefix.size(), out);
  // The text is written by length, so it is not cut by the prefix buffer and may contain zero
  // bytes.
  if (text_size) std::fwrite(text, 1, text_size, out);
  std::fputc('\n', out);
  // Flushing each line hands it to the system at once, so it is not lost in the buffer if the
  // process then crashes.
  std::fflush(out);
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
  // The configured path is looked at only on the first call or on a reopen, so a changed
  // logger_file has no effect until then.
  if (g_output.current && !reopen) return g_output.current;
  const std::string path = WideToAnsi(Utf8ToWide(GetSDKConfig().logger_file));
  if (path.empty()) {
    g_output.current = stdout;
    return g_output.current;
  }
  if (g_output.file) {
    std::fclose(g_output.file);
    // Cleared right after closing, so that the destructor cannot close the same file twice if the
    // open below fails.
    g_output.file = nullptr;
  }
  // Append, close-on-exec; other processes may read and write the file meanwhile.
  g_output.file = std::fopen(path.c_str(), "ae");
  if (g_output.file) {
    g_output.current = g_output.file;
  } else {
    // Standard output stays the choice for later lines too; the file is not tried again until a
    // reopen.
    g_output.current = stdout;
    std::fputs("Can't open file: ", stdout);
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  return g_output.current;
}

int64_t CurrentLogSequence() { return g_sequence; }

FuncTracer::FuncTracer(const char* name, int32_t line) : name_(nullptr), line_(line), sequence_(0) {
  // With tracing off, name_ stays null and no number is used up. The destructor then writes no
  // leave line, even if tracing is switched on in between.
  if (!FuncBitSet()) return;
  name_ = name;
  // The tracer keeps its number for the leave line. If an outer function gets 0 and an inner one
  // 1, messages inside the inner one carry 2, and the leave lines show 1, then 0.
  sequence_ = g_sequence++;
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
    WriteLine(kLogError, g_sequence, name, line, text, n > 0 ? static_cast<size_t>(n) : 0);
  }
  // The code comes back unchanged, logged or not, so a call can be placed directly in a return
  // statement. A code of 0 is not logged.
  return code;
}

void LogMessage(int32_t level, const char* name, int32_t line, const char* text) {
  if ((level & GetSDKConfig().logger_level) == 0) return;
  // A null text still produces a line, made of the prefix alone.
  WriteLine(level, g_sequence, name, line, text ? text : "", text ? std::strlen(text) : 0);
}

void LogMessage(int32_t level, const char* name, int32_t line, const std::string& text) {
  if ((level & GetSDKConfig().logger_level) == 0) return;
  WriteLine(level, g_sequence, name, line, text.data(), text.size());
}
