// The process-wide configuration record.
#ifndef DVSECDOC_FOUNDATION_CONFIG_H_
#define DVSECDOC_FOUNDATION_CONFIG_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

class DVWindowsOnlineServerConnect;

// A number, switch or pointer of the record. Each read and write is whole (atomic), so a
// thread reading a field never races a DVSetConfig on another; no order between fields is
// promised. Reads and writes like a plain T.
template <typename T>
class ConfigValue {
 public:
  constexpr explicit ConfigValue(T value) : value_(value) {}
  ConfigValue(const ConfigValue& other) : value_(other.Get()) {}
  ConfigValue& operator=(const ConfigValue& other) { return *this = other.Get(); }
  ConfigValue& operator=(T value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return Get(); }
  T Get() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

// A UTF-8 text of the record. Reads copy it and writes replace it under the record's lock,
// so no thread ever reads a text that another is replacing; nothing hands out a pointer
// into it (take a copy: `std::string pin = config.pin;`). Copies throw std::bad_alloc.
class ConfigText {
 public:
  ConfigText() = default;
  ConfigText(const ConfigText& other) : text_(other.Get()) {}
  ConfigText& operator=(const ConfigText& other) { return *this = other.Get(); }
  ConfigText& operator=(std::string text);
  operator std::string() const { return Get(); }
  std::string Get() const;
  bool empty() const;
  size_t size() const;
  void clear() { *this = std::string(); }

 private:
  std::string text_;
};

bool operator==(const ConfigText& text, const std::string& other);
inline bool operator==(const std::string& other, const ConfigText& text) { return text == other; }
inline bool operator!=(const ConfigText& text, const std::string& other) { return !(text == other); }
inline bool operator!=(const std::string& other, const ConfigText& text) { return !(text == other); }
inline std::string operator+(const ConfigText& text, const std::string& other) {
  return text.Get() + other;
}
inline std::string operator+(const std::string& other, const ConfigText& text) {
  return other + text.Get();
}
std::ostream& operator<<(std::ostream& out, const ConfigText& text);

// Every setting of the library. One record per process, given its defaults at load and
// never reset; DVSetConfig changes only the keys it carries. Any thread may read or write
// a field at any time (see ConfigValue and ConfigText); a document handle stays with one
// thread at a time.
struct SDKConfig {
  ConfigValue<int32_t> asymmetric_encryption_type{0};  // 0 RSA, 1 SM9
  ConfigValue<int32_t> crypt_type_of_outward{0};
  ConfigValue<int32_t> crypt_type{0};
  ConfigValue<int32_t> crypt_mode{0};  // crypt type 5: 0 ECB, 1 CBC, 2 CTR, 3 CFB128, 4 OFB
  ConfigText crypt_session_id;         // default from the deployment settings
  ConfigText pin;
  ConfigValue<int32_t> crypt_block_size{16 * 1024 * 1024};
  ConfigValue<int32_t> logger_level{0};  // LogLevel bits; 0 writes nothing
  ConfigText logger_file;                // empty means standard output
  ConfigValue<bool> support_multi_server{false};
  ConfigText server_id;
  // Not owned. Set and cleared under CurrentConnectLock (see SetCurrentServerConnect).
  ConfigValue<DVWindowsOnlineServerConnect*> current_connect{nullptr};
  ConfigValue<bool> unit_test_flag{false};
};

// Returns the process's one record. The default crypt_session_id is read from the
// deployment settings when the record is first reached.
SDKConfig& GetSDKConfig();

// The lock of the current connection. Making a connection current or clearing it takes it,
// and so does any use of the current connection by code that does not own it (the
// key-distribution client): a connection being released then waits until that use ends.
// Requires: nothing that holds it makes a connection current or releases one.
std::mutex& CurrentConnectLock();

#endif  // DVSECDOC_FOUNDATION_CONFIG_H_
