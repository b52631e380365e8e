/*
 * Keeps a process-wide table of format names and numeric ids, and uses it to translate between the
 * ids callers work with and the names a host clipboard understands. Listing turns the host's names
 * into ids already known; reading turns an id back into its name and asks the host for the bytes.
 * One mutex guards the table, while the installed clipboard is a separate atomic pointer.
 * Exceptions from the host end in an empty result.
 */
#include "platform/clipboard.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string_view>

namespace {

constexpr uint32_t kLastRegisteredClipboardFormat = 0xFFFF;

// Names by id (index = id - kFirstRegisteredClipboardFormat) and ids by name.
struct FormatRegistry {
  // Guards both tables, which must describe the same entries: an id is a position in names, so
  // entries must never be reordered or removed once handed out.
  std::mutex mutex;
  std::vector<std::string> names;
  std::map<std::string, uint32_t, std::less<>> ids;
};

FormatRegistry& Registry() {
  static FormatRegistry registry;
  return registry;
}

// Only the pointer is atomic; the host must keep the object alive while a caller may still be
// using it.
std::atomic<IDVClipboard*> installed_clipboard{nullptr};

// The id of a registered name; 0 when it was never registered.
uint32_t FindClipboardFormat(const std::string& name) {
  FormatRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto found = registry.ids.find(name);
  return found == registry.ids.end() ? 0 : found->second;
}

}  // namespace

uint32_t RegisterClipboardFormatA(const char* name) {
  if (!name) return 0;
  const size_t size = std::strlen(name);
  if (size == 0 || size > kMaxClipboardFormatName) return 0;
  const std::string_view key(name, size);
  FormatRegistry& registry = Registry();
  // Held over both lookup and insertion, so two threads registering the same new name get the same
  // id.
  std::lock_guard<std::mutex> lock(registry.mutex);
  const auto found = registry.ids.find(key);
  if (found != registry.ids.end()) return found->second;
  const size_t count = registry.names.size();
  // The id follows from the number of names: with three registered the next is 0xC003. The range
  // holds 0x4000 names.
  const uint64_t id = uint64_t{kFirstRegisteredClipboardFormat} + count;
  if (id > kLastRegisteredClipboardFormat) return 0;
  try {
    registry.names.emplace_back(key);
    registry.ids.emplace(registry.names.back(), static_cast<uint32_t>(id));
  } catch (const std::bad_alloc&) {
    registry.names.resize(count);  // the two tables stay in step
    return 0;
  }
  return static_cast<uint32_t>(id);
}

bool GetClipboardFormatNameA(uint32_t format, std::string* name) {
  // Tested before the subtraction below, which is unsigned and would wrap for a smaller id.
  if (format < kFirstRegisteredClipboardFormat) return false;
  FormatRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const size_t index = format - kFirstRegisteredClipboardFormat;
  if (index >= registry.names.size()) return false;
  try {
    *name = registry.names[index];
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

IDVClipboard* CurrentClipboard() { return installed_clipboard.load(); }

void DVSetClipboard(IDVClipboard* clipboard) { installed_clipboard.store(clipboard); }

std::vector<uint32_t> ListClipboardFormats(IDVClipboard* clipboard) {
  if (!clipboard) return {};
  try {
    std::vector<std::string> names;
    // The host is called without the registry lock held, so its code may itself register a format.
    if (!clipboard->GetFormats(&names)) return {};
    std::vector<uint32_t> formats;
    formats.reserve(names.size());
    for (const std::string& name : names) {
      const uint32_t format = FindClipboardFormat(name);
      if (format != 0) formats.push_back(format);
    }
    return formats;
  } catch (...) {  // the host's code, or allocation
    return {};
  }
}

bool ReadClipboardData(IDVClipboard* clipboard, uint32_t format, std::vector<uint8_t>* data) {
  data->clear();
  std::string name;
  if (!clipboard || !GetClipboardFormatNameA(format, &name)) return false;
  try {
    if (clipboard->GetData(name, data)) return true;
  } catch (...) {  // the host's code, or allocation
  }
  // The host may have put bytes in *data before failing or throwing, so it is cleared a second
  // time.
  data->clear();
  return false;
}
