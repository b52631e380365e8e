// Global-memory blocks made from, and read back as, byte strings.
#ifndef DVSECDOC_TESTS_SUPPORT_GLOBAL_BLOCK_H_
#define DVSECDOC_TESTS_SUPPORT_GLOBAL_BLOCK_H_

#include <cstring>
#include <string>

#include "platform/global_memory.h"

namespace dvtest {

// A new moveable block holding `bytes`; the caller frees it (or hands it on).
inline HGLOBAL BlockHolding(const std::string& bytes) {
  HGLOBAL block = dv::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
  if (!bytes.empty()) {
    std::memcpy(dv::GlobalLock(block), bytes.data(), bytes.size());
    dv::GlobalUnlock(block);
  }
  return block;
}

// The whole content of `block`.
inline std::string BlockBytes(HGLOBAL block) {
  const size_t size = dv::GlobalSize(block);
  std::string bytes(static_cast<const char*>(dv::GlobalLock(block)), size);
  dv::GlobalUnlock(block);
  return bytes;
}

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_GLOBAL_BLOCK_H_
