/*
 * Implements movable memory blocks on the C heap. A handle points to a small header, and the
 * header points to the bytes, so resizing can move the bytes while the handle stays the same. Lock
 * counts are kept for the callers' benefit: resizing and freeing do not consult them.
 */
#include "platform/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace dv {
namespace {

struct GlobalBlock {
  unsigned char* data;
  size_t size;
  uint32_t flags;
  uint32_t locks;
};

GlobalBlock* BlockOf(HGLOBAL handle) { return static_cast<GlobalBlock*>(handle); }

}  // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
  GlobalBlock* block = new (std::nothrow) GlobalBlock{nullptr, 0, flags, 0};
  if (!block) return nullptr;
  if (bytes > 0) {
    block->data = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!block->data) {
      delete block;
      return nullptr;
    }
    block->size = bytes;
  }
  return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, uint32_t flags) {
  GlobalBlock* block = BlockOf(handle);
  if (!block) return nullptr;
  // Emptying is handled apart because realloc with size 0 varies between C libraries; the handle
  // stays valid.
  if (bytes == 0) {
    std::free(block->data);
    block->data = nullptr;
    block->size = 0;
    return handle;
  }
  void* grown = std::realloc(block->data, bytes);
  if (!grown) return nullptr;
  block->data = static_cast<unsigned char*>(grown);
  // realloc leaves growth uninitialised: going from 10 to 16 bytes clears bytes 10 to 15.
  if (bytes > block->size) std::memset(block->data + block->size, 0, bytes - block->size);
  block->size = bytes;
  block->flags = flags;
  return handle;
}

void* GlobalLock(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  if (!block) return nullptr;
  ++block->locks;
  return block->data;
}

bool GlobalUnlock(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  if (!block || block->locks == 0) return false;
  // False at the last unlock is not a failure: a count of 2 gives true, then 1 gives false.
  return --block->locks > 0;
}

size_t GlobalSize(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  GlobalBlock* block = BlockOf(handle);
  if (block) {
    std::free(block->data);
    delete block;
  }
  return nullptr;
}

}  // namespace dv
