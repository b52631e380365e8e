/*
 * Answers clipboard queries from one ordered list that Put fills, with GetFormats and GetData each
 * checking their own fault setting first, so that a test can let the listing succeed while the
 * reading fails.
 */
#include "fakes/memory_clipboard.h"

#include <stdexcept>

namespace dvtest {

MemoryClipboard::MemoryClipboard() { DVSetClipboard(this); }

MemoryClipboard::~MemoryClipboard() { DVSetClipboard(nullptr); }

void MemoryClipboard::Put(const std::string& name, const std::vector<uint8_t>& data) {
  formats_.emplace_back(name, data);
}

void MemoryClipboard::Put(const std::string& name, const std::string& data) {
  Put(name, std::vector<uint8_t>(data.begin(), data.end()));
}

bool MemoryClipboard::GetFormats(std::vector<std::string>* names) {
  if (list_fault_ == Fault::kThrow) throw std::runtime_error("clipboard busy");
  if (list_fault_ == Fault::kFail) return false;
  for (const auto& format : formats_) names->push_back(format.first);
  return true;
}

bool MemoryClipboard::GetData(const std::string& name, std::vector<uint8_t>* data) {
  // Counted before the fault check, so failed and throwing reads also show in reads().
  ++reads_;
  if (read_fault_ == Fault::kThrow) throw std::runtime_error("clipboard busy");
  if (read_fault_ == Fault::kFail) return false;
  for (const auto& format : formats_) {
    if (format.first == name) {
      *data = format.second;
      return true;
    }
  }
  return false;
}

}  // namespace dvtest
