// An in-memory clipboard for tests: formats by name in the order they were put, with
// fault injection. Installs itself with DVSetClipboard while it lives.
#ifndef DVSECDOC_TESTS_FAKES_MEMORY_CLIPBOARD_H_
#define DVSECDOC_TESTS_FAKES_MEMORY_CLIPBOARD_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dvsecdoc/clipboard.h"

namespace dvtest {

class MemoryClipboard : public IDVClipboard {
 public:
  enum class Fault { kNone, kFail, kThrow };

  MemoryClipboard();
  ~MemoryClipboard() override;
  MemoryClipboard(const MemoryClipboard&) = delete;
  MemoryClipboard& operator=(const MemoryClipboard&) = delete;

  // Adds a format after the others (a name put twice is listed twice; reads find the first).
  void Put(const std::string& name, const std::vector<uint8_t>& data);
  void Put(const std::string& name, const std::string& data);
  void Clear() { formats_.clear(); }
  // Makes every GetFormats or GetData call fail or throw from now on.
  void set_list_fault(Fault fault) { list_fault_ = fault; }
  void set_read_fault(Fault fault) { read_fault_ = fault; }
  int reads() const { return reads_; }

  bool GetFormats(std::vector<std::string>* names) override;
  bool GetData(const std::string& name, std::vector<uint8_t>* data) override;

 private:
  std::vector<std::pair<std::string, std::vector<uint8_t>>> formats_;
  Fault list_fault_ = Fault::kNone;
  Fault read_fault_ = Fault::kNone;
  int reads_ = 0;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_FAKES_MEMORY_CLIPBOARD_H_
