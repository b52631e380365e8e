// Buffers for key material whose storage is overwritten with zeros before it is released.
#ifndef DVSECDOC_CRYPTO_SECURE_BUFFER_H_
#define DVSECDOC_CRYPTO_SECURE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not drop.
void SecureWipe(void* data, size_t size);

// An allocator that wipes every block it hands back. Containers without a small-buffer
// optimisation (std::vector) keep all their bytes in such blocks, so nothing of theirs
// survives a reallocation or their destruction.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept {
    SecureWipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const WipingAllocator<U>&) const noexcept {
    return false;
  }
};

// Raw key bytes (SM9 key blobs, cache keys).
using WipingBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

// The PEM reader's text type: a byte string kept in wiped storage. Unlike a std::string
// with a wiping allocator, short texts do not sit in an inline buffer that escapes the
// wipe. Move-only, so no stray copy of a secret is made by accident.
class WipingString {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  WipingString() = default;
  explicit WipingString(std::string_view text) : bytes_(text.begin(), text.end()) {}
  WipingString(WipingString&&) noexcept = default;
  WipingString& operator=(WipingString&&) noexcept = default;
  WipingString(const WipingString&) = delete;
  WipingString& operator=(const WipingString&) = delete;

  const char* data() const { return bytes_.data(); }
  char* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  char operator[](size_t i) const { return bytes_[i]; }
  std::string_view view() const { return std::string_view(bytes_.data(), bytes_.size()); }

  void reserve(size_t n) { bytes_.reserve(n); }
  void push_back(char c) { bytes_.push_back(c); }
  void append(const char* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void resize(size_t n) { bytes_.resize(n); }
  // Zeroes the current bytes now and empties the text (the block is wiped again on release).
  void Wipe() {
    SecureWipe(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  std::vector<char, WipingAllocator<char>> bytes_;
};

#endif  // DVSECDOC_CRYPTO_SECURE_BUFFER_H_
