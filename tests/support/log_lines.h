// Reads back the lines of the log: "[YYYY/MM/DD hh:mm:ss][level][sequence][name][line]: text".
#ifndef DVSECDOC_TESTS_SUPPORT_LOG_LINES_H_
#define DVSECDOC_TESTS_SUPPORT_LOG_LINES_H_

#include <cstddef>
#include <string>

namespace dvtest {

struct LogLine {
  std::string level;
  long long sequence = 0;
  std::string name;
  long long source_line = 0;
  std::string text;
};

namespace log_lines_detail {

// The text between '[' at *at and the next ']', moving *at past the ']'.
inline bool Bracketed(const std::string& line, size_t* at, std::string* out) {
  if (*at >= line.size() || line[*at] != '[') return false;
  const size_t end = line.find(']', *at + 1);
  if (end == std::string::npos) return false;
  *out = line.substr(*at + 1, end - *at - 1);
  *at = end + 1;
  return true;
}

inline bool Number(const std::string& text, long long* out) {
  if (text.empty() || text.size() > 18) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

}  // namespace log_lines_detail

// Splits one line written by the log; false when it does not have that shape.
inline bool ParseLogLine(const std::string& line, LogLine* out) {
  using log_lines_detail::Bracketed;
  using log_lines_detail::Number;
  static const char kStamp[] = "dddd/dd/dd dd:dd:dd";
  size_t at = 0;
  std::string stamp, sequence, source_line;
  if (!Bracketed(line, &at, &stamp) || stamp.size() != sizeof(kStamp) - 1) return false;
  for (size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    if (kStamp[i] == 'd' ? !digit : stamp[i] != kStamp[i]) return false;
  }
  if (!Bracketed(line, &at, &out->level) || !Bracketed(line, &at, &sequence) ||
      !Bracketed(line, &at, &out->name) || !Bracketed(line, &at, &source_line) ||
      !Number(sequence, &out->sequence) || !Number(source_line, &out->source_line) ||
      line.compare(at, 2, ": ") != 0) {
    return false;
  }
  out->text = line.substr(at + 2);
  return true;
}

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_LOG_LINES_H_
