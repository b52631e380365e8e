// BSTR allocation: a uint32 byte length, the UTF-16 units, then a NUL unit.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dvsecdoc/com.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

// A BSTR points at its first unit; the block malloc returned begins 4 bytes earlier, and that
// address is the one to free.
uint32_t* PrefixOf(BSTR bstr) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefixBytes);
}

}  // namespace

// A null `pch` gives `len` zero units. NULs inside the text are copied like other units, as the
// length comes from the prefix.
BSTR SysAllocStringLen(const OLECHAR* pch, uint32_t len) {
  // The byte length must fit the uint32 prefix.
  if (len > (std::numeric_limits<uint32_t>::max() - kPrefixBytes - sizeof(OLECHAR)) / 2) {
    // The largest accepted length is (4294967295 - 4 - 2) / 2 = 2147483644 units.
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(len) * sizeof(OLECHAR);
  char* block = static_cast<char*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const uint32_t byte_len = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byte_len, kPrefixBytes);
  BSTR text = reinterpret_cast<BSTR>(block + kPrefixBytes);
  if (pch) {
    std::memcpy(text, pch, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  text[len] = 0;
  return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  size_t len = 0;
  while (psz[len]) ++len;
  // Without this test the cast below could turn a huge length into a small one: 2^32 + 1 would
  // become 1.
  if (len > std::numeric_limits<uint32_t>::max()) return nullptr;
  return SysAllocStringLen(psz, static_cast<uint32_t>(len));
}

uint32_t SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  uint32_t byte_len;
  std::memcpy(&byte_len, PrefixOf(bstr), kPrefixBytes);
  return byte_len;
}

uint32_t SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(PrefixOf(bstr));
}
