// Global-memory blocks: growable byte blocks named by a handle, as the stream and
// lock-bytes objects on global memory use them.
#ifndef DVSECDOC_PLATFORM_GLOBAL_MEMORY_H_
#define DVSECDOC_PLATFORM_GLOBAL_MEMORY_H_

#include <cstddef>
#include <cstdint>

#include "dvsecdoc/com.h"

namespace dv {

// Allocates a block of `bytes` bytes, zero-filled (every block is zero-filled, whether or
// not GMEM_ZEROINIT is given). Returns null when memory runs out. Free it with GlobalFree.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// Resizes a block, keeping its contents and zero-filling any growth. Returns the same
// handle, or null (the block unchanged) when `block` is null or memory runs out.
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, uint32_t flags);
// Returns the block's bytes (null for a null handle or an empty block) and counts a lock.
// The pointer is valid until the next GlobalReAlloc or GlobalFree.
void* GlobalLock(HGLOBAL block);
// Counts one lock off; returns true while the block stays locked.
bool GlobalUnlock(HGLOBAL block);
// Returns the block's size in bytes; 0 for null.
size_t GlobalSize(HGLOBAL block);
// Frees the block; returns null. Null is ignored.
HGLOBAL GlobalFree(HGLOBAL block);

// Frees a global-memory block on destruction unless released. Not copyable.
class ScopedGlobal {
 public:
  explicit ScopedGlobal(HGLOBAL block = nullptr) : block_(block) {}
  ScopedGlobal(const ScopedGlobal&) = delete;
  ScopedGlobal& operator=(const ScopedGlobal&) = delete;
  ~ScopedGlobal() { GlobalFree(block_); }
  HGLOBAL Get() const { return block_; }
  HGLOBAL Release() {
    HGLOBAL b = block_;
    block_ = nullptr;
    return b;
  }

 private:
  HGLOBAL block_;
};

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_GLOBAL_MEMORY_H_
