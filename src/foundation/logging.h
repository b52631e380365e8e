// The process-wide log: function tracing, error codes and messages. Every function here is
// safe to call from any thread: each line reaches the output whole, in one write under the
// log's lock, and each armed tracer takes a sequence number of its own.
#ifndef DVSECDOC_FOUNDATION_LOGGING_H_
#define DVSECDOC_FOUNDATION_LOGGING_H_

#include <cstdint>
#include <cstdio>
#include <string>

// Bits of SDKConfig::logger_level.
enum LogLevel : int32_t {
  kLogError = 1,
  kLogWarning = 2,
  kLogNormal = 4,
  kLogDebug = 8,
  kLogFunc = 16,
};

// Traces one function: with the "func" bit set, writes "Enter func successful!" when built
// and "Leave func successful!" when destroyed, both under the sequence number it took.
// `name` must be static text ("Class::Method"). Costs one bit test when tracing is off.
class FuncTracer {
 public:
  FuncTracer(const char* name, int32_t line);
  ~FuncTracer();
  FuncTracer(const FuncTracer&) = delete;
  FuncTracer& operator=(const FuncTracer&) = delete;

 private:
  const char* name_;  // null when not armed
  int32_t line_;
  int64_t sequence_;
};

// Writes "Error Code: <code>" at level "error" when code != 0 and the error bit is set.
// Returns `code` unchanged, so callers write `return LogErrorCode("F", __LINE__, 2);`.
int32_t LogErrorCode(const char* name, int32_t line, int32_t code);

// Writes `text` as given (never used as a format) when `level` shares a bit with the
// configured mask. A null text writes an empty line.
void LogMessage(int32_t level, const char* name, int32_t line, const char* text);
void LogMessage(int32_t level, const char* name, int32_t line, const std::string& text);

// "[YYYY/MM/DD hh:mm:ss][level][sequence][name][line]: " from the local time, cut at 255
// characters. A level that is not exactly one bit of LogLevel prints "UNKNOWN".
std::string FormatLogPrefix(int32_t level, int64_t sequence, const char* name, int32_t line);

// The output to write to: the current one, or, with `reopen` or when there is none yet,
// the file named by logger_file (standard output for an empty name, or after writing
// "Can't open file: <path>" to standard output when it cannot be opened).
// The returned file stays owned by the log.
FILE* GetLogStream(bool reopen);

// The current value of the log sequence.
int64_t CurrentLogSequence();

#endif  // DVSECDOC_FOUNDATION_LOGGING_H_
