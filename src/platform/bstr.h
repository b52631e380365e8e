// Owning holder of a BSTR inside the library.
#ifndef DVSECDOC_PLATFORM_BSTR_H_
#define DVSECDOC_PLATFORM_BSTR_H_

#include <string>
#include <utility>

#include "dvsecdoc/com.h"

namespace dv {

// Frees its BSTR on destruction. Not copyable.
class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(BSTR b) : b_(b) {}
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ScopedBstr(ScopedBstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    if (this != &other) {
      SysFreeString(b_);
      b_ = std::exchange(other.b_, nullptr);
    }
    return *this;
  }
  ~ScopedBstr() { SysFreeString(b_); }

  BSTR Get() const { return b_; }
  // Frees the current text and returns the slot for an out-parameter.
  BSTR* Put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  BSTR Release() { return std::exchange(b_, nullptr); }
  // The text as a string (empty for null).
  std::u16string Str() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }

 private:
  BSTR b_ = nullptr;
};

// A new BSTR holding `text`, or null when memory runs out.
inline BSTR AllocBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_BSTR_H_
